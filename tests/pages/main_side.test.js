'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');
const { openMain, toast, texts, f } = require('./main_support');

const bench = Bench.forFile();

const rows = (page) => page.evaluate(() => [...document.querySelectorAll('.recipe-row')].map((r) =>
  [r.querySelector('.name').textContent, r.querySelector('.count').textContent, r.classList.contains('open')]));

describe('side column', () => {
  test('recipes: one row each with its step count, the open one marked; a click opens another', async () => {
    const page = await openMain(bench);
    assert.deepEqual(await rows(page), [['Anti-idle jump', '4', true], ['Coin farm', '7', false]]);
    await page.evaluate(() => { V.state.head = 2; V.state.loops = 5; V.state.vars.set('a', 1); V.state.fired[0] = 3; });
    await page.click('.recipe-row:nth-child(2)');
    assert.deepEqual(await rows(page), [['Anti-idle jump', '4', false], ['Coin farm', '7', true]]);
    const s = await page.evaluate(() => ({ head: V.state.head, loops: V.state.loops, vars: V.state.vars.size,
      fired: Object.keys(V.state.fired).length, sel: V.state.selection, saved: V.state.savedName }));
    assert.deepEqual(s, { head: null, loops: 0, vars: 0, fired: 0, sel: { kind: 'step', index: 0 }, saved: 'Coin farm' });
    assert.equal((await bridge.calls(page, 'set_recipe')).at(-1).args.recipe.name, 'Coin farm');
    assert.ok((await bridge.calls(page, 'apps')).length >= 2, 'the app list is refreshed');
    await healthy(page);
  });

  test('a change still waiting to be saved is written before another recipe opens', async () => {
    const page = await openMain(bench);
    await page.evaluate(() => { V.state.recipe.steps.push({ kind: 'jump' }); V.recipes.changed(); });
    await page.click('.recipe-row:nth-child(2)');
    const saved = await bridge.calls(page, 'recipe_save');
    assert.equal(saved.length, 1);
    assert.equal(saved[0].args.recipe.steps.length, 5);
    assert.equal(saved[0].args.recipe.name, 'Anti-idle jump');
  });

  test('"+" saves "New recipe" (or the next free number) and opens it', async () => {
    const page = await openMain(bench, { table: f.mainTable({ recipes: [f.jump(), { ...f.jump(), name: 'New recipe' }] }) });
    await bridge.set(page, { recipes_list: { ok: [f.jump(), { ...f.jump(), name: 'New recipe' }, { ...f.jump(), name: 'New recipe 2', steps: [] }] } });
    await page.click('.side-title .icon-btn');
    await until(async () => (await page.evaluate(() => V.state.recipe.name)) === 'New recipe 2', 'the new recipe');
    const save = (await bridge.calls(page, 'recipe_save'))[0].args;
    assert.equal(save.recipe.name, 'New recipe 2');
    assert.equal(save.previous, null);
    assert.deepEqual(save.recipe.steps, [{ kind: 'label', name: 'Start' }]);
    assert.equal(save.recipe.target, undefined, 'the open recipe had no target');
  });

  test('Eyes: rows per box, Watch only for watched boxes, a failure in the toast, delete without uses at once', async () => {
    const page = await openMain(bench, { table: f.mainTable({ recipes: [f.farm()],
      extra: { press_watch: { err: 'Add a watcher that looks at Play button first' } } }) });
    const eyes = () => page.evaluate(() => [...document.querySelectorAll('.eye-row')].map((r) =>
      [r.querySelector('.name').textContent, !!r.querySelector('.small-btn')]));
    assert.deepEqual(await eyes(), [['Coins', false], ['Play button', true]]);
    assert.equal(await page.getAttribute('.eye-row .small-btn', 'title'), 'Watch Play button while you play');
    await page.click('.eye-row .small-btn');
    assert.deepEqual((await bridge.calls(page, 'press_watch'))[0].args, { region: 'Play button' });
    await until(async () => (await toast(page)) === 'Add a watcher that looks at Play button first', 'the toast');
    await page.click('.eye-row .name >> text=Coins');
    assert.deepEqual(await page.evaluate(() => V.state.selection), { kind: 'box', index: 0 });
    // Coins is used by the read step and the wait_until; remove those uses and it goes at once.
    await page.evaluate(() => { V.state.recipe.steps.splice(4, 2); });
    await page.click('.eye-row:nth-child(2) .del');
    assert.equal(await page.locator('#sheet').isHidden(), true);
    assert.deepEqual(await eyes(), [['Play button', true]]);
    // Play button has two uses (the click target and the watcher); with one left, the singular.
    await page.click('.eye-row .del');
    assert.equal(await page.locator('#sheet p').textContent(), '2 steps or watchers use this box and will need another one.');
    await page.click('#sheet .btn:text-is("Cancel")');
    await page.evaluate(() => { V.state.recipe.watchers = []; });
    await page.click('.eye-row .del');
    assert.equal(await page.locator('#sheet p').textContent(), '1 step or watcher uses this box and will need another one.');
    await page.click('#sheet .btn:text-is("Cancel")');
    assert.deepEqual(await eyes(), [['Play button', true]]);
    await page.evaluate(() => { V.state.recipe.regions = []; V.redrawAll(); });
    assert.deepEqual(await texts(page, '.side-sec:nth-child(3) .empty'), ['Draw a box on the game']);
    await healthy(page);
  });

  test('Limits selects the limits; Import: null does nothing, a failure goes to the toast', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: { import_pick: { ok: null } } }) });
    await page.click('.side-row:text-is("Limits")');
    assert.deepEqual(await page.evaluate(() => V.state.selection), { kind: 'limits' });
    await page.evaluate(() => { window.__imp = []; V.on('imported', (r) => window.__imp.push(r)); });
    await page.click('text=Import a recipe');
    await until(async () => (await bridge.calls(page, 'import_pick')).length === 1, 'the import');
    assert.equal(await toast(page), null);
    await bridge.set(page, { import_pick: { err: 'That isn’t a Vornik recipe' } });
    await page.click('text=Import a recipe');
    await until(async () => (await toast(page)) === 'That isn’t a Vornik recipe', 'the toast');
    await bridge.set(page, { import_pick: { ok: { other_app: null, recipe: f.jump() } } });
    await page.click('text=Import a recipe');
    await until(() => page.evaluate(() => window.__imp.length === 1), 'the reply handed on');
  });

  test('a malformed recipe list keeps the page working', async () => {
    const page = await bench.open('index.html', { reducedMotion: 'reduce',
      table: f.mainTable({ recipes: [null, 7, { name: 3 }, { name: 'Half', steps: 'x' }] }) });
    await until(() => page.evaluate(() => V.state.recipe && V.state.recipe.name), 'the usable one');
    assert.deepEqual(await rows(page), [['Half', '0', true]]);
    await healthy(page);
  });
});
