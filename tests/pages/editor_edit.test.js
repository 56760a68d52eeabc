'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');
const { toast, f } = require('./main_support');
const { recipe, box, openWith, field, recipeNow, selectStep, palette, autosave, blur } = require('./editor_support');

const bench = Bench.forFile({ keepPages: true });

const next = { type: 'next' };
const kinds = async (page) => (await recipeNow(page)).steps.map((s) => s.kind + (s.name ? ':' + s.name : ''));

describe('editing', () => {
  test('move up and down, drag a row, delete, duplicate with a unique label, and the Ctrl keys', async () => {
    const page = await openWith(bench, [recipe('E', [{ kind: 'label', name: 'Start' }, { kind: 'jump' }, { kind: 'wait', ms: 1 },
      { kind: 'interact' }])]);
    await selectStep(page, 1);
    await page.click('#inspector button:text-is("Move down")');
    assert.deepEqual(await kinds(page), ['label:Start', 'wait', 'jump', 'interact']);
    assert.equal(await page.evaluate(() => V.state.selection.index), 2);
    await page.click('#inspector button:text-is("Move up")');
    await page.click('#inspector button:text-is("Move up")');
    assert.deepEqual(await kinds(page), ['jump', 'label:Start', 'wait', 'interact']);
    assert.equal(await page.locator('#inspector button:text-is("Move up")').isDisabled(), true, 'nothing above the first');
    // Dragging row 0 onto row 3 moves it down to index 2; row 3 onto row 0 moves it up to 0.
    await page.dragAndDrop('#thread [data-index="0"]', '#thread [data-index="3"]');
    assert.deepEqual(await kinds(page), ['label:Start', 'wait', 'jump', 'interact']);
    await page.dragAndDrop('#thread [data-index="3"]', '#thread [data-index="0"]');
    assert.deepEqual(await kinds(page), ['interact', 'label:Start', 'wait', 'jump']);
    // Ctrl+D duplicates the selected label under a new name; Backspace deletes.
    await selectStep(page, 1);
    await page.keyboard.press('Control+d');
    assert.deepEqual(await kinds(page), ['interact', 'label:Start', 'label:Label 2', 'wait', 'jump']);
    assert.equal(await page.evaluate(() => V.state.selection.index), 2);
    await page.click('#inspector button:text-is("Duplicate")');
    assert.deepEqual((await kinds(page))[3], 'label:Label 3');
    await selectStep(page, 5);
    await page.keyboard.press('Delete');
    assert.deepEqual(await kinds(page), ['interact', 'label:Start', 'label:Label 2', 'label:Label 3', 'wait']);
    assert.equal(await page.evaluate(() => V.state.selection.index), 4, 'the selection stays at the last step');
    await page.keyboard.press('Backspace');
    assert.equal((await kinds(page)).length, 4);
    // Not while a field has the focus, a sheet is open, or no recipe is open.
    await selectStep(page, 1);
    await field(page, 'Name').focus();
    await page.keyboard.press('Control+d');
    await page.keyboard.press('Backspace');
    assert.equal((await kinds(page)).length, 4);
    assert.equal(await field(page, 'Name').inputValue(), 'Star', 'Backspace went to the field');
    await field(page, 'Name').fill('Start');
    await blur(page);
    await page.evaluate(() => V.confirm({ title: 'x', text: 'y', button: 'Go' }, () => {}));
    await page.keyboard.press('Control+d');
    await page.keyboard.press('Delete');
    await page.keyboard.press('Control+z');
    assert.equal((await kinds(page)).length, 4);
    await page.evaluate(() => V.sheets.close());
    await page.evaluate(() => { V.state.recipe = null; });
    await page.keyboard.press('Control+z');
    await healthy(page);
  });

  test('watchers and cases: add, edit, remove; the watcher rows read as sentences', async () => {
    const page = await openWith(bench, [recipe('W', [{ kind: 'label', name: 'Start' }, { kind: 'label', name: 'Rescue' }],
      { regions: [box('Hp')] })]);
    assert.equal(await page.locator('.watchers .empty').textContent(), 'Nothing yet. A watcher can jump to rescue steps at any moment.');
    await page.click('#add-watcher');
    assert.deepEqual((await recipeNow(page)).watchers, [{ cond: { type: 'text_contains', region: 'Hp', text: '' },
      then: { type: 'goto', label: 'Rescue' }, every_ms: 1000, cooldown_ms: 30000 }]);
    assert.equal(await page.locator('[data-watcher="0"] .watch-text').textContent(), 'If Hp shows “”, jump to Rescue');
    await field(page, 'Contains').fill('low');
    await field(page, 'Quiet after firing').fill('2.5');
    await page.locator('#inspector [data-field="Then"] select').selectOption('stop');
    assert.equal(await page.locator('[data-watcher="0"] .watch-text').textContent(), 'If Hp shows “low”, stop');
    await page.locator('#inspector [data-field="Then"] select').selectOption('next');
    assert.equal(await page.locator('[data-watcher="0"] .watch-text').textContent(), 'If Hp shows “low”, carry on');
    assert.equal((await recipeNow(page)).watchers[0].cooldown_ms, 2500);
    await page.click('#inspector .ititle button:text-is("Delete")');
    assert.deepEqual((await recipeNow(page)).watchers, []);
    assert.deepEqual(await page.evaluate(() => V.state.selection), { kind: 'step', index: 0 });
    await palette(page, 'Cases');
    await page.click('#inspector button:text-is("Add a case")');
    await page.locator('#inspector fieldset.case').nth(1).locator('[data-field="Shows"] input').fill('boss');
    await page.locator('#inspector fieldset.case').nth(0).locator('button:text-is("Remove")').click();
    assert.deepEqual((await recipeNow(page)).steps[1].cases, [{ contains: 'boss', then: next }]);
    assert.deepEqual(await page.locator('#inspector fieldset.case legend').allTextContents(), ['Case 1Remove', 'Anything else']);
    await healthy(page);
  });

  test('field conversions and kind selectors', async () => {
    const page = await openWith(bench, [recipe('F', [{ kind: 'look', dir: 'left', degrees: 45, ms: null, cross: null }],
      { regions: [box('Bar'), box('Two', 0.5)] })]);
    await selectStep(page, 0);
    assert.equal(await field(page, 'Seconds, empty is quick').inputValue(), '');
    await field(page, 'Seconds, empty is quick').fill('0.25');
    await field(page, 'Degrees').fill('');
    assert.deepEqual((await recipeNow(page)).steps[0], { kind: 'look', dir: 'left', degrees: 0, ms: 250, cross: null });
    await field(page, 'Seconds, empty is quick').fill('');
    assert.equal((await recipeNow(page)).steps[0].ms, null);
    await palette(page, 'Walk');
    await field(page, 'Seconds').fill('1.2345');
    assert.equal((await recipeNow(page)).steps[1].ms, 1235, 'seconds round to whole ms');
    await palette(page, 'If');
    const check = page.locator('#inspector [data-field="Check"] select');
    const rows = [
      ['number', { type: 'number', region: 'Bar', cmp: 'ge', value: 0 }],
      ['image', { type: 'image', region: 'Bar', thumb: '', tolerance: 24 }],
      ['color', { type: 'color', region: 'Bar', rgb: [255, 0, 0], tolerance: 24 }],
      ['var', { type: 'var', name: 'value', cmp: 'ge', value: 0 }],
      ['text_contains', { type: 'text_contains', region: 'Bar', text: '' }],
    ];
    for (const [t, shape] of rows) {
      await check.selectOption(t);
      assert.deepEqual((await recipeNow(page)).steps[2].cond, shape, t);
    }
    await check.selectOption('color');
    await field(page, 'Color').evaluate((el) => { el.value = '#0a10ff'; el.dispatchEvent(new Event('input', { bubbles: true })); });
    assert.deepEqual((await recipeNow(page)).steps[2].cond.rgb, [10, 16, 255]);
    // Check the opposite wraps in not and unwraps; the fields keep editing the inner condition.
    await page.locator('#inspector [data-field="Check the opposite"] input').check();
    assert.equal((await recipeNow(page)).steps[2].cond.type, 'not');
    await field(page, 'Tolerance').fill('7');
    assert.deepEqual((await recipeNow(page)).steps[2].cond, { type: 'not', cond: { type: 'color', region: 'Bar', rgb: [10, 16, 255], tolerance: 7 } });
    await page.locator('#inspector [data-field="Check the opposite"] input').uncheck();
    assert.equal((await recipeNow(page)).steps[2].cond.type, 'color');
    await page.locator('#inspector [data-field="If no"] select').selectOption('goto');
    assert.deepEqual((await recipeNow(page)).steps[2].otherwise, { type: 'goto', label: '' });
    await page.locator('#inspector [data-field="If yes"] select').selectOption('stop');
    assert.deepEqual((await recipeNow(page)).steps[2].then, { type: 'stop', message: null });
    // Targets: the three shapes, percent fields, and picking a spot on the game.
    await palette(page, 'Click');
    const where = page.locator('#inspector [data-field="Where"] select');
    await where.selectOption('text');
    assert.deepEqual((await recipeNow(page)).steps[3].target, { type: 'text', region: 'Bar', text: '' });
    await where.selectOption('region');
    assert.deepEqual((await recipeNow(page)).steps[3].target, { type: 'region', name: 'Bar' });
    await where.selectOption('at');
    assert.equal(await field(page, 'Across %').inputValue(), '50');
    await field(page, 'Across %').fill('12.5');
    assert.deepEqual((await recipeNow(page)).steps[3].target, { type: 'at', x: 0.125, y: 0.5 });
    await page.click('#inspector button:text-is("Pick on the game")');
    await until(() => page.evaluate(() => V.state.big && V.state.pick !== null), 'pick mode');
    const b = await page.locator('#overlay .layer').boundingBox();
    await page.mouse.click(b.x + 0.25 * b.width, b.y + 0.75 * b.height);
    const t = (await recipeNow(page)).steps[3].target;
    assert.ok(Math.abs(t.x - 0.25) < 0.003 && Math.abs(t.y - 0.75) < 0.003, JSON.stringify(t));
    assert.equal(await page.evaluate(() => V.state.big), false);
    // A box: percent fields and the watch note.
    await page.click('.eye-row .name >> text=Bar');
    assert.equal(await field(page, 'Width %').inputValue(), '20');
    await page.locator('#inspector [data-field="Keep watching while I play"] input').check();
    assert.equal(await page.locator('#inspector .inote').textContent(), 'Press Watch next to Bar in Eyes. Only the watchers on this box run, and they act even while you use the mouse and keyboard. Add a watcher that looks at it first.');
    assert.equal((await recipeNow(page)).regions[0].while_present, true);
    await page.locator('#inspector [data-field="Keep watching while I play"] input').uncheck();
    assert.ok(!('while_present' in (await recipeNow(page)).regions[0]), 'false is left out, as the file has it');
    await healthy(page);
  });
});

describe('run from here and empty states', () => {
  test('"Run from here" arms at that step; a failure goes to the toast; nothing selected and no recipe', async () => {
    const page = await openWith(bench, [recipe('G', [{ kind: 'label', name: 'Start' }, { kind: 'jump' }, { kind: 'wait', ms: 5 }])]);
    await bridge.set(page, { press_from: { ok: null } });
    await selectStep(page, 2);
    await page.click('#inspector button:text-is("Run from here")');
    await until(async () => (await bridge.calls(page, 'press_from')).length === 1, 'press_from');
    assert.deepEqual((await bridge.calls(page, 'press_from'))[0].args, { index: 2 });
    await bridge.emit(page, 'phase', f.phase('armed'));
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#thread .step-row.head')].map((r) => r.dataset.index)), ['2']);
    await bridge.emit(page, 'phase', f.phase('idle'));
    await bridge.set(page, { press_from: { err: 'Open Roblox first' } });
    await page.click('#inspector button:text-is("Run from here")');
    await until(async () => (await toast(page)) === 'Open Roblox first', 'the failure');
    // The picture's overlay keeps Backspace for itself.
    await blur(page);
    await page.evaluate(() => { V.state.big = true; });
    await page.keyboard.press('Backspace');
    assert.equal((await recipeNow(page)).steps.length, 3);
    await page.evaluate(() => { V.state.big = false; V.select({ kind: 'watcher', index: 4 }); });
    assert.equal(await page.locator('#inspector .empty').textContent(), 'Select a step to edit it.');
    await page.evaluate(() => { V.state.recipe = null; V.redrawAll(); });
    assert.equal(await page.locator('#centre').textContent(), 'Make a recipe to get started.');
    await healthy(page);
  });
});

describe('renaming', () => {
  const uses = () => [
    { kind: 'label', name: 'Start' },
    { kind: 'click', target: { type: 'region', name: 'Coins' }, button: 'left', count: 1 },
    { kind: 'click_text', region: 'Coins', text: 'x', button: 'left', count: 1, timeout_ms: 5000, on_fail: { retries: 0, then: next } },
    { kind: 'wait_until', cond: { type: 'not', cond: { type: 'not', cond: { type: 'number', region: 'Coins', cmp: 'gt', value: 1 } } },
      timeout_ms: 1000, every_ms: 500, on_fail: { retries: 0, then: next } },
    { kind: 'drag', from: { type: 'text', region: 'Coins', text: 'a' }, to: { type: 'region', name: 'Bag' }, button: 'left', ms: 250 },
    { kind: 'read', region: 'Coins', into: 'Coins', on_fail: { retries: 0, then: next } },
    { kind: 'goto', label: 'Start' },
  ];
  const watchers = [{ cond: { type: 'not', cond: { type: 'text_contains', region: 'Coins', text: 'full' } }, then: { type: 'goto', label: 'Start' },
    every_ms: 1000, cooldown_ms: 30000 }];

  test('a box used in six places: names apply on change only, every reference is rewritten', async () => {
    const page = await openWith(bench, [recipe('R', uses(), { regions: [box('Coins'), box('Bag', 0.5)], watchers })]);
    await page.click('.eye-row .name >> text=Coins');
    const name = field(page, 'Name');
    await name.fill('');
    await name.pressSequentially('Coins 22');
    assert.equal(JSON.stringify(await recipeNow(page)).match(/Coins 2/g), null, 'nothing changed while typing');
    await name.press('Enter');
    const r = await recipeNow(page);
    assert.equal(r.regions[0].name, 'Coins 22');
    const text = JSON.stringify(r);
    assert.equal(text.match(/"Coins 22"/g).length, 7, 'the box and its six uses');
    assert.equal(r.steps[5].into, 'Coins', 'a variable of the same name is not a box');
    assert.equal(r.steps[4].to.name, 'Bag');
    // Taken, empty or unchanged names reset the field; only a taken one says so.
    await name.fill('Bag');
    await name.press('Enter');
    assert.equal(await name.inputValue(), 'Coins 22');
    assert.equal(await toast(page), 'That name is already used');
    await name.fill('   ');
    await name.press('Enter');
    assert.equal(await name.inputValue(), 'Coins 22');
    // Deleting it asks first, with the count of its uses.
    await blur(page);
    await page.keyboard.press('Delete');
    assert.deepEqual(await page.locator('#sheet h2, #sheet p').allTextContents(),
      ['Delete “Coins 22”?', '6 steps or watchers use this box and will need another one.']);
    await page.click('#sheet button:text-is("Delete")');
    assert.deepEqual((await recipeNow(page)).regions.map((b) => b.name), ['Bag']);
    await healthy(page);
  });

  test('a label: goto, repeat, flows, failure flows and watchers follow it', async () => {
    const s = uses();
    s.push({ kind: 'repeat', label: 'Start', times: 2 },
      { kind: 'if', cond: { type: 'var', name: 'v', cmp: 'eq', value: 1 }, then: { type: 'goto', label: 'Start' }, otherwise: next,
        on_fail: { retries: 0, then: { type: 'goto', label: 'Start' } } },
      { kind: 'label', name: 'End' });
    const page = await openWith(bench, [recipe('L', s, { regions: [box('Coins'), box('Bag', 0.5)], watchers })]);
    await selectStep(page, 0);
    await field(page, 'Name').fill('Top');
    assert.equal((await recipeNow(page)).steps[6].label, 'Start', 'not per keystroke');
    await field(page, 'Name').press('Enter');
    const r = await recipeNow(page);
    assert.deepEqual([r.steps[0].name, r.steps[6].label, r.steps[7].label, r.steps[8].then.label, r.steps[8].on_fail.then.label,
      r.watchers[0].then.label], ['Top', 'Top', 'Top', 'Top', 'Top', 'Top']);
    await field(page, 'Name').fill('End');
    await field(page, 'Name').press('Enter');
    assert.equal(await field(page, 'Name').inputValue(), 'Top');
    assert.equal(await toast(page), 'That name is already used');
    await healthy(page);
  });
});

describe('undo and redo', () => {
  test('60 changes: 50 undo steps, the oldest dropped, then redo all the way; a new change clears redo', async () => {
    const page = await openWith(bench, [recipe('U', [{ kind: 'wait', ms: 0 }, { kind: 'jump' }])]);
    await selectStep(page, 0);
    for (let n = 1; n <= 60; n += 1) await field(page, 'Seconds').fill(String(n));
    await blur(page);
    assert.equal(await page.evaluate(() => V.state.history.length), 50);
    await selectStep(page, 1);
    for (let n = 0; n < 55; n += 1) await page.keyboard.press('Control+z');
    assert.equal((await recipeNow(page)).steps[0].ms, 10000, 'the 51st entry back was dropped');
    assert.equal(await page.evaluate(() => V.state.selection.index), 1, 'the selection keeps its index');
    const lastSave = (await bridge.calls(page, 'recipe_save')).at(-1).args.recipe.steps[0].ms;
    assert.equal(lastSave, 10000, 'undo saves at once, without the delay');
    for (let n = 0; n < 20; n += 1) await page.keyboard.press('Control+Shift+z');
    assert.equal((await recipeNow(page)).steps[0].ms, 30000);
    await page.keyboard.press('Control+Shift+Z');
    assert.equal((await recipeNow(page)).steps[0].ms, 31000);
    // The list shows the restored recipe, and it is the one edited next.
    assert.equal(await page.evaluate(() => V.state.recipes.includes(V.state.recipe)), true);
    await selectStep(page, 0);
    await field(page, 'Seconds').fill('99');
    await blur(page);
    await page.keyboard.press('Control+Shift+z');
    assert.equal((await recipeNow(page)).steps[0].ms, 99000, 'a change clears redo');
    await page.keyboard.press('Control+z');
    assert.equal((await recipeNow(page)).steps[0].ms, 31000);
    await autosave(page).catch(() => {});
    await healthy(page);
  });
});
