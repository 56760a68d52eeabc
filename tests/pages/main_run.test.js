'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');
const { openMain, header, toast, texts, f } = require('./main_support');

const bench = Bench.forFile();

const thisRun = (page) => page.evaluate(() => [...document.querySelectorAll('#this-run .stat')].map((r) =>
  [...r.children].map((c) => c.textContent)));
const logRows = (page) => page.evaluate(() => [...document.querySelectorAll('#log .log-row')].map((r) =>
  [r.querySelector('.clock').textContent, r.querySelector('.line').textContent, r.className.replace('log-row ', '')]));
const headRow = (page) => page.evaluate(() => {
  const rows = [...document.querySelectorAll('#thread [data-index]')];
  return rows.filter((r) => r.classList.contains('head')).map((r) => Number(r.dataset.index));
});
const openFarm = () => openMain(bench, { table: f.mainTable({ recipes: [f.farm()] }) });

describe('following a run', () => {
  test('armed, countdown, running, every pause text, and the end banner', async () => {
    const page = await openFarm();
    assert.deepEqual(await headRow(page), []);
    const run = (e) => bridge.run(page, e);
    const ph = (...a) => bridge.emit(page, 'phase', f.phase(...a));
    await ph('armed');
    assert.deepEqual(await headRow(page), [0], 'armed shows the head on step 0');
    for (const n of [3, 2, 1]) {
      await ph('countdown', 'Starting in ' + n);
      assert.equal((await header(page)).status, 'Starting in ' + n);
    }
    await ph('running');
    await run({ event: 'state', state: 'running' });
    await run({ event: 'step', index: 1 });
    assert.deepEqual(await headRow(page), [1]);
    await run({ event: 'log', line: 'Clicked Play button', tone: 'normal' });
    await page.clock.runFor(61000);
    await run({ event: 'var', name: 'coins', value: 1250 });
    await run({ event: 'step', index: 4 });
    await run({ event: 'loop', count: 1 });
    assert.deepEqual(await thisRun(page), [['Loops', '1'], ['Runtime', '01:01'], ['coins', '1,250']]);
    assert.equal((await header(page)).status, 'Running, loop 2');
    const pauses = [
      ['Paused by you.', false],
      ['Roblox lost focus. All keys released.', true],
      ['You touched the mouse or keyboard. All keys released.', true],
      ['The Roblox window moved. All keys released.', true],
      ['Nothing changed on screen for a long time.', false],
      ['Resuming in 3 s. Keep your hands off.', true],
      ['Resuming once Roblox is in front.', false],
      ['Take your hands off to resume.', false],
      ['Resuming shortly.', false],
    ];
    for (const [message, auto] of pauses) {
      await ph('paused', message, auto);
      const hd = await header(page);
      assert.deepEqual([hd.status, hd.primary, hd.banner], ['Paused, safe', 'Resume', [message, 'amber']]);
    }
    await ph('running');
    assert.deepEqual((await thisRun(page))[0], ['Loops', '1'], 'paused to running keeps the run display');
    assert.deepEqual(await headRow(page), [4]);
    await run({ event: 'state', state: 'stopped', reason: { type: 'ended' } });
    await ph('idle', 'Finished.');
    const hd = await header(page);
    assert.deepEqual([hd.status, hd.primary, hd.stop, hd.banner], ['Ready', 'Arm', false, ['Finished.', 'neutral']]);
    assert.deepEqual(await headRow(page), [], 'idle clears the head');
    assert.deepEqual((await logRows(page))[0], ['00:00', 'Clicked Play button', 'normal']);
    await healthy(page);
  });

  test('a new run from armed or countdown resets loops, variables, log and fired counts', async () => {
    const page = await openFarm();
    const ph = (...a) => bridge.emit(page, 'phase', f.phase(...a));
    const run = (e) => bridge.run(page, e);
    for (const from of ['armed', 'countdown']) {
      await ph(from);
      await ph('running');
      await run({ event: 'loop', count: 7 });
      await run({ event: 'var', name: 'hp', value: 3 });
      await run({ event: 'log', line: 'x', tone: 'warn' });
      await run({ event: 'watcher', index: 0 });
      await run({ event: 'watcher', index: 0 });
      assert.equal(await page.locator('[data-watcher="0"] .fired').textContent(), 'fired 2×');
      await ph('paused', 'Paused by you.');
      await ph('running');
      assert.equal((await thisRun(page)).length, 3, 'not reset from paused');
      await ph('idle', 'Stopped');
      await ph(from);
      await ph('running');
      assert.deepEqual(await thisRun(page), [['Loops', '0'], ['Runtime', '00:00']], 'reset from ' + from);
      assert.deepEqual(await logRows(page), []);
      assert.equal(await page.locator('[data-watcher="0"] .fired').textContent(), '');
      await ph('idle');
    }
  });

  test('runtime counts each second while not idle and stands while idle', async () => {
    const page = await openFarm();
    await bridge.emit(page, 'phase', f.phase('armed'));
    await bridge.emit(page, 'phase', f.phase('running'));
    const runtime = () => page.locator('#stat-runtime').textContent();
    await page.clock.runFor(1000);
    assert.equal(await runtime(), '00:01');
    await page.clock.runFor(124000);
    assert.equal(await runtime(), '02:05');
    await bridge.emit(page, 'phase', f.phase('idle', 'Finished.'));
    await page.clock.runFor(5000);
    assert.equal(await runtime(), '02:05');
  });

  test('the log shows the last 8 entries with the run clock and their tones', async () => {
    const page = await openFarm();
    assert.deepEqual(await texts(page, '#log'), ['Nothing yet']);
    await bridge.emit(page, 'phase', f.phase('armed'));
    await bridge.emit(page, 'phase', f.phase('running'));
    const tones = ['normal', 'warn', 'bad', 'loud', undefined];
    for (let i = 0; i < 11; i++) {
      await bridge.run(page, { event: 'log', line: 'line ' + i, tone: tones[i % tones.length] });
      await page.clock.runFor(1000);
    }
    const rows = await logRows(page);
    assert.equal(rows.length, 8);
    assert.deepEqual(rows[0], ['00:03', 'line 3', 'normal']);
    assert.deepEqual(rows.map((r) => r[2]), ['normal', 'normal', 'normal', 'warn', 'bad', 'normal', 'normal', 'normal'],
      'unknown and missing tones are normal');
    assert.deepEqual(rows.at(-1), ['00:10', 'line 10', 'normal']);
    const colours = await page.evaluate(() => ['normal', 'warn', 'bad'].map((t) =>
      getComputedStyle(document.querySelector('#log .log-row.' + t + ' .line')).color));
    assert.equal(new Set(colours).size, 3);
  });

  test('variables use en-US grouping; a value that is not finite shows a dash', async () => {
    const page = await openFarm();
    const rows = [[1234567.5, '1,234,567.5'], [-9876, '-9,876'], [0.125, '0.125'], [null, '—']];
    for (const [value, shown] of rows) {
      await bridge.run(page, { event: 'var', name: 'v', value });
      assert.deepEqual((await thisRun(page)).at(-1), ['v', shown]);
    }
  });

  test('notices go to the toast, which hides 3200 ms after the last text', async () => {
    const page = await openFarm();
    await bridge.emit(page, 'notice', 'Bring Roblox to the front first');
    assert.equal(await toast(page), 'Bring Roblox to the front first');
    await page.clock.runFor(3000);
    await bridge.emit(page, 'notice', 'Pick a recipe first');
    assert.equal(await toast(page), 'Pick a recipe first', 'a new text replaces the old');
    await page.clock.runFor(3100);
    assert.equal(await toast(page), 'Pick a recipe first');
    await page.clock.runFor(150);
    assert.equal(await toast(page), null);
    await bridge.emit(page, 'notice', { not: 'text' });
    assert.equal(await toast(page), null);
  });

  test('"recorded" reaches the parts that follow it', async () => {
    const page = await openFarm();
    await page.evaluate(() => { window.__rec = []; V.on('recorded', (n) => window.__rec.push(n)); });
    await bridge.emit(page, 'recorded', 14);
    assert.deepEqual(await page.evaluate(() => window.__rec), [14]);
  });

  test('one head only, also after the step rows were rebuilt under it', async () => {
    const page = await openFarm();
    await bridge.emit(page, 'phase', f.phase('armed'));
    await page.evaluate(() => V.redraw('centre'));  // a save or a selection redraws the rows
    await bridge.run(page, { event: 'step', index: 3 });
    assert.deepEqual(await headRow(page), [3]);
  });

  test('strange run events are ignored and the next ones still count', async () => {
    const page = await openFarm();
    const junk = [null, 'step', { event: 'step', index: -1 }, { event: 'step', index: 1.5 }, { event: 'step' },
      { event: 'watcher', index: 'x' }, { event: 'var', value: 3 }, { event: 'loop', count: -2 }, { event: 'log', tone: 'bad' },
      { event: 'nonsense' }, { event: 'step', index: 99 }];
    for (const e of junk) await bridge.run(page, e);
    await bridge.run(page, { event: 'step', index: 2 });
    await bridge.run(page, { event: 'loop', count: 3 });
    assert.deepEqual(await headRow(page), [2]);
    assert.deepEqual((await thisRun(page))[0], ['Loops', '3']);
    await healthy(page);
  });
});
