'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Bench, until, healthy } = require('./harness');
const { drag } = require('./main_support');
const { recipe, box, openWith, field, recipeNow, selectStep, palette, autosave, blur } = require('./editor_support');

const bench = Bench.forFile({ keepPages: true });

describe('palette and summaries', () => {
  test('a small recipe built from the palette is saved exactly as the fixture', async () => {
    const page = await openWith(bench, [recipe('Build', [{ kind: 'label', name: 'Start' }])]);
    await page.click('#grab');
    await until(() => page.evaluate(() => !!V.state.frame), 'a frame');
    await drag(page, [0.2, 0.2], [0.5, 0.4]);
    assert.deepEqual(await page.evaluate(() => V.state.selection), { kind: 'box', index: 0 });
    for (const [label, v] of [['Left %', '10'], ['Top %', '20'], ['Width %', '30'], ['Height %', '5']]) await field(page, label).fill(v);
    await field(page, 'Name').fill('Gate');
    await field(page, 'Name').press('Enter');
    await selectStep(page, 0);
    await palette(page, 'Wait until');
    await field(page, 'Contains').fill('Ready');
    await field(page, 'Give up after').fill('2.5');
    await palette(page, 'Label');
    await palette(page, 'Repeat');
    await field(page, 'Times, empty is forever').fill('3');
    await blur(page);
    const saved = await autosave(page);
    const want = fs.readFileSync(path.join(__dirname, 'fixtures/built.json'), 'utf8');
    assert.equal(JSON.stringify(saved.recipe, null, 2), want);
    assert.equal(saved.previous, 'Build');
    await healthy(page);
  });

  test('each palette button inserts its record after the selection; with no step selected, at the end', async () => {
    const start = recipe('P', [{ kind: 'label', name: 'Start' }, { kind: 'read', region: 'Coins', into: 'coins',
      on_fail: { retries: 2, then: { type: 'next' } } }], { regions: [box('Coins'), box('Other', 0.5)] });
    const page = await openWith(bench, [start]);
    const stopFail = { retries: 0, then: { type: 'stop', message: null } };
    const nextFail = (retries) => ({ retries, then: { type: 'next' } });
    const rows = [
      ['Walk', { kind: 'walk', dir: 'forward', ms: 1000 }],
      ['Jump', { kind: 'jump' }],
      ['Look', { kind: 'look', dir: 'left', degrees: 45, ms: null }],
      ['Use tool', { kind: 'tool', slot: 1 }],
      ['Interact', { kind: 'interact' }],
      ['Click', { kind: 'click', target: { type: 'at', x: 0.5, y: 0.5 }, button: 'left', count: 1 }],
      ['Click text', { kind: 'click_text', region: 'Coins', text: '', button: 'left', count: 1, timeout_ms: 5000, on_fail: stopFail }],
      ['Key', { kind: 'key', key: 'e', hold_ms: 80 }],
      ['Hold', { kind: 'hold', key: 'w' }],
      ['Release', { kind: 'release', key: 'w' }],
      ['Type', { kind: 'type', text: '' }],
      ['Enter value', { kind: 'enter', name: 'coins', key_ms: 0, submit: false }],
      ['Scroll', { kind: 'scroll', dy: -1 }],
      ['Move mouse', { kind: 'glide', dx: 100, dy: 0, ms: 300 }],
      ['Wait', { kind: 'wait', ms: 1000 }],
      ['Wait until', { kind: 'wait_until', cond: { type: 'text_contains', region: 'Coins', text: '' }, timeout_ms: 10000,
                       every_ms: 500, on_fail: stopFail }],
      ['Read', { kind: 'read', region: 'Coins', into: 'value', on_fail: nextFail(2) }],
      ['If', { kind: 'if', cond: { type: 'var', name: 'value', cmp: 'ge', value: 0 }, then: { type: 'next' },
               otherwise: { type: 'next' }, on_fail: nextFail(0) }],
      ['Cases', { kind: 'switch', region: 'Coins', cases: [{ contains: '', then: { type: 'next' } }], otherwise: { type: 'next' } }],
      ['Set', { kind: 'set_var', name: 'value', value: 0 }],
      ['Add', { kind: 'add_var', name: 'value', value: 1 }],
      ['Label', { kind: 'label', name: 'Label 2' }],
      ['Go to', { kind: 'goto', label: 'Start' }],
      ['Repeat', { kind: 'repeat', label: 'Start', times: null }],
      ['Notify', { kind: 'notify', message: '' }],
      ['Stop', { kind: 'stop', message: null }],
    ];
    assert.deepEqual(await page.locator('#palette button').allTextContents(), rows.map((r) => r[0]));
    await selectStep(page, 0);
    for (const [text] of rows) await palette(page, text);
    const r = await recipeNow(page);
    assert.deepEqual(r.steps.slice(1, 1 + rows.length), rows.map((x) => x[1]), 'inserted in order after the selection');
    assert.equal(r.steps.at(-1).kind, 'read');
    // Key order is the order the program writes: the page sends records as it will store them.
    assert.deepEqual(Object.keys(r.steps[7]), ['kind', 'region', 'text', 'button', 'count', 'timeout_ms', 'on_fail']);
    await page.click('.side-sec .link >> text=Limits');
    await palette(page, 'Jump');
    assert.deepEqual((await recipeNow(page)).steps.at(-1), { kind: 'jump' });
    assert.deepEqual(await page.evaluate(() => V.state.selection), { kind: 'step', index: rows.length + 2 });
    await healthy(page);
  });

  test('one-line summaries: bead, text, measure and failure flag of every kind', async () => {
    const page = await openWith(bench, [recipe('S', [{ kind: 'jump' }])]);
    const g = (label) => ({ type: 'goto', label });
    const rows = [
      [{ kind: 'label', name: 'Start' }, 'label', 'Start', null, null],
      [{ kind: 'walk', dir: 'back', ms: 1250 }, 'input', 'Walk back', '1.25 s', null],
      [{ kind: 'jump' }, 'input', 'Jump', 'Space', null],
      [{ kind: 'look', dir: 'up', degrees: 30, ms: null, cross: null }, 'input', 'Look up', '30°', null],
      [{ kind: 'look', dir: 'left', degrees: 90, ms: 1500, cross: 10 }, 'input', 'Look left', '90° and 10° in 1.5 s', null],
      [{ kind: 'look', dir: 'left', degrees: 90, ms: 0, cross: 0 }, 'input', 'Look left', '90°', null],
      [{ kind: 'glide', dx: 100.4, dy: -20.6, ms: 300 }, 'input', 'Move mouse', '100, -21 in 0.3 s', null],
      [{ kind: 'tool', slot: 3 }, 'input', 'Use tool 3', '3', null],
      [{ kind: 'interact' }, 'input', 'Interact', 'E', null],
      [{ kind: 'click', target: { type: 'at', x: 0.254, y: 0.5 }, button: 'left', count: 1 }, 'input', 'Click at 25%, 50%', null, null],
      [{ kind: 'click', target: { type: 'region', name: 'Play' }, button: 'right', count: 2 }, 'input', 'Right-click Play', '×2', null],
      [{ kind: 'click', target: { type: 'text', region: '', text: 'OK' }, button: 'left', count: 1 }, 'input', 'Click “OK” in pick a box', null, null],
      [{ kind: 'click_text', region: 'Menu', text: 'Shop', button: 'left', count: 1, timeout_ms: 5000, on_fail: { retries: 0, then: g('Out') } },
        'eye', 'Click “Shop” in Menu', 'up to 5 s', 'else Out'],
      [{ kind: 'drag', from: { type: 'at', x: 0, y: 1 }, to: { type: 'region', name: 'Bin' }, button: 'left', ms: 250 },
        'input', 'Drag at 0%, 100% to Bin', '0.25 s', null],
      [{ kind: 'key', key: 'e', hold_ms: 80 }, 'input', 'Press E', '0.08 s', null],
      [{ kind: 'hold', key: 'shift' }, 'input', 'Hold Shift', 'until released', null],
      [{ kind: 'release', key: 'w' }, 'input', 'Release W', null, null],
      [{ kind: 'type', text: 'gg' }, 'input', 'Type “gg”', null, null],
      [{ kind: 'enter', name: 'code', key_ms: 0, submit: true }, 'input', 'Enter code and Return', null, null],
      [{ kind: 'enter', name: 'code', key_ms: 120, submit: false }, 'input', 'Enter code', '0.12 s per key', null],
      [{ kind: 'scroll', dy: -3 }, 'input', 'Scroll', '-3', null],
      [{ kind: 'wait', ms: 300000 }, 'time', 'Wait', '300 s', null],
      [{ kind: 'wait', ms: 1234 }, 'time', 'Wait', '1.23 s', null],
      [{ kind: 'wait_until', cond: { type: 'not', cond: { type: 'number', region: 'HP', cmp: 'lt', value: 20 } }, timeout_ms: 10000,
         every_ms: 500, on_fail: { retries: 0, then: { type: 'stop', message: null } } },
        'eye', 'Wait until not (HP is less than 20)', 'up to 10 s', 'else stop'],
      [{ kind: 'read', region: 'Coins', into: 'coins', on_fail: { retries: 2, then: { type: 'next' } } }, 'eye', 'Read Coins into coins', null, null],
      [{ kind: 'if', cond: { type: 'var', name: 'coins', cmp: 'ne', value: 5 }, then: g('Buy'), otherwise: { type: 'next' },
         on_fail: { retries: 0, then: { type: 'next' } } }, 'logic', 'If coins isn’t 5', 'then Buy', null],
      [{ kind: 'if', cond: { type: 'color', region: 'Bar', rgb: [255, 8, 0], tolerance: 24 }, then: { type: 'stop', message: null },
         otherwise: { type: 'next' }, on_fail: { retries: 0, then: { type: 'next' } } }, 'logic', 'If Bar is #ff0800', 'then stop', null],
      [{ kind: 'if', cond: { type: 'image', region: 'Map', thumb: '', tolerance: 24 }, then: { type: 'next' }, otherwise: g('X'),
         on_fail: { retries: 0, then: { type: 'next' } } }, 'logic', 'If Map looks like the saved picture', null, null],
      [{ kind: 'if', cond: { type: 'number', region: 'N', cmp: 'eq', value: 1.5 }, then: { type: 'next' }, otherwise: { type: 'next' },
         on_fail: { retries: 0, then: { type: 'next' } } }, 'logic', 'If N equals 1.5', null, null],
      [{ kind: 'if', cond: { type: 'var', name: 'a', cmp: 'le', value: 1 }, then: { type: 'next' }, otherwise: { type: 'next' },
         on_fail: { retries: 0, then: { type: 'next' } } }, 'logic', 'If a is at most 1', null, null],
      [{ kind: 'if', cond: { type: 'var', name: 'a', cmp: 'gt', value: 1 }, then: { type: 'next' }, otherwise: { type: 'next' },
         on_fail: { retries: 0, then: { type: 'next' } } }, 'logic', 'If a is more than 1', null, null],
      [{ kind: 'switch', region: 'Quest', cases: [{ contains: 'a', then: { type: 'next' } }, { contains: 'b', then: { type: 'next' } }],
         otherwise: { type: 'next' } }, 'logic', 'Cases on Quest', '2', null],
      [{ kind: 'set_var', name: 'n', value: 0 }, 'logic', 'Set n to 0', null, null],
      [{ kind: 'add_var', name: 'n', value: -2 }, 'logic', 'Add -2 to n', null, null],
      [{ kind: 'goto', label: 'Start' }, 'logic', 'Go to Start', null, null],
      [{ kind: 'repeat', label: 'Start', times: null }, 'logic', 'Repeat from Start', 'forever', null],
      [{ kind: 'repeat', label: 'Start', times: 4 }, 'logic', 'Repeat from Start', '4 times', null],
      [{ kind: 'notify', message: 'Done' }, 'logic', 'Notify “Done”', null, null],
      [{ kind: 'stop', message: null }, 'logic', 'Stop', null, null],
    ];
    const got = await page.evaluate((steps) => steps.map((s) => {
      const m = V.summary(s);
      return [m.bead, V.plainSummary(m.parts), m.measure, m.flag];
    }), rows.map((r) => r[0]));
    rows.forEach((r, i) => assert.deepEqual(got[i], r.slice(1), JSON.stringify(r[0])));
    // Boxes are chips in the drawn row; an empty box shows "pick a box".
    await page.evaluate((steps) => { V.state.recipe.steps = steps; V.redraw('centre'); }, rows.map((r) => r[0]));
    assert.deepEqual(await page.locator('#thread [data-index="10"] .chip-box').allTextContents(), ['Play']);
    assert.equal(await page.locator('#thread [data-index="11"] .chip-box.none').textContent(), 'pick a box');
    assert.equal(await page.locator('#thread [data-index="12"] .flag').textContent(), 'else Out');
    await healthy(page);
  });
});
