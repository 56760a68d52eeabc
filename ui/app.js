// The main page's core: its one state record, the bridge to the native side, small helpers, the
// toast, start-up and the events of a run. Every other script adds one part of the page to V and
// registers its drawing in V.draw; later parts (the recipe editor, the sheets) add theirs the same
// way, so nothing here knows how a part draws.
'use strict';
(function () {
  const V = window.V = {};

  const kPhases = ['idle', 'armed', 'running', 'paused', 'recording', 'countdown'];
  const kTones = ['normal', 'warn', 'bad'];
  const kLogKept = 100;
  const kToastMs = 3200;

  // Rebuilt at every launch; everything comes from commands and events.
  V.state = {
    recipes: [], recipe: null, savedName: null,
    errors: [], warnings: [],
    selection: { kind: 'step', index: 0 },
    phase: 'idle', message: null, auto: false, guard: null, head: null, runFrom: null,
    vars: new Map(), loops: 0, log: [], startedAt: null, fired: {},
    frame: null, frameSize: [16, 9], frameError: null,
    reading: null, readBusy: false, readLive: false,
    big: false, live: false, pick: null, drag: null, spot: null, moving: false,
    history: [], future: [], snapshot: null, apps: [], ai: null, sheet: null,
  };
  const S = V.state;

  // ---- bridge -------------------------------------------------------------------------------
  V.errorText = function (e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  };
  // A command's promise; a rejection always carries the text to show.
  V.call = function (name, args) {
    try {
      return Promise.resolve(window.vornik.invoke(name, args || {})).catch((e) => Promise.reject(V.errorText(e)));
    } catch (e) {
      return Promise.reject(V.errorText(e));
    }
  };
  // A handler that throws on a strange payload must not take the next events with it.
  V.listen = function (name, handler) {
    try {
      window.vornik.listen(name, (payload) => {
        try { handler(payload); } catch (e) { console.warn('event ' + name + ':', e); }
      });
    } catch (e) { console.warn('listen ' + name + ':', e); }
  };

  // ---- hooks and drawing ----------------------------------------------------------------------
  // V.draw.NAME draws one part from the state; V.redraw('a', 'b') draws those that exist.
  V.draw = {};
  V.redraw = function (...names) {
    for (const n of names) if (typeof V.draw[n] === 'function') V.draw[n]();
  };
  V.redrawAll = function () { V.redraw(...Object.keys(V.draw)); };
  // Run events come hundreds of times a second: they change the state at once and draw their
  // parts once per frame (never while the window is hidden).
  const later = new Set();
  V.later = function (...names) {
    if (later.size === 0) {
      requestAnimationFrame(() => {
        const names = [...later];
        later.clear();
        V.redraw(...names);
      });
    }
    for (const n of names) later.add(n);
  };
  // Named moments other parts may follow: phase, guard, recorded, changed, apps, imported, describe.
  const hooks = {};
  V.on = function (name, fn) { (hooks[name] = hooks[name] || []).push(fn); };
  V.fire = function (name, ...args) {
    for (const fn of hooks[name] || []) {
      try { fn(...args); } catch (e) { console.warn('hook ' + name + ':', e); }
    }
  };

  // ---- helpers ------------------------------------------------------------------------------
  // h('div', {class: 'x', onclick: f}, 'text', child, [more]): outside text always goes in as text.
  V.h = function (tag, props, ...kids) {
    const svg = tag === 'svg' || tag === 'use' || tag === 'path';
    const e = svg ? document.createElementNS('http://www.w3.org/2000/svg', tag) : document.createElement(tag);
    for (const [k, v] of Object.entries(props || {})) {
      if (v === null || v === undefined || v === false) continue;
      if (k === 'class') e.setAttribute('class', v);
      else if (k === 'style' && typeof v === 'object') Object.assign(e.style, v);
      else if (k.startsWith('on') && typeof v === 'function') e.addEventListener(k.slice(2), v);
      else if (k === 'dataset') Object.assign(e.dataset, v);
      else if (k === 'value' || k === 'checked' || k === 'disabled') e[k] = v;
      else e.setAttribute(k, v === true ? '' : String(v));
    }
    const add = (kid) => {
      if (kid === null || kid === undefined || kid === false) return;
      if (Array.isArray(kid)) kid.forEach(add);
      else e.append(kid instanceof Node ? kid : document.createTextNode(String(kid)));
    };
    kids.forEach(add);
    return e;
  };
  V.$ = (id) => document.getElementById(id);
  V.isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  V.num = (v) => typeof v === 'number' && Number.isFinite(v);
  V.clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

  const grouping = new Intl.NumberFormat('en-US');
  V.grouped = (n) => (V.num(n) ? grouping.format(n) : '—');
  V.mmss = function (ms) {
    const s = Math.max(0, Math.floor(ms / 1000));
    return String(Math.floor(s / 60)).padStart(2, '0') + ':' + String(s % 60).padStart(2, '0');
  };
  V.runClock = () => (S.startedAt === null ? '00:00' : V.mmss(Date.now() - S.startedAt));
  V.reducedMotion = () => window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  V.phaseName = (p) => (kPhases.includes(p) ? p : 'idle');
  V.selectedBox = function () {
    const sel = S.selection;
    if (!S.recipe || sel.kind !== 'box') return null;
    return S.recipe.regions[sel.index] || null;
  };

  // ---- toast --------------------------------------------------------------------------------
  let toastTimer = null;
  V.toast = function (text) {
    const el = V.$('toast');
    el.textContent = V.errorText(text);
    el.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => el.classList.remove('show'), kToastMs);
  };

  // ---- following a run ----------------------------------------------------------------------
  let runtimeTimer = null;
  function runtimeTicks() {
    const want = S.phase !== 'idle';
    if (want && runtimeTimer === null) runtimeTimer = setInterval(() => V.redraw('runtime'), 1000);
    if (!want && runtimeTimer !== null) { clearInterval(runtimeTimer); runtimeTimer = null; }
  }

  function resetRun() {
    S.startedAt = Date.now();
    S.loops = 0;
    S.vars = new Map();
    S.log = [];
    S.fired = {};
  }

  let sawPhase = false;
  let sawGuard = false;
  V.onPhase = function (p) {
    if (!V.isObj(p)) return;
    sawPhase = true;
    const phase = V.phaseName(p.phase);
    // A new run starts from armed or countdown, or straight from idle for a watch run (its
    // runtime would otherwise count from an earlier run).
    if (phase === 'running' && ['armed', 'countdown', 'idle'].includes(S.phase)) resetRun();
    S.phase = phase;
    S.message = typeof p.message === 'string' ? p.message : null;
    S.auto = p.auto === true;
    if (phase === 'idle') S.head = null;
    if (phase === 'armed') { S.head = S.runFrom === null ? 0 : S.runFrom; S.runFrom = null; }
    runtimeTicks();
    V.fire('phase', phase);
    V.redraw('header', 'run', 'head', 'log', 'fired');
  };

  V.onGuard = function (g) {
    if (!V.isObj(g)) return;
    sawGuard = true;
    S.guard = g;
    V.redraw('chips');
    V.fire('guard', g);
  };

  function index(v) { return Number.isInteger(v) && v >= 0 ? v : null; }

  V.onRun = function (e) {
    if (!V.isObj(e)) return;
    switch (e.event) {
      case 'step': {
        const i = index(e.index);
        if (i === null) return;
        S.head = i;
        V.later('head');
        break;
      }
      case 'watcher': {
        const i = index(e.index);
        if (i === null) return;
        S.fired[i] = (S.fired[i] || 0) + 1;
        V.later('fired');
        break;
      }
      case 'var':
        if (typeof e.name !== 'string') return;
        S.vars.set(e.name, V.num(e.value) ? e.value : null);
        V.later('run');
        break;
      case 'loop':
        if (index(e.count) === null) return;
        S.loops = e.count;
        V.later('header', 'run');
        break;
      case 'log':
        if (typeof e.line !== 'string') return;
        S.log.push({ clock: V.runClock(), line: e.line, tone: kTones.includes(e.tone) ? e.tone : 'normal' });
        if (S.log.length > kLogKept) S.log.splice(0, S.log.length - kLogKept);
        V.later('log');
        break;
      default:
        break;
    }
  };

  // ---- splash -------------------------------------------------------------------------------
  function splash() {
    const el = V.$('splash');
    if (!el) return;
    const remove = () => el.remove();
    if (V.reducedMotion()) { remove(); return; }
    el.addEventListener('pointerdown', remove);
    el.addEventListener('transitionend', remove);
    setTimeout(() => el.classList.add('gone'), 1500);
  }

  // ---- start-up -----------------------------------------------------------------------------
  V.start = async function () {
    splash();
    V.redrawAll();
    V.listen('phase', V.onPhase);
    V.listen('guard', V.onGuard);
    V.listen('notice', (text) => { if (typeof text === 'string') V.toast(text); });
    V.listen('recorded', (n) => V.fire('recorded', n));
    V.listen('run', V.onRun);
    try {
      const reply = await V.call('snapshot');
      // An event that came first is newer than this reply.
      if (Array.isArray(reply)) {
        if (!sawGuard && V.isObj(reply[0])) S.guard = reply[0];
        if (!sawPhase && V.isObj(reply[1])) { S.phase = V.phaseName(reply[1].phase); runtimeTicks(); }
      }
    } catch (e) { /* the events bring the state soon */ }
    V.refreshApps();
    if (V.recipes) await V.recipes.load(null);
    V.redraw('header', 'chips');
  };

  V.refreshApps = function () {
    V.call('apps').then((list) => {
      if (!Array.isArray(list)) return;
      S.apps = list.filter((a) => Array.isArray(a) && typeof a[0] === 'string');
      V.fire('apps', S.apps);
    }, () => {});
  };

  document.addEventListener('DOMContentLoaded', () => { V.start(); });
})();
