// The recipe editor in Chromium: opening a recipe of 2,000 steps, one field edit in it, and one
// run step's head move. Each time runs from the call to the end of style and layout (a forced
// layout read), on the page bench with its scripted bridge.
//   node bench/bench_editor.js [STEPS] [ROUNDS]
'use strict';
const os = require('node:os');
const { Bench } = require('../tests/pages/harness');
const { openMain } = require('../tests/pages/main_support');
const f = require('../tests/pages/fixtures');

const kSteps = Number(process.argv[2] || 2000);
const kRounds = Number(process.argv[3] || 40);

// A mixed recipe: labels every 20 steps, jumps back and forward, ifs that open the second lane,
// failure wires, chips and measures on most rows.
function big(n) {
  const next = { type: 'next' };
  const steps = [];
  for (let i = 0; steps.length < n; i += 1) {
    const L = 'L' + Math.floor(steps.length / 20);
    switch (steps.length % 20) {
      case 0: steps.push({ kind: 'label', name: L }); break;
      case 3: steps.push({ kind: 'if', cond: { type: 'var', name: 'v', cmp: 'ge', value: 1 }, then: next,
        otherwise: { type: 'goto', label: 'L' + (Math.floor(steps.length / 20) + 1) }, on_fail: { retries: 0, then: next } }); break;
      case 7: steps.push({ kind: 'read', region: 'Coins', into: 'coins', on_fail: { retries: 1, then: { type: 'goto', label: L } } }); break;
      case 9: steps.push({ kind: 'wait_until', cond: { type: 'not', cond: { type: 'text_contains', region: 'Coins', text: 'full' } },
        timeout_ms: 10000, every_ms: 500, on_fail: { retries: 0, then: { type: 'stop', message: null } } }); break;
      case 12: steps.push({ kind: 'click', target: { type: 'region', name: 'Play' }, button: 'left', count: 2 }); break;
      case 19: steps.push({ kind: 'repeat', label: L, times: 3 }); break;
      default: steps.push(i % 2 ? { kind: 'wait', ms: 1000 + i } : { kind: 'walk', dir: 'forward', ms: 1200 }); break;
    }
  }
  return { version: 1, name: 'Big', regions: [{ name: 'Coins', x: 0.1, y: 0.1, w: 0.2, h: 0.1 }, { name: 'Play', x: 0.4, y: 0.5, w: 0.2, h: 0.1 }],
    steps, watchers: [], limits: { max_runtime_s: 7200, max_loops: 500, stall_s: 600 } };
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: q(0.5), p95: q(0.95), max: s[s.length - 1] };
};
const fmt = (o) => `median ${o.median.toFixed(2)} ms, p95 ${o.p95.toFixed(2)} ms, max ${o.max.toFixed(2)} ms`;

(async () => {
  const bench = await Bench.start();
  const recipe = big(kSteps);
  const page = await openMain(bench, { table: f.mainTable({ recipes: [f.jump(), recipe] }), clock: 'none' });
  const open = [];
  for (let r = 0; r < Math.max(10, kRounds / 4); r += 1) {
    open.push(await page.evaluate(async () => {
      const small = V.state.recipes.find((x) => x.name !== 'Big');
      await V.recipes.open(small);
      document.body.offsetHeight;
      const big = V.state.recipes.find((x) => x.name === 'Big');
      const t0 = performance.now();
      await V.recipes.open(big);
      document.body.offsetHeight;
      return performance.now() - t0;
    }));
  }
  const rows = await page.evaluate(() => document.querySelectorAll('#thread .step-row').length);
  // A field edit: the Seconds field of a wait step in the middle of the thread.
  await page.evaluate(() => { V.select({ kind: 'step', index: 1001 }); });
  const edit = [];
  for (let r = 0; r < kRounds; r += 1) {
    edit.push(await page.evaluate((v) => {
      const input = document.querySelector('#inspector [data-field="Seconds"] input');
      const t0 = performance.now();
      input.value = String(v);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      document.body.offsetHeight;
      return performance.now() - t0;
    }, 1 + r / 10));
  }
  const checked = await page.evaluate(() => [V.state.recipe.steps[1001].ms,
    document.querySelector('#thread [data-index="1001"] .measure').textContent]);
  // Selecting another step: the thread stays, the inspector is drawn anew.
  const select = [];
  for (let r = 0; r < kRounds; r += 1) {
    select.push(await page.evaluate((i) => {
      const t0 = performance.now();
      V.select({ kind: 'step', index: i });
      document.body.offsetHeight;
      return performance.now() - t0;
    }, (r * 53) % 2000));
  }
  // A run moving its head from step to step.
  await page.evaluate(() => V.onPhase({ phase: 'running', message: null, auto: false }));
  const head = [];
  for (let r = 0; r < kRounds; r += 1) {
    head.push(await page.evaluate((i) => {
      const t0 = performance.now();
      V.onRun({ event: 'step', index: i });
      document.body.offsetHeight;
      return performance.now() - t0;
    }, (r * 37) % 2000));
  }
  console.log(`load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}, ${os.cpus().length} processors`);
  console.log(`recipe of ${kSteps} steps, ${rows} rows drawn; the edited row reads ${checked[1]} (${checked[0]} ms)`);
  console.log(`open and draw:  ${fmt(stats(open))}   (target 150 ms)`);
  console.log(`field edit:     ${fmt(stats(edit))}   (target 16 ms)`);
  console.log(`head move:      ${fmt(stats(head))}   (target 16 ms)`);
  console.log(`select a step:  ${fmt(stats(select))}`);
  await bench.close();
})().catch((e) => { console.error(e); process.exit(1); });
