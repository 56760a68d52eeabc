'use strict';
// Screenshots of the pages as a person sees them, kept as test artefacts (VORNIK_SHOTS_DIR, by
// default build/page-shots), with the layout checks that a look at them would make.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Bench, bridge, until, healthy, shotsDir } = require('./harness');
const { openMain, press, f } = require('./main_support');

const dir = shotsDir();
const bench = Bench.forFile();

async function mainWithFrame(viewport) {
  const page = await openMain(bench, { reducedMotion: 'no-preference', viewport,
    table: f.mainTable({ recipes: [f.farm(), f.jump()],
      extra: { read_box: { ok: f.readingOf('Coins 1,250', { confidence: 0.94, number: 1250,
        words: [{ text: 'Coins', confidence: 0.97, rect: { x: 0.03, y: 0.15, w: 0.45, h: 0.7 } },
                { text: '1,250', confidence: 0.94, rect: { x: 0.52, y: 0.15, w: 0.42, h: 0.7 } }] }) } } }) });
  await page.clock.runFor(1600);
  await until(async () => (await page.locator('#splash').count()) === 0, 'the splash to go');
  await page.click('#grab');
  await until(() => page.evaluate(() => !document.querySelector('.pic.small .frame').hidden), 'the frame');
  await press(page, [0.1, 0.1]);
  await page.click('.read-bar .read-once');
  await until(async () => (await page.locator('#reading .read-text').count()) === 1, 'the reading');
  return page;
}

// Nothing sticks out sideways and the header's groups do not run into each other.
async function laidOut(page) {
  const m = await page.evaluate(() => {
    const r = (s) => document.querySelector(s).getBoundingClientRect();
    return { scroll: document.documentElement.scrollWidth, width: innerWidth,
             transport: r('.transport').right, chips: r('.chips').left, brand: r('.brand').right, t0: r('.transport').left };
  });
  assert.ok(m.scroll <= m.width, 'no sideways overflow: ' + JSON.stringify(m));
  assert.ok(m.chips >= m.transport && m.t0 >= m.brand, 'header groups apart: ' + JSON.stringify(m));
}

describe('screenshots', () => {
  test('main page idle with a recipe and boxes on a frame', async () => {
    const page = await mainWithFrame({ width: 1320, height: 900 });
    await laidOut(page);
    await page.screenshot({ path: path.join(dir, 'main-idle.png') });
    await healthy(page);
  });

  test('main page running and paused', async () => {
    const page = await mainWithFrame({ width: 1320, height: 900 });
    const emit = (n, p) => bridge.emit(page, n, p);
    await emit('phase', f.phase('armed'));
    await emit('phase', f.phase('countdown', 'Starting in 1'));
    await emit('phase', f.phase('running'));
    const lines = [['Clicked Play button', 'normal'], ['Read Coins: 1250', 'normal'], ['Coins is full, waiting', 'warn'],
                   ['Watcher fired', 'normal'], ['Could not read Coins', 'bad']];
    for (const [line, tone] of lines) {
      await page.clock.runFor(7000);
      await emit('run', { event: 'log', line, tone });
    }
    await emit('run', { event: 'var', name: 'coins', value: 1250 });
    await emit('run', { event: 'var', name: 'gems', value: 48210.5 });
    await emit('run', { event: 'loop', count: 2 });
    await emit('run', { event: 'watcher', index: 0 });
    await emit('run', { event: 'step', index: 4 });
    await page.clock.runFor(1000);
    await laidOut(page);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#thread .head')].map((r) => r.dataset.index)), ['4']);
    await page.screenshot({ path: path.join(dir, 'main-running.png') });
    await emit('phase', f.phase('paused', 'You touched the mouse or keyboard. All keys released.', true));
    await emit('guard', f.guard({ hands_off: false }));
    await page.screenshot({ path: path.join(dir, 'main-paused.png') });
    await emit('phase', f.phase('idle', 'The recipe stopped.'));
    await page.screenshot({ path: path.join(dir, 'main-stopped.png') });
    await healthy(page);
  });

  test('main page at the smallest window, 980 × 640, and the enlarged picture', async () => {
    const page = await mainWithFrame({ width: 980, height: 640 });
    await bridge.emit(page, 'phase', f.phase('paused', 'Nothing changed on screen for a long time.'));
    await laidOut(page);
    await page.screenshot({ path: path.join(dir, 'main-smallest.png') });
    await page.click('#bigger');
    await until(() => page.evaluate(() => V.state.big), 'the overlay');
    const bar = await page.evaluate(() => {
      const b = document.querySelector('.overlay-bar');
      return { scroll: b.scrollWidth, width: b.clientWidth };
    });
    assert.ok(bar.scroll <= bar.width + 1, 'the overlay bar fits: ' + JSON.stringify(bar));
    await page.screenshot({ path: path.join(dir, 'main-bigger.png') });
    await healthy(page);
  });

  test('HUD in its phases', async () => {
    const gameBackground = 'html{background:url(data:image/jpeg;base64,' + f.frameJpeg + ') -20px -380px}';
    const rows = [
      ['idle', f.phase('idle'), false],
      ['armed', f.phase('armed'), false],
      ['countdown', f.phase('countdown', 'Starting in 2'), false],
      ['running', f.phase('running'), false],
      ['paused', f.phase('paused', 'Roblox lost focus. All keys released.', true), false],
      ['recording', f.phase('recording'), false],
      ['running-hover', f.phase('running'), true],
      ['collapsed', f.phase('running'), 'mini'],
    ];
    for (const [name, p, extra] of rows) {
      const page = await bench.open('hud.html', { viewport: { width: 460, height: 52 },
        storage: extra === 'mini' ? { mini: '1' } : null,
        table: { snapshot: { ok: [f.guard(), p] } } });
      await until(async () => (await bridge.calls(page, 'hud_resize')).length > 0, 'the HUD');
      await page.addStyleTag({ content: gameBackground });
      if (extra === true) await bridge.emit(page, 'hud-hover', true);
      await page.clock.runFor(1000);
      const width = (await bridge.calls(page, 'hud_resize')).at(-1).args.width;
      assert.ok(width >= 40 && width <= 460 - 12, name + ' fits the panel: ' + width);
      await page.screenshot({ path: path.join(dir, 'hud-' + name + '.png') });
      await healthy(page);
      await page.context().close();
    }
  });
});
