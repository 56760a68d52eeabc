// The page test bench: the pages served over loopback with the shell's content policy, Debian's
// Chromium through playwright-core, and a scripted bridge in place of window.vornik.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { before, after, afterEach } = require('node:test');
const { chromium } = require('playwright-core');

const UI = path.resolve(__dirname, '../../ui');
// The shell's policy; the command channel of the shell is its own origin here.
const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
                '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml', '.png': 'image/png' };
const CHROMIUM = process.env.VORNIK_CHROMIUM || '/usr/bin/chromium';

function serve() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = path.resolve(UI, '.' + decodeURIComponent(url.pathname));
    if (!file.startsWith(UI + path.sep)) { res.writeHead(403); res.end(); return; }
    fs.readFile(file, (err, body) => {
      if (err) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                           'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' });
      res.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Runs in the page before its scripts, as the shell's user script does. Commands are answered
// from a table the test sets: {ok: value}, {err: text} or {hold: true} (answered later by
// release); every call is recorded in order; events are handed to the listeners parsed.
function installBridge() {
  const table = {};
  const calls = [];
  const held = [];
  const listeners = {};
  const violations = [];
  const defaults = { hud_resize: { ok: null }, press_primary: { ok: null }, press_stop: { ok: null },
                     press_hold: { ok: null }, press_record: { ok: null }, press_watch: { ok: null },
                     apps: { ok: [] }, set_recipe: { ok: { errors: [], warnings: [] } },
                     recipe_save: { ok: null }, recipe_delete: { ok: null } };
  const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push(e.violatedDirective + ' ' + e.blockedURI);
  });
  window.__bridge = {
    calls, violations,
    set(entries) { Object.assign(table, entries); },
    emit(name, payload) { for (const fn of listeners[name] || []) fn(copy(payload)); },
    listening(name) { return (listeners[name] || []).length; },
    release(name, answer) {
      const i = held.findIndex((h) => h.name === name);
      if (i < 0) return false;
      const [h] = held.splice(i, 1);
      if ('err' in answer) h.reject(answer.err); else h.resolve(copy(answer.ok));
      return true;
    },
    pending(name) { return held.filter((h) => h.name === name).length; },
  };
  window.vornik = {
    invoke(name, args) {
      calls.push({ name, args: copy(args) });
      const answer = table[name] || defaults[name];
      return new Promise((resolve, reject) => {
        if (!answer) reject('command ' + name + ' not found');
        else if (answer.hold) held.push({ name, resolve, reject });
        else if ('err' in answer) reject(answer.err);
        else resolve(copy(answer.ok));
      });
    },
    listen(name, handler) {
      (listeners[name] = listeners[name] || []).push(handler);
      return Promise.resolve(() => {});
    },
  };
}

let browserPromise = null;
function browser() {
  if (!browserPromise) {
    browserPromise = chromium.launch({ executablePath: CHROMIUM,
                                       args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'] });
  }
  return browserPromise;
}

class Bench {
  static async start() {
    const b = new Bench();
    await b.up();
    return b;
  }

  // The bench of one test file: up before its first test, down after its last, and every page
  // closed after each test unless the file keeps them.
  static forFile({ keepPages = false } = {}) {
    const b = new Bench();
    before(async () => { await b.up(); });
    if (!keepPages) afterEach(async () => { await b.closePages(); });
    after(async () => { await b.close(); });
    return b;
  }

  async up() {
    this.contexts = new Set();
    this.server = await serve();
    this.base = 'http://127.0.0.1:' + this.server.address().port + '/';
    this.browser = await browser();
  }

  // A fresh page: its own context (local storage included), the bridge table set before any
  // script runs, the page clock installed, optionally paused.
  async open(file, { table = {}, reducedMotion = 'no-preference', viewport = { width: 1320, height: 900 },
                     storage = null, clock = 'paused', before = null } = {}) {
    const context = await this.browser.newContext({ viewport, reducedMotion, deviceScaleFactor: 1 });
    this.contexts.add(context);
    context.on('close', () => this.contexts.delete(context));
    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(String(e && e.stack || e)));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/favicon\.ico/.test(m.location().url)) page.errors.push('console: ' + m.text());
    });
    if (before) await page.addInitScript(before);
    await page.addInitScript(installBridge);
    await page.addInitScript(({ table, storage }) => {
      window.__bridge.set(table);
      if (storage) for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    }, { table, storage });
    if (clock === 'paused') {
      await page.clock.install({ time: new Date('2026-01-01T12:00:00Z') });
      await page.clock.pauseAt(new Date('2026-01-01T12:00:05Z'));
    } else if (clock === 'running') {
      await page.clock.install({ time: new Date('2026-01-01T12:00:00Z') });
    }
    await page.goto(this.base + file);
    return page;
  }

  // Every page of a test ends with it, so no page of an earlier test keeps running beside it.
  async closePages() {
    await Promise.all([...this.contexts].map((c) => c.close().catch(() => {})));
  }

  async close() {
    await new Promise((r) => this.server.close(r));
    if (browserPromise) { const b = await browserPromise; browserPromise = null; await b.close(); }
  }
}

// Helpers on a page.
const bridge = {
  set: (page, entries) => page.evaluate((e) => window.__bridge.set(e), entries),
  emit: (page, name, payload) => page.evaluate(([n, p]) => window.__bridge.emit(n, p), [name, payload]),
  calls: (page, name) => page.evaluate((n) => window.__bridge.calls.filter((c) => !n || c.name === n), name),
  clearCalls: (page) => page.evaluate(() => { window.__bridge.calls.length = 0; }),
  release: (page, name, answer) => page.evaluate(([n, a]) => window.__bridge.release(n, a), [name, answer]),
  pending: (page, name) => page.evaluate((n) => window.__bridge.pending(n), name),
  violations: (page) => page.evaluate(() => window.__bridge.violations),
  // A "run" event, then one frame of the page clock: the main page draws run figures once a frame.
  run: async (page, event) => {
    await page.evaluate((e) => window.__bridge.emit('run', e), event);
    await page.clock.runFor(17);
  },
};

// Polls until fn gives a truthy value; real time, with a deadline that holds on a loaded machine.
async function until(fn, what = 'condition', timeout = 15000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try { last = await fn(); if (last) return last; } catch (e) { last = e; }
    if (Date.now() > end) throw new Error('timed out waiting for ' + what + ' (last: ' + String(last) + ')');
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The page ran without an uncaught error and without a content-policy violation.
async function healthy(page) {
  const v = await bridge.violations(page);
  if (v.length) throw new Error('content policy violations: ' + v.join('; '));
  if (page.errors.length) throw new Error('page errors: ' + page.errors.join('\n'));
}

// Where the screenshot tests keep their pictures as test artefacts: VORNIK_SHOTS_DIR, by default
// build/page-shots.
function shotsDir() {
  const dir = process.env.VORNIK_SHOTS_DIR || path.resolve(__dirname, '../../build/page-shots');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

module.exports = { Bench, bridge, until, healthy, shotsDir, CSP };
