'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');
const { openMain, toast, texts, f } = require('./main_support');
const { kChest, recording, savedAfterReview, sheet } = require('./sheets_support');

const bench = Bench.forFile();

const card = (page) => page.evaluate(() => {
  const c = document.querySelector('#sheet .card');
  if (!c || document.getElementById('sheet').hidden) return null;
  return {
    name: c.dataset.sheet,
    title: c.querySelector('h2').textContent,
    text: c.querySelector('h2 + p') ? c.querySelector('h2 + p').textContent : null,
    buttons: [...c.querySelectorAll('.card-buttons .btn')].map((b) => b.textContent),
  };
});
// A page that fails on any dialog of the web view's own.
function noDialogs(page) {
  page.on('dialog', (d) => { page.errors.push('dialog: ' + d.message()); d.dismiss().catch(() => {}); });
}

describe('permissions sheet', () => {
  const perms = (page) => page.evaluate(() => [...document.querySelectorAll('#sheet .perm-row')].map((r) => [
    r.dataset.kind, r.querySelector('b').textContent, r.querySelector('small').textContent,
    r.querySelector('.perm-mark').textContent, !!r.querySelector('.btn')]));

  test('shown by a guard that lacks one, redrawn by each, closed when all three are on; Allow asks for that kind', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: { allow: { ok: null } } }) });
    await bridge.emit(page, 'guard', f.guard());
    assert.equal(await card(page), null, 'nothing lacking, no sheet');
    await bridge.emit(page, 'guard', f.guard({ accessibility: false, screen_recording: false }));
    assert.deepEqual(await card(page), { name: 'permissions', title: 'Three switches, then you’re playing.',
      text: 'Each one opens the right setting and turns green the moment macOS allows it.', buttons: ['Later'] });
    assert.deepEqual(await perms(page), [
      ['accessibility', 'Press keys and click', 'Accessibility. Lets recipes play in your apps.', '◷', true],
      ['input_monitoring', 'Notice your hands', 'Input Monitoring. Powers hotkeys, recording and the hands-off pause.', '✓', false],
      ['screen_recording', 'See the app’s window', 'Screen Recording. Used to read your boxes, on this Mac only.', '◷', true],
    ]);
    await page.click('.perm-row[data-kind="screen_recording"] .btn');
    assert.deepEqual((await bridge.calls(page, 'allow')).map((c) => c.args), [{ kind: 'screen_recording' }]);
    await bridge.emit(page, 'guard', f.guard({ accessibility: false }));
    assert.deepEqual((await perms(page)).map((r) => r[3]), ['◷', '✓', '✓']);
    await bridge.emit(page, 'guard', f.guard());
    assert.equal(await card(page), null);
    assert.equal(await sheet(page), null);
    await healthy(page);
  });

  test('"Later" keeps it closed until the page loads again, whatever later guards lack', async () => {
    const page = await openMain(bench);
    await bridge.emit(page, 'guard', f.guard({ input_monitoring: false }));
    await page.click('#sheet .btn:text-is("Later")');
    assert.equal(await card(page), null);
    await bridge.emit(page, 'guard', f.guard({ input_monitoring: false, accessibility: false }));
    await bridge.emit(page, 'guard', f.guard());
    await bridge.emit(page, 'guard', f.guard({ accessibility: false }));
    assert.equal(await card(page), null);
    await page.reload();
    await until(() => page.evaluate(() => !!(window.V && V.state.recipe)), 'the page again');
    await bridge.emit(page, 'guard', f.guard({ accessibility: false }));
    assert.equal((await card(page)).name, 'permissions');
  });

  test('never over the recording sheet', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: { cleaned: { ok: recording.smart } } }) });
    await bridge.emit(page, 'recorded', 40);
    await until(async () => (await sheet(page)) === 'recording', 'the recording sheet');
    await bridge.emit(page, 'guard', f.guard({ accessibility: false }));
    assert.equal(await sheet(page), 'recording');
  });
});

describe('confirmation sheet', () => {
  test('Cancel does nothing, the primary button closes and acts; no dialog of the web view', async () => {
    const page = await openMain(bench);
    noDialogs(page);
    await page.evaluate(() => { window.done = 0; V.confirm({ title: 'T', text: 'X', button: 'Go' }, () => { window.done += 1; }); });
    assert.deepEqual(await card(page), { name: 'confirm', title: 'T', text: 'X', buttons: ['Cancel', 'Go'] });
    await page.click('#sheet .btn:text-is("Cancel")');
    assert.equal(await card(page), null);
    await page.evaluate(() => V.confirm({ title: 'T', text: 'X', button: 'Go' }, () => { window.done += 1; }));
    await page.click('#sheet .btn:text-is("Go")');
    assert.equal(await card(page), null);
    assert.equal(await page.evaluate(() => window.done), 1);
    await healthy(page);
  });
});

describe('recording sheet', () => {
  const hints = (page) => texts(page, '#sheet .hint p');
  const level = (page) => page.evaluate(() => [...document.querySelectorAll('#sheet .levels .btn')].map((b) =>
    b.textContent + (b.classList.contains('on') ? '*' : '')));
  const stepCount = (page) => page.locator('#sheet .sheet-step').count();

  test('the whole review: recorded, levels, Smart, two hints of one box name, a box the recipe has, Add to recipe', async () => {
    const table = f.mainTable({ recipes: [f.farm()], extra: { cleaned: { ok: recording.smart } } });
    const page = await openMain(bench, { table });
    noDialogs(page);
    await bridge.emit(page, 'recorded', 120);
    await until(async () => (await sheet(page)) === 'recording', 'the recording sheet');
    assert.deepEqual((await bridge.calls(page, 'cleaned')).map((c) => c.args), [{ level: 'smart' }]);
    assert.deepEqual(await card(page), { name: 'recording', title: '9 steps from your recording',
      text: 'Positions are saved relative to the Roblox window.', buttons: ['Discard', 'Replace all steps', 'Add to recipe'] });
    assert.deepEqual(await level(page), ['Exact', 'Tidy', 'Smart*']);
    assert.deepEqual(await hints(page), [
      'You stopped for 2 s. Were you waiting for “' + kChest + ' now”?',
      'You stopped for 4.5 s. Were you waiting for “' + kChest + ' again”?',
      'You stopped for 0.9 s. Were you waiting for “Coins”?',
      'You stopped for 0.7 s. Were you waiting for “Loading”?',
    ]);

    // Accept one at Tidy: going back to Smart starts over and loses it.
    await bridge.set(page, { cleaned: { ok: recording.tidy } });
    await page.click('#sheet .levels .btn:text-is("Tidy")');
    await until(async () => (await level(page)).includes('Tidy*'), 'tidy');
    assert.equal(await stepCount(page), 3);
    await page.click('#sheet .hint .btn:text-is("Wait until it appears")');
    assert.deepEqual(await hints(page), []);
    await bridge.set(page, { cleaned: { ok: recording.smart } });
    await page.click('#sheet .levels .btn:text-is("Smart")');
    await until(async () => (await hints(page)).length === 4, 'smart again, hints back');
    assert.deepEqual((await bridge.calls(page, 'cleaned')).map((c) => c.args.level), ['smart', 'tidy', 'smart']);

    // Accept the two chest hints and the Coins one, keep the last wait.
    for (let i = 0; i < 3; i += 1) await page.locator('#sheet .hint').first().locator('.btn:text-is("Wait until it appears")').click();
    assert.equal((await hints(page)).length, 1);
    await page.click('#sheet .hint .btn:text-is("Keep the wait")');
    assert.deepEqual(await hints(page), []);

    await page.click('#sheet .btn:text-is("Add to recipe")');
    assert.equal(await card(page), null);
    assert.deepEqual(await page.evaluate(() => V.state.selection), { kind: 'step', index: 7 }, 'the first appended step');
    await page.clock.runFor(300);
    await until(async () => (await bridge.calls(page, 'recipe_save')).length === 1, 'the save');
    const saved = (await bridge.calls(page, 'recipe_save'))[0].args;
    assert.equal(saved.previous, 'Coin farm');
    assert.deepEqual(saved.recipe, savedAfterReview);
    // The box name is whole: 24 characters, the last one the present.
    assert.equal([...saved.recipe.regions[2].name].length, 24);
    assert.ok(saved.recipe.regions[2].name.endsWith('🎁'));
    assert.ok(await page.evaluate(() => V.state.history.length === 1), 'one change, one undo entry');
    await healthy(page);
  });

  test('"Replace all steps" replaces them, adds only boxes the recipe lacks and selects step 0', async () => {
    const rec = { steps: [{ kind: 'wait', ms: 3000 }, { kind: 'jump' }],
                  hints: [{ index: 0, ms: 3000, text: 'Play button', rect: { x: 0, y: 0, w: 0.5, h: 0.5 } }] };
    const page = await openMain(bench, { table: f.mainTable({ recipes: [f.farm()], extra: { cleaned: { ok: rec } } }) });
    await page.evaluate(() => { V.state.selection = { kind: 'step', index: 4 }; });
    await bridge.emit(page, 'recorded', 5);
    await until(async () => (await sheet(page)) === 'recording', 'the recording sheet');
    await page.click('#sheet .btn:text-is("Wait until it appears")');
    await page.click('#sheet .btn:text-is("Replace all steps")');
    const r = await page.evaluate(() => ({ recipe: V.state.recipe, sel: V.state.selection }));
    assert.deepEqual(r.sel, { kind: 'step', index: 0 });
    assert.deepEqual(r.recipe.regions.map((b) => b.name), ['Coins', 'Play button']);
    assert.deepEqual(r.recipe.regions[1], f.farm().regions[1], 'the recipe keeps its own box');
    assert.deepEqual(r.recipe.steps, [
      { kind: 'wait_until', cond: { type: 'text_contains', region: 'Play button', text: 'Play button' },
        timeout_ms: 10000, every_ms: 500, on_fail: { retries: 0, then: { type: 'next' } } },
      { kind: 'jump' }]);
  });

  test('nothing recorded: its title and the target\'s name, only Discard; a failed clean-up goes to the toast', async () => {
    const page = await openMain(bench, { table: f.mainTable({ recipes: [{ ...f.jump(), target: 'Sober' }],
      extra: { cleaned: { ok: recording.exact } } }) });
    await bridge.emit(page, 'recorded', 0);
    await until(async () => (await sheet(page)) === 'recording', 'the recording sheet');
    assert.deepEqual(await card(page), { name: 'recording', title: 'Nothing was recorded',
      text: 'Vornik only records while Sober is in front.', buttons: ['Discard'] });
    assert.equal(await stepCount(page), 0);
    await page.click('#sheet .btn:text-is("Discard")');
    assert.equal(await card(page), null);
    assert.equal((await bridge.calls(page, 'recipe_save')).length, 0);
    await bridge.set(page, { cleaned: { err: 'invalid args `level` for command `cleaned`: unknown level' } });
    await bridge.emit(page, 'recorded', 3);
    await until(async () => (await toast(page)) === 'invalid args `level` for command `cleaned`: unknown level', 'the toast');
    assert.equal(await card(page), null);
  });

  test('a level that answers late is dropped when another was chosen since', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: { cleaned: { ok: recording.smart } } }) });
    await bridge.emit(page, 'recorded', 9);
    await until(async () => (await sheet(page)) === 'recording', 'the recording sheet');
    await bridge.set(page, { cleaned: { hold: true } });
    await page.click('#sheet .levels .btn:text-is("Exact")');
    await page.click('#sheet .levels .btn:text-is("Tidy")');
    // Exact was asked first and answers while Tidy is still on its way: Tidy was chosen since.
    await bridge.release(page, 'cleaned', { ok: recording.exact });
    await page.evaluate(() => 0);
    assert.deepEqual(await level(page), ['Exact', 'Tidy', 'Smart*']);
    await bridge.release(page, 'cleaned', { ok: recording.tidy });
    await until(async () => (await level(page)).includes('Tidy*'), 'tidy');
    assert.equal(await stepCount(page), 3);
  });
});
