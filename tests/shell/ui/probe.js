// The shell tests' page: reports through the bridge what it receives, and does what events ask.
"use strict";
const page = document.documentElement.dataset.page;
const report = (entry) => window.vornik.invoke("report", Object.assign({ page }, entry));
const show = (id, text) => {
  const el = document.getElementById(id);
  if (el) el.textContent = text;
};
const note = (text) => {
  const list = document.getElementById("events");
  if (!list) return;
  const item = document.createElement("li");
  item.textContent = text;
  list.appendChild(item);
  while (list.children.length > 12) list.removeChild(list.firstChild);
};

const runSeqs = [];
const handlers = {
  phase: (p) => report({ kind: "event", name: "phase", payload: p }),
  "hud-hover": (p) => report({ kind: "event", name: "hud-hover", payload: p }),
  run: (p) => {
    if (p.last) {
      report({ kind: "run-seq", seqs: runSeqs.splice(0) });
    } else {
      runSeqs.push(p.seq);
    }
  },
  ping: (p) => report({ kind: "pong", href: location.href, payload: p }),
  navigate: (p) => {
    location.href = p.to;
  },
  open: (p) => {
    const w = window.open(p.to);
    report({ kind: "opened", got: w !== null });
  },
  fetch: (p) => {
    fetch(p.url).then(
      () => report({ kind: "fetched" }),
      (e) => report({ kind: "fetch-blocked", text: String(e) }),
    );
  },
  store: (p) => {
    localStorage.setItem("probe", p.value);
    report({ kind: "stored", value: localStorage.getItem("probe") });
  },
  call: (p) => {
    window.vornik.invoke(p.name, p.args).then(
      (value) => report({ kind: "reply", id: p.id, value }),
      (text) => report({ kind: "rejected", id: p.id, text: String(text), type: typeof text }),
    );
  },
  deep: (p) => {
    // Nested in the page: an event payload that deep could not reach it.
    let args = { a: 1 };
    for (let i = 1; i < p.depth; i++) args = { d: args };
    window.vornik.invoke("echo", args).then(
      () => report({ kind: "reply", id: p.id }),
      (text) => report({ kind: "rejected", id: p.id, text: String(text) }),
    );
  },
  raw: (p) => {
    // A message that bypasses invoke, as a hostile script could send it.
    window.webkit.messageHandlers.vornik.postMessage(p.message).then(
      (value) => report({ kind: "raw-reply", id: p.id, value: String(value) }),
      (e) => report({ kind: "raw-error", id: p.id, text: String(e) }),
    );
  },
};
for (const [name, handler] of Object.entries(handlers)) {
  window.vornik.listen(name, (payload) => {
    if (name !== "run") note(name + " " + JSON.stringify(payload));
    handler(payload);
  });
}

document.addEventListener("DOMContentLoaded", () => {
  const stored = localStorage.getItem("probe");
  show("stored", String(stored));
  window.vornik.invoke("snapshot").then(
    (value) => {
      show("snapshot", page === "hud" ? value[1].phase : JSON.stringify(value));
      report({ kind: "snapshot", value, stored });
    },
    (text) => report({ kind: "snapshot-failed", text }),
  );
});
