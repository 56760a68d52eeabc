'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');
const { toast, f } = require('./main_support');
const { recipe, openWith, field, recipeNow, selectStep, autosave, saves, blur } = require('./editor_support');

const bench = Bench.forFile({ keepPages: true });

const farm = () => recipe('Farm', [{ kind: 'label', name: 'Start' }, { kind: 'wait', ms: 1000 }], { target: 'Roblox' });
const names = (calls) => calls.map((c) => c.name);
const hint = (page, label) => page.locator(`#inspector [data-field="${label}"] .hint`).first();

describe('names', () => {
  test('the slug follows the program’s file names: ASCII lower-cased, other letters and numerals kept', async () => {
    const page = await openWith(bench, [farm()]);
    const rows = [['My Recipe!', 'my-recipe'], ['A  b!', 'a--b'], ['--x--', 'x'], ['', 'recipe'], ['!!!', 'recipe'],
      ['Été 2', 'Été-2'], ['snake_case', 'snake-case'], ['Ⅻ ²', 'Ⅻ-²'], ['日本語', '日本語'], ['a🙂b', 'a-b'],
      ['٣ ½', '٣-½'], ['ⓐb', 'ⓐb'], ['x€y', 'x-y'], ['ǅemal', 'ǅemal']];
    const got = await page.evaluate((ns) => ns.map((n) => V.recipes.slug(n)), rows.map((r) => r[0]));
    rows.forEach(([n, s], i) => assert.equal(got[i], s, n));
  });

  test('renaming the recipe: trimmed, a taken slug gets a number, other letters keep their case', async () => {
    const page = await openWith(bench, [farm(), recipe('My Recipe', []), recipe('my recipe! 2', []), recipe('Été 2', [])]);
    const title = page.locator('#recipe-name');
    const rename = async (v) => { await title.fill(v); await title.press('Enter'); return title.inputValue(); };
    assert.equal(await rename('my recipe!'), 'my recipe! 3');
    assert.equal(await toast(page), 'That name was taken, so it got a number');
    let saved = await autosave(page);
    assert.deepEqual([saved.recipe.name, saved.previous], ['my recipe! 3', 'Farm']);
    // "été 2" and "Été 2" are different files: no number.
    await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
    assert.equal(await rename('  été 2 '), 'été 2');
    assert.equal(await toast(page), null);
    saved = await autosave(page);
    assert.deepEqual([saved.recipe.name, saved.previous], ['été 2', 'my recipe! 3']);
    assert.equal(await rename('   '), 'été 2');
    assert.equal(await page.locator('.recipe-row.open .name').textContent(), 'été 2');
    await healthy(page);
  });

  test('a second rename while the first one’s save is on its way moves the file that save wrote', async () => {
    const page = await openWith(bench, [farm(), recipe('Other', [])]);
    const title = page.locator('#recipe-name');
    const rename = async (v) => { await title.fill(v); await title.press('Enter'); };
    await bridge.set(page, { recipe_save: { hold: true } });
    await rename('Jump loop');
    let saved = await autosave(page);
    assert.deepEqual([saved.recipe.name, saved.previous], ['Jump loop', 'Farm']);
    await rename('Other');
    await page.clock.runFor(1000);
    assert.equal((await saves(page)).length, 1, 'the second save waits for the first');
    await bridge.release(page, 'recipe_save', { ok: null });
    await until(async () => (await saves(page)).length === 2, 'the second save');
    saved = (await saves(page)).at(-1);
    assert.deepEqual([saved.recipe.name, saved.previous], ['Other 2', 'Jump loop'], 'the file the first save wrote moves');
    await bridge.release(page, 'recipe_save', { ok: null });
    await until(() => page.evaluate(() => V.state.savedName === 'Other 2'), 'the saved name');
    await healthy(page);
  });
});

describe('checking and saving', () => {
  test('every change is checked and saved 250 ms later, once; a failed save keeps the saved name and retries at the next change', async () => {
    const page = await openWith(bench, [farm()]);
    await selectStep(page, 1);
    await bridge.clearCalls(page);
    for (const v of ['2', '3', '4']) await field(page, 'Seconds').fill(v);
    await page.clock.runFor(200);
    assert.deepEqual(names(await bridge.calls(page)), []);
    await page.clock.runFor(100);
    await until(async () => (await saves(page)).length === 1, 'one save');
    assert.deepEqual(names(await bridge.calls(page)), ['set_recipe', 'recipe_save']);
    await bridge.set(page, { recipe_save: { err: 'No space left on device (os error 28)' }, set_recipe: { ok: { errors: ['Step 2: box “X” doesn’t exist'], warnings: ['Step 3 never run: nothing leads to them'] } } });
    await page.locator('#recipe-name').fill('Barn');
    await page.locator('#recipe-name').press('Enter');
    let s = await autosave(page);
    assert.deepEqual([s.recipe.name, s.previous], ['Barn', 'Farm']);
    await until(async () => (await toast(page)) === 'No space left on device (os error 28)', 'the failure in the toast');
    assert.equal(await page.evaluate(() => V.state.savedName), 'Farm');
    assert.deepEqual(await page.locator('#problems .problem').allTextContents(), ['Step 2: box “X” doesn’t exist', 'Step 3 never run: nothing leads to them']);
    await bridge.set(page, { recipe_save: { ok: null } });
    await field(page, 'Seconds').fill('5');
    s = await autosave(page);
    assert.deepEqual([s.recipe.name, s.previous], ['Barn', 'Farm'], 'the retry still removes the old file');
    await until(() => page.evaluate(() => V.state.savedName === 'Barn'), 'the saved name');
    await field(page, 'Seconds').fill('6');
    s = await autosave(page);
    assert.equal(s.previous, 'Barn');
    await healthy(page);
  });

  test('a pending save is written before another recipe opens, before a delete, and when the window hides', async () => {
    const page = await openWith(bench, [farm(), recipe('Other', [{ kind: 'jump' }])]);
    await selectStep(page, 1);
    await field(page, 'Seconds').fill('7');
    await bridge.clearCalls(page);
    await page.click('.recipe-row >> text=Other');
    await until(() => page.evaluate(() => V.state.recipe.name === 'Other'), 'Other open');
    const calls = await bridge.calls(page);
    assert.deepEqual(calls.slice(0, 3).map((c) => [c.name, c.args.recipe && c.args.recipe.name]),
      [['set_recipe', 'Farm'], ['recipe_save', 'Farm'], ['set_recipe', 'Other']]);
    assert.equal(calls[1].args.recipe.steps[1].ms, 7000);
    await page.clock.runFor(1000);
    assert.equal((await saves(page)).length, 1, 'written once');
    // Rename, then delete at once: the file deleted is the one with the new name.
    await page.locator('#recipe-name').fill('Gone');
    await page.locator('#recipe-name').press('Enter');
    await bridge.clearCalls(page);
    await page.click('#recipe-delete');
    assert.deepEqual(await page.locator('#sheet h2, #sheet p').allTextContents(), ['Delete “Gone”?', 'This can’t be undone.']);
    await page.click('#sheet button:text-is("Delete")');
    await until(async () => (await bridge.calls(page, 'recipes_list')).length > 0, 'the list again');
    const seq = (await bridge.calls(page)).map((c) => c.name + ' ' + (c.args.name || (c.args.recipe && c.args.recipe.name) || ''));
    assert.deepEqual(seq.slice(0, 4), ['set_recipe Gone', 'recipe_save Gone', 'recipe_delete Gone', 'recipes_list ']);
    assert.equal((await saves(page))[0].previous, 'Other');
    // Hiding the window writes what is pending.
    await selectStep(page, 1);
    await field(page, 'Seconds').fill('8');
    await bridge.clearCalls(page);
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await until(async () => (await saves(page)).length === 1, 'the save on hiding');
    await healthy(page);
  });

  test('limits: minutes become whole seconds, empty means no limit, below 1 is refused', async () => {
    const page = await openWith(bench, [farm()]);
    await page.click('.side-sec .link >> text=Limits');
    assert.deepEqual(await page.locator('#inspector .ilabel').allTextContents(), ['Stop after minutes', 'Stop after loops', 'Pause if unchanged, minutes']);
    assert.equal(await field(page, 'Stop after minutes').inputValue(), '120');
    const limits = async () => (await recipeNow(page)).limits;
    for (const [v, s] of [['1.5', 90], ['2.345', 141], ['0.0251', null]]) {
      await field(page, 'Stop after minutes').fill(v);
      if (s !== null) assert.equal((await limits()).max_runtime_s, s, v);
    }
    assert.equal((await limits()).max_runtime_s, 141, 'below a minute is refused');
    assert.equal(await hint(page, 'Stop after minutes').textContent(), 'At least 1');
    await field(page, 'Pause if unchanged, minutes').fill('');
    await field(page, 'Stop after loops').fill('3');
    assert.deepEqual(await limits(), { max_runtime_s: 141, max_loops: 3, stall_s: null });
    const saved = await autosave(page);
    assert.ok(Number.isInteger(saved.recipe.limits.max_runtime_s));
    await healthy(page);
  });

  test('number fields refuse what JSON cannot carry, with a hint, and change nothing', async () => {
    const page = await openWith(bench, [recipe('N', [{ kind: 'label', name: 'S' }, { kind: 'wait', ms: 1000 },
      { kind: 'repeat', label: 'S', times: 2 }, { kind: 'set_var', name: 'v', value: 0 }])]);
    await selectStep(page, 1);
    const before = await page.evaluate(() => V.state.history.length);
    const rows = [['1e400', 'That number is too large'], ['abc', 'Type a number'], ['Infinity', 'Type a number'],
      ['9007199254740.992', 'Use a whole number up to 9,007,199,254,740,991']];
    for (const [v, text] of rows) {
      await field(page, 'Seconds').fill(v);
      assert.equal(await hint(page, 'Seconds').textContent(), text, v);
      assert.equal(await hint(page, 'Seconds').isVisible(), true);
    }
    assert.equal((await recipeNow(page)).steps[1].ms, 1000);
    assert.equal(await page.evaluate(() => V.state.history.length), before, 'no change was recorded');
    await field(page, 'Seconds').fill('2');
    assert.equal(await hint(page, 'Seconds').isVisible(), false);
    await selectStep(page, 2);
    await field(page, 'Times, empty is forever').fill('9007199254740993');
    assert.equal((await recipeNow(page)).steps[2].times, 2);
    await field(page, 'Times, empty is forever').fill('9007199254740991');
    assert.equal((await recipeNow(page)).steps[2].times, 9007199254740991);
    await field(page, 'Times, empty is forever').fill('');
    assert.equal((await recipeNow(page)).steps[2].times, null);
    await selectStep(page, 3);
    await field(page, 'Value').fill('1e300');
    assert.equal((await recipeNow(page)).steps[3].value, 1e300, 'a large float is a float');
    await field(page, 'Value').fill('-1e400');
    assert.equal((await recipeNow(page)).steps[3].value, 1e300);
    await healthy(page);
  });
});

describe('the recipe list', () => {
  test('an empty folder gets "My recipe"; "+", Duplicate and Export', async () => {
    const page = await bench.open('index.html', { table: { ...f.mainTable(), recipes_list: { hold: true } }, reducedMotion: 'reduce' });
    await until(async () => (await bridge.pending(page, 'recipes_list')) === 1, 'the list asked for');
    await bridge.release(page, 'recipes_list', { ok: [] });
    await until(async () => (await saves(page)).length === 1, 'the blank recipe saved');
    assert.deepEqual(await saves(page), [{ previous: null, recipe: { version: 1, name: 'My recipe', regions: [],
      steps: [{ kind: 'label', name: 'Start' }], watchers: [], limits: { max_runtime_s: 7200, max_loops: 500, stall_s: 600 } } }]);
    await until(async () => (await bridge.pending(page, 'recipes_list')) === 1, 'the list read again');
    // "new recipe 2" is another name with the file of "New recipe 2": saving there would overwrite it.
    await bridge.release(page, 'recipes_list', { ok: [farm(), recipe('New recipe', []), recipe('new recipe 2', []), recipe('Farm copy', [])] });
    await until(() => page.evaluate(() => V.state.recipe && V.state.recipe.name === 'Farm'), 'Farm open');
    await bridge.set(page, { recipes_list: { ok: [farm()] } });
    await bridge.clearCalls(page);
    await page.click('.side-title button[aria-label="New recipe"]');
    await until(async () => (await saves(page)).length === 1, 'the new recipe');
    assert.deepEqual((await saves(page))[0], { previous: null, recipe: { version: 1, name: 'New recipe 3', target: 'Roblox', regions: [],
      steps: [{ kind: 'label', name: 'Start' }], watchers: [], limits: { max_runtime_s: 7200, max_loops: 500, stall_s: 600 } } });
    await until(() => page.evaluate(() => V.state.recipe && V.state.recipe.name === 'Farm'), 'the list loaded again');
    await page.evaluate(() => { V.state.recipes.push({ ...V.state.recipe, name: 'Farm copy' }, { ...V.state.recipe, name: 'FARM COPY 2' }); });
    await bridge.clearCalls(page);
    await page.click('#recipe-duplicate');
    await until(async () => (await saves(page)).length === 1, 'the copy');
    assert.deepEqual((await saves(page))[0], { previous: null, recipe: { ...farm(), name: 'Farm copy 3' } });
    await bridge.set(page, { export_recipe: { ok: true } });
    await page.click('#recipe-export');
    await until(async () => (await toast(page)) === 'Recipe saved', 'saved');
    assert.deepEqual((await bridge.calls(page, 'export_recipe'))[0].args, { recipe: farm() });
    await bridge.set(page, { export_recipe: { err: 'Permission denied (os error 13)' } });
    await page.click('#recipe-export');
    await until(async () => (await toast(page)) === 'Permission denied (os error 13)', 'the failure');
    await healthy(page);
  });

  test('"Runs in": the apps with the current target first, idle only, a choice checks at once and grabs a frame', async () => {
    const page = await openWith(bench, [recipe('M', [], { target: 'Minecraft' })]);
    const opts = () => page.locator('#runs-in option').allTextContents();
    assert.deepEqual(await opts(), ['Minecraft (no window)', 'Roblox', 'Terminal']);
    assert.equal(await page.locator('.thread.empty').textContent(), 'Press Record and play, or add a step above.');
    await bridge.emit(page, 'phase', f.phase('running'));
    assert.equal(await page.locator('#runs-in').isDisabled(), true);
    await bridge.emit(page, 'phase', f.phase('idle'));
    await bridge.clearCalls(page);
    await page.locator('#runs-in').selectOption('Terminal');
    assert.equal((await recipeNow(page)).target, 'Terminal');
    await until(async () => (await bridge.calls(page, 'frame')).length === 1, 'a frame');
    assert.equal((await bridge.calls(page, 'set_recipe'))[0].args.recipe.target, 'Terminal');
    assert.match(await page.locator('#chips .chip').first().textContent(), /Terminal open/);
    await autosave(page);
    await healthy(page);
  });
});
