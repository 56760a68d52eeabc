'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');
const { openMain, toast, texts, f } = require('./main_support');
const { busy, sheet } = require('./sheets_support');

const bench = Bench.forFile();

const title = (page) => page.locator('#sheet h2').textContent();
const facts = (page) => texts(page, '#sheet .facts li');
const noDialogs = (page) => page.on('dialog', (d) => { page.errors.push('dialog: ' + d.message()); d.dismiss().catch(() => {}); });

const recipeWith = (steps, watchers = []) => ({ ...f.jump(), name: 'R', steps, watchers });

describe('preview sheet', () => {
  test('facts in order: keys by first appearance, typing in step order, clicks counted, camera, reading', async () => {
    const page = await openMain(bench);
    await page.evaluate((r) => V.preview(r), busy());
    assert.equal(await title(page), 'Check before adding: Daily chores');
    assert.equal(await page.locator('#sheet h2 + p').textContent(), '17 steps. Nothing runs until you arm it.');
    assert.deepEqual(await facts(page), [
      'Presses A, Tab, Space, 3, Return, Shift, S, E',
      'Types “hello”', 'Types the saved value code', 'Types “bye”', 'Types the saved value pin',
      '2 clicks', 'Moves the camera or mouse', 'Reads nothing',
    ]);
    assert.equal(await page.locator('#sheet .sheet-step').count(), 17);
    assert.deepEqual(await texts(page, '#sheet .card-buttons .btn'), ['Cancel', 'Add to my recipes']);
    await page.click('#sheet .btn:text-is("Cancel")');
    assert.equal(await sheet(page), null);
    await healthy(page);
  });

  test('the steps read as the editor writes them: bead, text with box chips, measure, failure flag', async () => {
    const page = await openMain(bench);
    const fail = (then) => ({ retries: 0, then });
    await page.evaluate((r) => V.preview(r), recipeWith([
      { kind: 'walk', dir: 'left', ms: 500 },
      { kind: 'click_text', region: 'Chat', text: 'Go', button: 'left', count: 1, timeout_ms: 3000, on_fail: fail({ type: 'stop' }) },
      { kind: 'read', region: '', into: 'coins', on_fail: fail({ type: 'next' }) },
    ]));
    const lines = await page.evaluate(() => [...document.querySelectorAll('#sheet .sheet-step')].map((li) => {
      const one = (sel) => { const e = li.querySelector(sel); return e ? e.textContent : null; };
      return [li.querySelector('.bead').className, one('.sheet-step-text'),
        [...li.querySelectorAll('.chip-box')].map((c) => c.textContent + (c.classList.contains('none') ? ' (none)' : '')),
        one('.measure'), one('.flag')];
    }));
    assert.deepEqual(lines, [
      ['bead input', 'Walk left', [], '0.5 s', null],
      ['bead eye', 'Click “Go” in Chat', ['Chat'], 'up to 3 s', 'else stop'],
      ['bead eye', 'Read pick a box into coins', ['pick a box (none)'], null, null],
    ]);
    await healthy(page);
  });

  test('the facts of small recipes', async () => {
    const page = await openMain(bench);
    const cond = { type: 'var', name: 'v', cmp: 'ge', value: 1 };
    const watcher = { cond: { type: 'text_contains', region: 'A', text: 'x' }, then: { type: 'next' }, every_ms: 1000, cooldown_ms: 0 };
    const cases = [
      [[], [], ['No clicks', 'Reads nothing']],
      [[{ kind: 'click', target: { type: 'at', x: 0, y: 0 }, button: 'left', count: 1 }], [], ['1 click', 'Reads nothing']],
      [[{ kind: 'click_text', region: 'A', text: 'Go', button: 'left', count: 1, timeout_ms: 1000,
          on_fail: { retries: 0, then: { type: 'next' } } }], [], ['1 click', 'Reads the screen']],
      [[{ kind: 'enter', name: 'n', key_ms: 0, submit: false }], [], ['Types the saved value n', 'No clicks', 'Reads nothing']],
      [[{ kind: 'glide', dx: 1, dy: 1, ms: 100 }, { kind: 'read', region: 'A', into: 'v', on_fail: { retries: 0, then: { type: 'next' } } }],
        [], ['No clicks', 'Moves the camera or mouse', 'Reads the screen']],
      [[{ kind: 'switch', region: 'A', cases: [], otherwise: { type: 'next' } }], [], ['No clicks', 'Reads the screen']],
      [[{ kind: 'if', cond, then: { type: 'next' }, otherwise: { type: 'next' }, on_fail: { retries: 0, then: { type: 'next' } } }],
        [], ['No clicks', 'Reads the screen']],
      [[{ kind: 'wait', ms: 5 }], [watcher], ['No clicks', 'Reads the screen']],
      [[{ kind: 'key', key: 'e', hold_ms: 1 }, { kind: 'interact' }, { kind: 'walk', dir: 'forward', ms: 1 }, { kind: 'release', key: 'w' }],
        [], ['Presses E, W', 'No clicks', 'Reads nothing']],
    ];
    for (const [steps, watchers, want] of cases) {
      assert.deepEqual(await page.evaluate((r) => V.previewFacts(r), recipeWith(steps, watchers)), want, JSON.stringify(steps));
    }
  });

  test('adding: a free name unchanged; a name whose file another recipe has gets a number; the list opens it', async () => {
    const page = await openMain(bench);
    const cases = [
      ['Daily chores', 'Daily chores'],
      ['Coin farm', 'Coin farm 2'],
      // Another recipe's file (coin-farm.json) would be overwritten: the names differ, the slugs not.
      ['COIN FARM!', 'COIN FARM! 2'],
      ['coin_farm', 'coin_farm 2'],
      ['Anti idle jump', 'Anti idle jump 2'],
      ['Coin farmé', 'Coin farmé'],
    ];
    for (const [wanted, got] of cases) {
      assert.equal(await page.evaluate((n) => V.freeRecipeName(n), wanted), got, wanted);
    }
    await page.evaluate(() => { V.state.recipes.push({ ...V.state.recipes[1], name: 'Coin farm 2' }); });
    assert.equal(await page.evaluate(() => V.freeRecipeName('coin farm')), 'coin farm 3');
    await page.evaluate(() => { V.state.recipes.pop(); });

    const added = { ...busy(), name: 'Coin Farm' };
    await bridge.set(page, { recipes_list: { ok: [f.jump(), f.farm(), { ...added, name: 'Coin Farm 2' }] } });
    await page.evaluate((r) => V.preview(r), added);
    await page.click('#sheet .btn:text-is("Add to my recipes")');
    assert.equal(await sheet(page), null);
    await until(async () => (await page.evaluate(() => V.state.recipe.name)) === 'Coin Farm 2', 'the added recipe opened');
    const save = (await bridge.calls(page, 'recipe_save')).at(-1).args;
    assert.deepEqual(save, { recipe: { ...added, name: 'Coin Farm 2' }, previous: null });
    await healthy(page);
  });

  test('a failed save goes to the toast and opens nothing', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: { recipe_save: { err: 'Permission denied (os error 13)' } } }) });
    await page.evaluate((r) => V.preview(r), busy());
    await page.click('#sheet .btn:text-is("Add to my recipes")');
    await until(async () => (await toast(page)) === 'Permission denied (os error 13)', 'the toast');
    assert.equal(await page.evaluate(() => V.state.recipe.name), 'Anti-idle jump');
  });
});

describe('import', () => {
  test('cancelled does nothing; from this app straight to the preview', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: { import_pick: { ok: null } } }) });
    await page.click('.side .btn:text-is("Import a recipe")');
    await until(async () => (await bridge.calls(page, 'import_pick')).length === 1, 'the pick');
    await page.evaluate(() => 0);
    assert.equal(await sheet(page), null);
    for (const other of [null, '']) {
      await bridge.set(page, { import_pick: { ok: { other_app: other, recipe: busy() } } });
      await page.click('.side .btn:text-is("Import a recipe")');
      await until(async () => (await sheet(page)) === 'preview', 'the preview');
      await page.click('#sheet .btn:text-is("Cancel")');
    }
  });

  test('another app asks first, naming the program\'s own target; "Keep it" goes on to the preview', async () => {
    const page = await openMain(bench, { table: f.mainTable({ status: f.guard({ target: 'Sober' }),
      extra: { import_pick: { ok: { other_app: 'Terminal', recipe: busy() } } } }) });
    noDialogs(page);
    await page.click('.side .btn:text-is("Import a recipe")');
    await until(async () => (await sheet(page)) === 'confirm', 'the confirmation');
    assert.equal(await title(page), 'This recipe runs in Terminal');
    assert.equal(await page.locator('#sheet p').textContent(),
      'It can press keys, click and type in Terminal instead of Sober. In an app like Terminal, typing can run commands. ' +
      'Keep it only if you trust where it came from.');
    await page.click('#sheet .btn:text-is("Cancel")');
    assert.equal(await sheet(page), null);
    await page.click('.side .btn:text-is("Import a recipe")');
    await until(async () => (await sheet(page)) === 'confirm', 'the confirmation again');
    await page.click('#sheet .btn:text-is("Keep it")');
    assert.equal(await sheet(page), 'preview');
    assert.equal(await title(page), 'Check before adding: Daily chores');
    await healthy(page);
  });

  test('a failed pick goes to the toast', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: { import_pick: { err: 'expected value at line 1 column 1' } } }) });
    await page.click('.side .btn:text-is("Import a recipe")');
    await until(async () => (await toast(page)) === 'expected value at line 1 column 1', 'the toast');
    assert.equal(await sheet(page), null);
  });
});

describe('describe sheet', () => {
  const status = (over = {}) => ({ settings: { provider: 'openrouter', openrouter_model: '', opencode_model: 'anthropic/claude' },
    has_key: false, opencode: true, ...over });
  const fields = (page) => page.evaluate(() => {
    const c = document.querySelector('#sheet .ai-fields');
    const model = c.querySelector('input[list]');
    const key = c.querySelector('input[type=password]');
    return {
      providers: [...document.querySelectorAll('#sheet [data-provider]')].map((b) => b.textContent + (b.classList.contains('on') ? '*' : '')),
      model: model ? [model.value, model.placeholder, [...c.querySelectorAll('datalist option')].map((o) => o.value)] : null,
      key: key ? key.closest('label').textContent : null,
      note: c.querySelector('.note') ? c.querySelector('.note').textContent : null,
    };
  });
  const write = (page) => page.evaluate(() => {
    const b = [...document.querySelectorAll('#sheet .card-buttons .btn')].at(-1);
    return [b.textContent, b.disabled];
  });

  test('a model list, a list for the old provider dropped, a failed describe, then one that goes to the preview and is added', async () => {
    const table = f.mainTable({ recipes: [f.farm()], extra: { ai_status: { ok: status() }, ai_models: { hold: true },
      describe: { hold: true } } });
    const page = await openMain(bench, { table });
    noDialogs(page);
    await page.click('.side .btn:text-is("Describe a recipe")');
    await until(async () => (await sheet(page)) === 'describe', 'the describe sheet');
    assert.equal(await title(page), 'Describe a recipe');
    assert.equal(await page.locator('#sheet h2 + p').textContent(),
      'Say what it should do. A model writes the steps, and you check them before they’re added.');
    assert.equal(await page.evaluate(() => document.activeElement.tagName + ' ' + document.activeElement.placeholder),
      'TEXTAREA Jump every 5 minutes so I don’t go idle');
    assert.equal(await page.getAttribute('#sheet textarea', 'rows'), '4');
    assert.deepEqual(await fields(page), { providers: ['OpenRouter*', 'OpenCode'], model: ['', 'Loading models…', []],
      key: 'OpenRouter key, kept on this Mac', note: null });
    assert.deepEqual((await bridge.calls(page, 'ai_models')).map((c) => c.args), [{ provider: 'openrouter' }]);

    // Switch before the OpenRouter list comes: it belongs to the old provider and is dropped.
    await page.fill('#sheet input[list]', '  openrouter/auto  ');
    await page.click('#sheet [data-provider="opencode"]');
    assert.deepEqual(await fields(page), { providers: ['OpenRouter', 'OpenCode*'], model: ['anthropic/claude', 'Loading models…', []],
      key: null, note: null });
    await bridge.release(page, 'ai_models', { ok: ['openrouter/auto', 'x/free-model'] });
    await page.evaluate(() => 0);
    assert.deepEqual((await fields(page)).model, ['anthropic/claude', 'Loading models…', []]);
    await bridge.release(page, 'ai_models', { ok: ['anthropic/claude', 'openai/gpt'] });
    await until(async () => (await fields(page)).model[1] === 'Search models', 'the OpenCode list');
    assert.deepEqual((await fields(page)).model, ['anthropic/claude', 'Search models', ['anthropic/claude', 'openai/gpt']]);

    // Back to OpenRouter: the typed model was kept (trimmed) for it; an empty field takes the first free id.
    await page.click('#sheet [data-provider="openrouter"]');
    assert.equal((await fields(page)).model[0], 'openrouter/auto');
    await page.fill('#sheet input[list]', '');
    await bridge.release(page, 'ai_models', { ok: ['openrouter/auto', 'meta/llama', 'meta/llama:free', 'z/free'] });
    await until(async () => (await fields(page)).model[1] === 'Search models', 'the OpenRouter list');
    assert.equal((await fields(page)).model[0], 'meta/llama:free');

    // Nothing said yet.
    await page.fill('#sheet textarea', '   ');
    await page.click('#sheet .btn:text-is("Write it")');
    assert.equal(await toast(page), 'Say what it should do first');
    assert.equal((await bridge.calls(page, 'describe')).length, 0);

    // A failed describe: the toast, and the button back.
    await page.fill('#sheet textarea', '  Jump every minute \n');
    await page.fill('#sheet input[type=password]', 'sk-or-v1-abc');
    await page.click('#sheet .btn:text-is("Write it")');
    assert.deepEqual(await write(page), ['Writing…', true]);
    assert.deepEqual((await bridge.calls(page, 'describe'))[0].args, { text: 'Jump every minute',
      settings: { provider: 'openrouter', openrouter_model: 'meta/llama:free', opencode_model: 'anthropic/claude' }, key: 'sk-or-v1-abc' });
    await bridge.release(page, 'describe', { err: 'Couldn’t reach OpenRouter: timeout' });
    await until(async () => (await toast(page)) === 'Couldn’t reach OpenRouter: timeout', 'the toast');
    assert.deepEqual(await write(page), ['Write it', false]);

    // A written recipe gets the open recipe's target and goes to the preview.
    await page.fill('#sheet input[type=password]', '');
    await page.click('#sheet .btn:text-is("Write it")');
    assert.equal((await bridge.calls(page, 'describe'))[1].args.key, null, 'an empty key field sends no key');
    await bridge.release(page, 'describe', { ok: { ...f.jump(), name: 'Jumper', target: 'Terminal' } });
    await until(async () => (await sheet(page)) === 'preview', 'the preview');
    assert.equal(await title(page), 'Check before adding: Jumper');
    await bridge.set(page, { recipes_list: { ok: [f.farm(), { ...f.jump(), name: 'Jumper', target: 'Roblox' }] } });
    await page.click('#sheet .btn:text-is("Add to my recipes")');
    await until(async () => (await page.evaluate(() => V.state.recipe.name)) === 'Jumper', 'the new recipe opened');
    const saved = (await bridge.calls(page, 'recipe_save')).at(-1).args;
    assert.equal(saved.previous, null);
    assert.deepEqual(saved.recipe, { ...f.jump(), name: 'Jumper', target: 'Roblox' });
    await healthy(page);
  });

  test('OpenCode not installed; a saved key hides the key field; a list failure goes to the toast', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: {
      ai_status: { ok: status({ settings: { provider: 'opencode', openrouter_model: 'openrouter/auto', opencode_model: '' },
        has_key: true, opencode: false }) },
      ai_models: { err: 'Couldn’t reach OpenRouter: Could not resolve host' } } }) });
    await page.click('.side .btn:text-is("Describe a recipe")');
    await until(async () => (await sheet(page)) === 'describe', 'the describe sheet');
    assert.deepEqual(await fields(page), { providers: ['OpenRouter', 'OpenCode*'], model: null, key: null,
      note: 'OpenCode isn’t installed on this Mac.' });
    assert.equal((await bridge.calls(page, 'ai_models')).length, 0);
    await page.click('#sheet [data-provider="openrouter"]');
    await until(async () => (await toast(page)) === 'Couldn’t reach OpenRouter: Could not resolve host', 'the toast');
    assert.deepEqual(await fields(page), { providers: ['OpenRouter*', 'OpenCode'],
      model: ['openrouter/auto', 'Loading models…', []], key: null, note: null });
  });

  test('a recipe written while no recipe is open gets no target; an unknown provider counts as OpenRouter', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: {
      ai_status: { ok: status({ settings: { provider: 'other', openrouter_model: 'a/b', opencode_model: '' }, has_key: true }) },
      ai_models: { ok: [] }, describe: { ok: { ...f.jump(), target: 'Roblox' } } } }) });
    await page.evaluate(() => { V.state.recipe = null; });
    await page.click('.side .btn:text-is("Describe a recipe")');
    await until(async () => (await sheet(page)) === 'describe', 'the describe sheet');
    assert.deepEqual((await fields(page)).providers, ['OpenRouter*', 'OpenCode']);
    await page.fill('#sheet textarea', 'jump');
    await page.click('#sheet .btn:text-is("Write it")');
    await until(async () => (await sheet(page)) === 'preview', 'the preview');
    assert.deepEqual((await bridge.calls(page, 'describe'))[0].args.settings, { provider: 'other', openrouter_model: 'a/b', opencode_model: '' });
    const shown = await page.evaluate(() => V.state.sheet);
    assert.equal(shown, 'preview');
    await page.click('#sheet .btn:text-is("Add to my recipes")');
    await until(async () => (await bridge.calls(page, 'recipe_save')).length === 1, 'the save');
    assert.equal('target' in (await bridge.calls(page, 'recipe_save'))[0].args.recipe, false);
  });
});
