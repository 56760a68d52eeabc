// The shell benchmark's page: the first snapshot call at once, then what the benchmark asks.
"use strict";
const page = document.documentElement.dataset.page;
const report = (entry) => window.vornik.invoke("report", Object.assign({ page }, entry));
const sorted = (xs) => xs.slice().sort((a, b) => a - b);
const at = (xs, q) => xs[Math.min(xs.length - 1, Math.floor(q * xs.length))];

window.vornik.invoke("snapshot");

window.vornik.listen("roundtrip", async (p) => {
  if (page !== "main") return;
  // The page's clock has a 1 ms grain: time batches of calls, one after the other.
  const batch = 20;
  const times = [];
  for (let i = 0; i < p.calls / batch; i++) {
    const t0 = performance.now();
    for (let j = 0; j < batch; j++) await window.vornik.invoke("snapshot");
    times.push((performance.now() - t0) / batch);
  }
  const s = sorted(times);
  report({ kind: "roundtrip", calls: s.length * batch, batch, median: at(s, 0.5), p95: at(s, 0.95), min: s[0] });
});

// Event-loop lag: a 10 ms timer that notes how late it fires while events pour in.
let lags = [];
let received = 0;
let perSecond = [];
let secondStart = 0;
let timer = 0;
window.vornik.listen("run", (p) => {
  const now = performance.now();
  if (p.end) {
    clearInterval(timer);
    if (received > 0) perSecond.push(received);
    const s = sorted(lags);
    report({ kind: "events", received: perSecond.reduce((a, b) => a + b, 0), per_second: perSecond,
             lag_median: at(s, 0.5), lag_p95: at(s, 0.95), lag_max: s[s.length - 1] });
    return;
  }
  if (timer === 0) {
    secondStart = now;
    let expected = now + 10;
    timer = setInterval(() => {
      const t = performance.now();
      lags.push(Math.max(0, t - expected));
      expected = t + 10;
    }, 10);
  }
  if (now - secondStart >= 1000) {
    perSecond.push(received);
    received = 0;
    secondStart += 1000;
  }
  received++;
  document.getElementById("state").textContent = "event " + p.seq;
});
