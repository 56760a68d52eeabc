#!/usr/bin/env node
// Drives "run" events into the main page in Debian's Chromium at a steady rate (default 400 per
// second for 10 s) and reports the page's event-loop lag and the time each event takes to handle
// and draw. Run from the repository root after `npm ci`:
//   node bench/page_run_events.js [RATE] [SECONDS]
'use strict';
const os = require('node:os');
const { Bench, until } = require('../tests/pages/harness');
const f = require('../tests/pages/fixtures');

const rate = Number(process.argv[2] || 400);
const seconds = Number(process.argv[3] || 10);

// A recipe with enough rows that marking the head and scrolling to it cost what they would.
function longRecipe() {
  const r = f.farm();
  for (let i = 0; i < 40; i++) r.steps.splice(6, 0, { kind: 'wait', ms: 50 + i }, { kind: 'key', key: 'e', hold_ms: 80 });
  return r;
}

// In the page: each event is its own task (the shell posts each as its own script run), sent on a
// schedule that catches up after a delay, so a slow page still receives the full rate.
function drive({ rate, seconds }) {
  return new Promise((resolve) => {
    const handle = [];
    const draws = [];
    const lag = [];
    const redraw = V.redraw;
    V.redraw = function (...names) {
      const t0 = performance.now();
      redraw(...names);
      // Style and layout of what changed, as the frame would do them next.
      void document.body.offsetHeight;
      draws.push(performance.now() - t0);
    };
    const frames = [];
    const steps = V.state.recipe.steps.length;
    const channel = new MessageChannel();
    const queue = [];
    let sent = 0;
    const start = performance.now();
    const end = start + seconds * 1000;
    const kinds = ['step', 'step', 'log', 'step', 'var', 'step', 'log', 'loop', 'step', 'watcher'];
    const make = (n) => {
      switch (kinds[n % kinds.length]) {
        case 'step': return { event: 'step', index: n % steps };
        case 'log': return { event: 'log', line: 'Pressed E for 80 ms (' + n + ')', tone: n % 7 === 0 ? 'warn' : 'normal' };
        case 'var': return { event: 'var', name: 'coins', value: n * 3.5 };
        case 'loop': return { event: 'loop', count: Math.floor(n / 10) };
        default: return { event: 'watcher', index: 0 };
      }
    };
    channel.port1.onmessage = () => {
      const e = queue.shift();
      const t0 = performance.now();
      window.__bridge.emit('run', e);
      handle.push(performance.now() - t0);
    };
    const pump = setInterval(() => {
      const now = performance.now();
      const due = Math.min(Math.floor(((Math.min(now, end) - start) / 1000) * rate), rate * seconds);
      while (sent < due) { queue.push(make(sent)); channel.port2.postMessage(0); sent += 1; }
    }, 5);
    // Event-loop lag: how late a 10 ms interval fires.
    let last = performance.now();
    const probe = setInterval(() => {
      const now = performance.now();
      lag.push(Math.max(0, now - last - 10));
      last = now;
    }, 10);
    let lastFrame = null;
    const frame = (t) => {
      if (lastFrame !== null) frames.push(t - lastFrame);
      lastFrame = t;
      if (performance.now() < end + 200) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    setTimeout(() => {
      clearInterval(pump);
      clearInterval(probe);
      V.redraw = redraw;
      resolve({ sent, handled: handle.length, elapsed: performance.now() - start, handle, draws, lag, frames,
                logRows: document.querySelectorAll('#log .log-row').length });
    }, seconds * 1000 + 300);
  });
}

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};
const ms = (v) => v.toFixed(v < 1 ? 3 : 1) + ' ms';

(async () => {
  const bench = await Bench.start();
  try {
    const table = f.mainTable({ recipes: [longRecipe()] });
    const page = await bench.open('index.html', { table, reducedMotion: 'reduce', clock: 'none' });
    await until(() => page.evaluate(() => !!(window.V && V.state.recipe)), 'the recipe');
    await page.evaluate(() => {
      window.__bridge.emit('phase', { phase: 'armed', message: null, auto: false });
      window.__bridge.emit('phase', { phase: 'running', message: null, auto: false });
    });
    const r = await page.evaluate(drive, { rate, seconds });
    console.log(`load average ${os.loadavg().map((v) => v.toFixed(2)).join(' ')}, ${os.cpus().length} cores, Chromium ${bench.browser.version()}`);
    console.log(`events: ${r.handled} of ${r.sent} handled in ${(r.elapsed / 1000).toFixed(2)} s (${(r.sent / seconds).toFixed(0)}/s sent); log shows ${r.logRows} rows`);
    console.log(`handle one event (state, then its draw waits for the frame): p50 ${ms(pct(r.handle, 50))}, p99 ${ms(pct(r.handle, 99))}, max ${ms(Math.max(...r.handle))}`);
    const total = r.draws.reduce((a, b) => a + b, 0);
    console.log(`draw once a frame (with style and layout): ${r.draws.length} draws, p50 ${ms(pct(r.draws, 50))}, p99 ${ms(pct(r.draws, 99))}, max ${ms(Math.max(...r.draws))}; ${ms(total / Math.max(1, r.handled))} of drawing per event`);
    console.log(`event-loop lag (10 ms probe): p50 ${ms(pct(r.lag, 50))}, p99 ${ms(pct(r.lag, 99))}, max ${ms(Math.max(...r.lag))} (target p99 <= 50 ms)`);
    console.log(`frame interval: p50 ${ms(pct(r.frames, 50))}, p99 ${ms(pct(r.frames, 99))}, frames ${r.frames.length}`);
    if (page.errors.length) console.log('page errors:', page.errors);
    process.exitCode = pct(r.lag, 99) <= 50 && r.handled === r.sent ? 0 : 1;
  } finally {
    await bench.close();
  }
})().catch((e) => { console.error(e); process.exit(2); });
