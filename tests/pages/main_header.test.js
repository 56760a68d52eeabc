'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');
const { openMain, header, toast, texts, f } = require('./main_support');

const bench = Bench.forFile();

describe('main page header', () => {
  test('status line, buttons and body class across the six phases', async () => {
    const page = await openMain(bench);
    const rows = [
      [f.phase('idle'), 'Ready', 'Arm', 'Record', false, 'idle'],
      [f.phase('armed'), 'Armed: press Start on the overlay', 'Start', 'Record', true, 'armed'],
      [f.phase('countdown', 'Starting in 3'), 'Starting in 3', 'Cancel', 'Record', true, 'armed'],
      [f.phase('countdown'), 'Starting', 'Cancel', 'Record', true, 'armed'],
      [f.phase('running'), 'Running, loop 1', 'Pause', 'Record', true, 'running'],
      [f.phase('paused', 'Paused by you.'), 'Paused, safe', 'Resume', 'Record', true, 'paused'],
      [f.phase('recording'), 'Recording: stop on the overlay', 'Recording', 'Stop recording', false, 'recording'],
      [f.phase('idle'), 'Ready', 'Arm', 'Record', false, 'idle'],
    ];
    for (const [p, status, primary, record, stop, body] of rows) {
      await bridge.emit(page, 'phase', p);
      const hd = await header(page);
      assert.deepEqual([hd.status, hd.primary, hd.record, hd.stop, hd.body], [status, primary, record, stop, body], JSON.stringify(p));
    }
    await bridge.emit(page, 'phase', f.phase('running'));
    await bridge.run(page, { event: 'loop', count: 4 });
    assert.equal((await header(page)).status, 'Running, loop 5');
    await healthy(page);
  });

  test('the transport buttons call their commands and a failure goes to the toast', async () => {
    const page = await openMain(bench);
    await bridge.emit(page, 'phase', f.phase('armed'));
    await bridge.clearCalls(page);
    await page.click('#primary');
    await page.click('#stop');
    await bridge.set(page, { press_record: { err: 'The game isn’t on screen' } });
    await page.click('#record');
    assert.deepEqual((await bridge.calls(page)).map((c) => c.name), ['press_primary', 'press_stop', 'press_record']);
    await until(async () => (await toast(page)) === 'The game isn’t on screen', 'the toast');
    await healthy(page);
  });

  test('guard chips: the target name, ticks and warnings, in order', async () => {
    const page = await openMain(bench, { table: f.mainTable({ status: f.guard({ focused: false }) }) });
    const chips = () => page.evaluate(() => [...document.querySelectorAll('#chips .chip')].map((c) =>
      [c.textContent, c.classList.contains('ok') ? 'ok' : 'warn']));
    assert.deepEqual(await chips(), [['✓Roblox open', 'ok'], ['!In focus', 'warn'], ['✓Hands off', 'ok']]);
    await bridge.emit(page, 'guard', f.guard({ target: 'Minecraft', open: false, hands_off: false }));
    assert.deepEqual(await chips(), [['!Minecraft open', 'warn'], ['✓In focus', 'ok'], ['!Hands off', 'warn']]);
    await bridge.emit(page, 'guard', { target: 'Roblox' });  // fields missing: not true
    assert.deepEqual((await chips()).map((c) => c[1]), ['warn', 'warn', 'warn']);
    await healthy(page);
  });

  test('the banner: amber while paused, neutral after "Finished.", red after any other end', async () => {
    const page = await openMain(bench);
    const rows = [
      [f.phase('running'), null],
      [f.phase('paused', 'Roblox lost focus. All keys released.', true), ['Roblox lost focus. All keys released.', 'amber']],
      [f.phase('paused', null), null],
      [f.phase('idle', 'Finished.'), ['Finished.', 'neutral']],
      [f.phase('idle', 'The recipe stopped.'), ['The recipe stopped.', 'red']],
      [f.phase('idle', 'Turn on Keep watching while I play for Coins first'), ['Turn on Keep watching while I play for Coins first', 'red']],
      [f.phase('running', 'Watching Coins'), null],
      [f.phase('countdown', 'Starting in 2'), null],
      [f.phase('idle'), null],
    ];
    for (const [p, banner] of rows) {
      await bridge.emit(page, 'phase', p);
      assert.deepEqual((await header(page)).banner, banner, JSON.stringify(p));
    }
    const colours = await page.evaluate(() => {
      const b = document.getElementById('banner');
      const out = {};
      for (const [m, ph] of [['x', 'paused'], ['Finished.', 'idle'], ['y', 'idle']]) {
        V.onPhase({ phase: ph, message: m, auto: false });
        out[b.className] = getComputedStyle(b).backgroundColor;
      }
      return out;
    });
    assert.equal(new Set(Object.values(colours)).size, 3, 'three different looks');
  });

  test('bad phase and guard payloads are ignored or shown as idle, never break the page', async () => {
    const page = await openMain(bench);
    await bridge.emit(page, 'phase', f.phase('running'));
    for (const p of [null, 3, 'paused', [], { message: 'x' }]) await bridge.emit(page, 'phase', p);
    const hd = await header(page);
    assert.equal(hd.primary, 'Arm', 'a phase without a known name reads as idle');
    for (const g of [null, 'x', [1, 2]]) await bridge.emit(page, 'guard', g);
    assert.equal((await texts(page, '#chips .chip')).length, 3);
    await bridge.emit(page, 'phase', { phase: 'paused', message: 42, auto: 'yes' });
    assert.deepEqual((await header(page)).banner, null, 'a message that is not text is none');
    await healthy(page);
  });

  test('the bench enforces the shell\'s content policy: inline scripts and remote pictures are refused', async () => {
    const page = await openMain(bench);
    // An inline script would run as it is appended; the fake clock is paused, so no timer here.
    const ran = await page.evaluate(() => {
      window.__ran = false;
      const s = document.createElement('script');
      s.textContent = 'window.__ran = true';
      document.body.append(s);
      const img = document.createElement('img');
      img.src = 'http://example.invalid/x.png';
      document.body.append(img);
      return window.__ran;
    });
    await until(async () => (await bridge.violations(page)).length >= 2, 'both reports');
    assert.equal(ran, false);
    const v = await bridge.violations(page);
    assert.ok(v.some((x) => x.startsWith('script-src')) && v.some((x) => x.startsWith('img-src')), v.join('; '));
  });

  test('the dark look: window colour and the mark\'s gradient', async () => {
    const page = await openMain(bench);
    const look = await page.evaluate(() => ({
      bg: getComputedStyle(document.body).backgroundColor,
      stops: [...document.querySelectorAll('#glow stop')].map((s) => s.getAttribute('stop-color')),
      mark: getComputedStyle(document.querySelector('.brand-mark')).width,
      word: document.querySelector('.brand-word').textContent,
      head: document.getElementById('head').getBoundingClientRect().height,
      cols: getComputedStyle(document.querySelector('.cols')).gridTemplateColumns,
    }));
    assert.equal(look.bg, 'rgb(18, 17, 25)');
    assert.deepEqual(look.stops, ['#27D7F2', '#7A5CFF', '#F23BC4']);
    assert.equal(look.mark, '48px');
    assert.equal(look.word, 'Vornik 2');
    assert.ok(look.head >= 60);
    const [side, , right] = look.cols.split(' ');
    assert.deepEqual([side, right], ['216px', '372px']);
  });
});

describe('splash', () => {
  test('covers the page, fades after 1.5 s and is gone when the fade ends', async () => {
    const page = await openMain(bench, { reducedMotion: 'no-preference' });
    const splash = () => page.evaluate(() => {
      const s = document.getElementById('splash');
      return s ? (s.classList.contains('gone') ? 'fading' : 'shown') : 'removed';
    });
    assert.equal(await splash(), 'shown');
    assert.equal(await page.locator('#splash .splash-word').textContent(), 'Vornik 2');
    await page.clock.runFor(1400);
    assert.equal(await splash(), 'shown');
    await page.clock.runFor(200);
    assert.notEqual(await splash(), 'shown');
    await until(async () => (await splash()) === 'removed', 'the fade to end');
    await healthy(page);
  });

  test('a pointer press removes it at once; with reduced motion it never shows', async () => {
    let page = await openMain(bench, { reducedMotion: 'no-preference' });
    await page.mouse.click(600, 400);
    assert.equal(await page.locator('#splash').count(), 0);
    await page.context().close();
    page = await openMain(bench, { reducedMotion: 'reduce' });
    assert.equal(await page.locator('#splash').count(), 0);
  });
});

describe('start-up', () => {
  test('asks snapshot, apps and the recipe list in order and opens the first recipe', async () => {
    const page = await openMain(bench, { table: f.mainTable({ start: f.phase('paused'), status: f.guard({ open: false }) }) });
    await until(async () => (await bridge.calls(page, 'set_recipe')).length > 0, 'the first check');
    const names = (await bridge.calls(page)).map((c) => c.name);
    assert.deepEqual(names.slice(0, 3), ['snapshot', 'apps', 'recipes_list']);
    assert.equal((await header(page)).primary, 'Resume');
    assert.equal(await page.evaluate(() => V.state.recipe.name), 'Anti-idle jump');
    assert.equal((await bridge.calls(page, 'set_recipe'))[0].args.recipe.name, 'Anti-idle jump');
    await healthy(page);
  });

  test('a failing snapshot and apps leave a working page', async () => {
    const page = await openMain(bench, { table: f.mainTable({ extra: { snapshot: { err: 'boom' }, apps: { err: 'no' } } }) });
    assert.equal((await header(page)).status, 'Ready');
    await bridge.emit(page, 'phase', f.phase('armed'));
    assert.equal((await header(page)).primary, 'Start');
    await healthy(page);
  });

  test('an empty recipes folder gets "My recipe", saved once and opened', async () => {
    const page = await bench.open('index.html', { reducedMotion: 'reduce', table: f.mainTable({ recipes: [] }) });
    await until(async () => (await bridge.calls(page, 'recipe_save')).length === 1, 'the blank save');
    const save = (await bridge.calls(page, 'recipe_save'))[0].args;
    assert.deepEqual(save, { previous: null, recipe: { version: 1, name: 'My recipe', regions: [],
      steps: [{ kind: 'label', name: 'Start' }], watchers: [], limits: { max_runtime_s: 7200, max_loops: 500, stall_s: 600 } } });
    assert.equal((await bridge.calls(page, 'recipes_list')).length, 2, 'the list is read again');
  });
});
