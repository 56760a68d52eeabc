'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, healthy } = require('./harness');
const { f } = require('./main_support');
const { recipe, openWith } = require('./editor_support');

const bench = Bench.forFile({ keepPages: true });

const next = { type: 'next' };
const go = (label) => ({ type: 'goto', label });
const cond = { type: 'var', name: 'v', cmp: 'ge', value: 0 };
const steps = [
  /* 0 */ { kind: 'label', name: 'Start' },
  /* 1 */ { kind: 'if', cond, then: next, otherwise: go('B'), on_fail: { retries: 0, then: next } },
  /* 2 */ { kind: 'jump' },
  /* 3 */ { kind: 'wait', ms: 100 },
  /* 4 */ { kind: 'label', name: 'B' },
  /* 5 */ { kind: 'if', cond, then: go('Start'), otherwise: go('C'), on_fail: { retries: 0, then: next } },
  /* 6 */ { kind: 'read', region: 'R', into: 'v', on_fail: { retries: 0, then: go('B') } },
  /* 7 */ { kind: 'goto', label: 'Start' },
  /* 8 */ { kind: 'label', name: 'C' },
  /* 9 */ { kind: 'repeat', label: 'C', times: 2 },
  /* 10 */ { kind: 'goto', label: 'D' },
  /* 11 */ { kind: 'stop', message: null },
  /* 12 */ { kind: 'label', name: 'D' },
  /* 13 */ { kind: 'goto', label: 'Nowhere' },
  /* 14 */ { kind: 'repeat', label: 'D', times: null },
];

// What is drawn, in the thread's own pixels.
const drawn = (page) => page.evaluate(() => {
  const t = document.getElementById('thread').getBoundingClientRect();
  const svg = document.querySelector('#thread svg.wires').getBoundingClientRect();
  const beads = [...document.querySelectorAll('#thread .step-row .bead')].map((b) => {
    const r = b.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2 - t.left), Math.round(r.top + r.height / 2 - t.top)];
  });
  const rows = [...document.querySelectorAll('#thread .step-row')].map((r) => {
    const b = r.getBoundingClientRect();
    return [Math.round(b.top - t.top), Math.round(b.height)];
  });
  const wires = [...document.querySelectorAll('#thread path.wire')].map((p) => {
    const len = p.getTotalLength();
    const pts = [];
    for (let k = 0; k <= 40; k += 1) { const q = p.getPointAtLength((len * k) / 40); pts.push([q.x, q.y]); }
    const g = p.closest('g');
    return { from: Number(p.dataset.from), to: Number(p.dataset.to), kind: [...p.classList].filter((c) => c !== 'wire')[0],
             group: g.classList.contains('fails') ? null : Number(g.dataset.group), d: p.getAttribute('d'),
             start: pts[0].map(Math.round), end: pts[40].map(Math.round),
             minX: Math.round(Math.min(...pts.map((q) => q[0]))), maxX: Math.round(Math.max(...pts.map((q) => q[0]))),
             stroke: getComputedStyle(p).stroke, dash: getComputedStyle(p).strokeDasharray };
  });
  return { origin: [Math.round(svg.left - t.left), Math.round(svg.top - t.top)], width: Math.round(svg.width),
           height: Math.round(svg.height), beads, rows, wires };
});

describe('the thread', () => {
  test('rows, lanes, groups, straight and curved wires, jump rails and failure wires', async () => {
    const page = await openWith(bench, [recipe('T', steps, { regions: [{ name: 'R', x: 0, y: 0, w: 0.5, h: 0.5 }] })]);
    const d = await drawn(page);
    assert.deepEqual(d.origin, [0, 0]);
    assert.deepEqual([d.width, d.height], [100, 44 * steps.length]);
    const lanes = [1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1];
    d.rows.forEach((r, i) => assert.deepEqual(r, [i * 44, 44], 'row ' + i));
    d.beads.forEach((b, i) => assert.deepEqual(b, [lanes[i] === 1 ? 44 : 72, i * 44 + 22], 'bead ' + i));
    const y = (i) => i * 44 + 22;
    const x = (i) => (lanes[i] === 1 ? 44 : 72);
    const key = (w) => w.kind + ' ' + w.from + '>' + w.to;
    const byKey = new Map(d.wires.map((w) => [key(w), w]));
    // Straight wires: every row that falls through to a next row, in its group.
    const straight = [[0, 1, 'straight', 0], [1, 2, 'curve', 0], [2, 3, 'straight', 0], [3, 4, 'curve', 0], [4, 5, 'straight', 0],
      [5, 6, 'straight', 0], [6, 7, 'straight', 0], [8, 9, 'straight', 1], [9, 10, 'straight', 1], [12, 13, 'straight', 3]];
    for (const [a, b, kind, group] of straight) {
      const w = byKey.get(kind + ' ' + a + '>' + b);
      assert.ok(w, 'wire ' + a + '>' + b);
      assert.deepEqual([w.start, w.end, w.group], [[x(a), y(a)], [x(b), y(b)], group], key(w));
      if (kind === 'straight') assert.deepEqual([w.minX, w.maxX], [x(a), x(a)]);
    }
    // Curves: control points 22 px below the first row and 22 px above the second.
    assert.equal(byKey.get('curve 1>2').d, 'M44 66C44 88 72 88 72 110');
    assert.equal(byKey.get('curve 3>4').d, 'M72 154C72 176 44 176 44 198');
    // No wire leaves a goto, a stop or a repeat without times; none goes to a missing label.
    for (const i of [7, 10, 11, 13, 14]) assert.ok(!d.wires.some((w) => w.kind !== 'jump' && w.kind !== 'fail' && w.from === i && w.to === i + 1), 'falls at ' + i);
    assert.ok(!d.wires.some((w) => w.from === 13), 'a missing label draws nothing');
    // Jumps: out across to the rail, bending 16 px towards the target, along it and back across.
    const jumps = [[1, 4, 'jump', 44, 0], [5, 0, 'jump', 92, 0], [5, 8, 'jump', 92, 0], [6, 4, 'fail', 92, null], [7, 0, 'jump', 14, 0],
      [9, 8, 'jump', 14, 1], [10, 12, 'jump', 92, 1], [14, 12, 'jump', 14, 4]];
    for (const [a, b, kind, rail, group] of jumps) {
      const w = byKey.get(kind + ' ' + a + '>' + b);
      assert.ok(w, kind + ' ' + a + '>' + b);
      assert.deepEqual([w.start, w.end, w.group], [[a === 1 ? 44 : x(a), y(a)], [x(b), y(b)], group], key(w));
      const xs = rail < 44 ? w.minX : w.maxX;
      assert.equal(xs, rail, 'rail of ' + key(w));
      if (rail !== 44) {
        const s = b > a ? 1 : -1;
        assert.ok(w.d.includes(`${rail} ${y(a)} ${rail} ${y(a) + 16 * s}L${rail} ${y(b) - 16 * s}`), 'bend of ' + key(w) + ': ' + w.d);
      }
    }
    // The if whose otherwise lands on a label after a lane-2 row: straight down the main lane.
    assert.deepEqual([byKey.get('jump 1>4').minX, byKey.get('jump 1>4').maxX], [44, 44]);
    assert.equal(d.wires.length, straight.length + jumps.length);
    const fail = byKey.get('fail 6>4');
    assert.notEqual(fail.dash, 'none');
    assert.equal(fail.stroke, 'rgb(255, 93, 93)');
    await healthy(page);
  });

  test('an if whose otherwise jumps forward puts the rows between in lane 2; backwards it takes the rail', async () => {
    const s = [{ kind: 'label', name: 'A' }, { kind: 'jump' },
      { kind: 'if', cond, then: next, otherwise: go('A'), on_fail: { retries: 0, then: next } }, { kind: 'jump' },
      { kind: 'if', cond, then: go('A'), otherwise: go('E'), on_fail: { retries: 0, then: next } }, { kind: 'jump' },
      { kind: 'label', name: 'E' }];
    const page = await openWith(bench, [recipe('L', s)]);
    const d = await drawn(page);
    assert.deepEqual(d.beads.map((b) => b[0]), [44, 44, 44, 44, 44, 44, 44], 'then goto does not open a lane');
    const back = d.wires.find((w) => w.from === 2 && w.to === 0);
    assert.equal(back.maxX, 92);
    await healthy(page);
  });

  test('the run head marks its row and lights only its group’s wires, and idle puts them out', async () => {
    const page = await openWith(bench, [recipe('T', steps, { regions: [{ name: 'R', x: 0, y: 0, w: 0.5, h: 0.5 }] })]);
    const lit = () => page.evaluate(() => ({
      rows: [...document.querySelectorAll('#thread .step-row.head')].map((r) => Number(r.dataset.index)),
      groups: [...document.querySelectorAll('#thread g.live')].map((g) => Number(g.dataset.group)),
      // The lit path runs over exactly the group's wires, animated; with nothing lit it is empty
      // and still.
      animated: (() => {
        const live = document.querySelector('#thread .live-wires');
        const want = [...document.querySelectorAll('#thread g.live path')].map((p) => p.getAttribute('d')).join('');
        if ((live.getAttribute('d') || '') !== want) return 'wrong path';
        return getComputedStyle(live).animationName === 'flow';
      })(),
    }));
    // Armed and counting down, the head waits on the first step: its wires are lit but do not
    // flow, so a page left armed draws nothing.
    for (const phase of ['armed', 'countdown']) {
      await bridge.emit(page, 'phase', f.phase(phase));
      const l = await lit();
      assert.deepEqual([l.rows, l.groups], [[0], [0]], phase);
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#thread .live-wires'))
        .animationName), 'none', phase);
    }
    await bridge.emit(page, 'phase', f.phase('running'));
    // Group 2 is the stop alone: it has no wires to light. The head is drawn once a frame.
    for (const [i, g] of [[9, [1]], [2, [0]], [11, []], [12, [3]]]) {
      await bridge.run(page, { event: 'step', index: i });
      const l = await lit();
      assert.deepEqual([l.rows, l.groups, l.animated], [[i], g, g.length > 0], 'step ' + i);
    }
    // The mark changes no geometry: the head's row keeps its place and height.
    const d = await drawn(page);
    d.rows.forEach((r, i) => assert.deepEqual(r, [i * 44, 44], 'row ' + i + ' under the head'));
    // Redrawing the thread (an edit) keeps the light on the head's group.
    await page.evaluate(() => V.redraw('centre'));
    assert.deepEqual((await lit()).groups, [3]);
    await bridge.emit(page, 'phase', f.phase('idle'));
    assert.deepEqual(await lit(), { rows: [], groups: [], animated: false });
    await healthy(page);
  });
});
