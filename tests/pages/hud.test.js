'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');

const bench = Bench.forFile();

const phase = (name, message = null, auto = false) => ({ phase: name, message, auto });
const snapshotOf = (p) => ({ snapshot: { ok: [{ target: 'Roblox', open: true, focused: true, hands_off: true,
  accessibility: true, input_monitoring: true, screen_recording: true, tap: true }, p] } });

async function hud(opts = {}) {
  const page = await bench.open('hud.html', { table: snapshotOf(opts.start || phase('idle')), ...opts });
  await until(() => bridge.calls(page, 'hud_resize').then((c) => c.length >= 1), 'first width');
  return page;
}

// What the capsule shows: its text, its buttons (label, go style) and the widths sent so far.
const look = (page) => page.evaluate(() => ({
  cls: document.getElementById('pill').className,
  text: document.getElementById('text').textContent,
  textShown: getComputedStyle(document.getElementById('text')).display !== 'none',
  buttons: [...document.querySelectorAll('#buttons button')].map((b) => b.textContent + (b.className === 'go' ? '*' : '')),
  buttonsShown: getComputedStyle(document.getElementById('buttons')).display !== 'none',
  rowWidth: Math.ceil(document.getElementById('row').getBoundingClientRect().width),
  pillWidth: document.getElementById('pill').style.width,
}));
const widths = async (page) => (await bridge.calls(page, 'hud_resize')).map((c) => c.args.width);

describe('HUD page', () => {
  test('loads with the snapshot phase, titled, and drops the still look after the first frame', async () => {
    const page = await hud({ start: phase('armed') });
    assert.equal(await page.title(), 'Vornik controls');
    const l = await look(page);
    assert.equal(l.text, 'Ready to start');
    assert.deepEqual(l.buttons, ['Cancel', 'Start*']);
    assert.match(l.cls, /\bstill\b/);
    assert.deepEqual(await widths(page), [l.rowWidth]);
    await page.clock.runFor(50);
    assert.doesNotMatch((await look(page)).cls, /\bstill\b/);
    await healthy(page);
  });

  test('lays out text and buttons by phase, and each button calls its command', async () => {
    const rows = [
      [phase('armed'), 'Ready to start', ['Cancel', 'Start*'], ['press_stop', 'press_primary']],
      [phase('countdown', 'Starting in 2'), 'Starting in 2', ['Cancel'], ['press_stop']],
      [phase('countdown'), 'Starting', ['Cancel'], ['press_stop']],
      [phase('running'), 'Running', ['Stop'], ['press_stop']],
      [phase('running', 'Watching Coins'), 'Watching Coins', ['Stop'], ['press_stop']],
      [phase('paused', 'Paused by you.', false), 'Paused by you.', ['Stop', 'Resume*'], ['press_stop', 'press_primary']],
      [phase('paused', 'Roblox lost focus. All keys released.', true), 'Roblox lost focus. All keys released.',
        ['Stop', 'Hold'], ['press_stop', 'press_hold']],
      [phase('paused', null, true), 'Paused', ['Stop', 'Hold'], ['press_stop', 'press_hold']],
      [phase('recording'), 'Recording', ['Stop recording*'], ['press_record']],
      [phase('idle', 'Finished.'), '', ['Arm*', 'Record'], ['press_primary', 'press_record']],
      [phase('sleeping', 'what'), '', ['Arm*', 'Record'], ['press_primary', 'press_record']],
    ];
    const page = await hud();
    for (const [payload, text, buttons, commands] of rows) {
      await bridge.emit(page, 'phase', payload);
      const l = await look(page);
      assert.equal(l.text, text, JSON.stringify(payload));
      assert.deepEqual(l.buttons, buttons, JSON.stringify(payload));
      assert.equal(l.textShown, text !== '', 'empty text takes no room');
      assert.ok(!l.buttons.includes('Pause'));
      await bridge.clearCalls(page);
      const n = buttons.length;
      for (let i = 0; i < n; i++) await page.locator('#buttons button').nth(i).click();
      assert.deepEqual((await bridge.calls(page)).filter((c) => c.name !== 'hud_resize').map((c) => c.name), commands);
    }
    await healthy(page);
  });

  test('the capsule carries the phase class, unknown phases look idle', async () => {
    const page = await hud();
    for (const [name, cls] of [['running', 'running'], ['countdown', 'countdown'], ['bogus', 'idle']]) {
      await bridge.emit(page, 'phase', phase(name));
      assert.match((await look(page)).cls, new RegExp('^pill ' + cls + '\\b'));
    }
  });

  test('widths: 40 or 70 collapsed, the row width (+30 hovered) expanded, one request per change', async () => {
    const page = await hud({ storage: { mini: '1' }, start: phase('running') });
    assert.deepEqual(await widths(page), [40]);
    await bridge.emit(page, 'hud-hover', true);
    assert.deepEqual(await widths(page), [40, 70]);
    assert.equal((await look(page)).pillWidth, '70px');
    await page.locator('#fold').click();  // expand
    const row = (await look(page)).rowWidth;
    assert.deepEqual(await widths(page), [40, 70, row + 30]);
    assert.equal(await page.evaluate(() => localStorage.getItem('mini')), '0');
    await bridge.emit(page, 'hud-hover', false);
    assert.deepEqual(await widths(page), [40, 70, row + 30, row]);
    await bridge.emit(page, 'phase', phase('paused', 'Paused by you.'));
    const row2 = (await look(page)).rowWidth;
    assert.ok(row2 > row, 'two buttons and a longer text are wider');
    assert.deepEqual(await widths(page), [40, 70, row + 30, row, row2]);
    await page.locator('#mark').click();  // collapse by the logo
    assert.deepEqual((await widths(page)).slice(5), [40]);
    assert.equal(await page.evaluate(() => localStorage.getItem('mini')), '1');
    assert.match((await look(page)).cls, /\bcollapsed\b/);
    await healthy(page);
  });

  test('a fractional row width is rounded up to the next pixel', async () => {
    const page = await hud({ start: phase('running', 'Watching “Coins”…') });
    const exact = await page.evaluate(() => document.getElementById('row').getBoundingClientRect().width);
    const sent = (await widths(page)).at(-1);
    assert.equal(sent, Math.ceil(exact));
    assert.ok(Number.isInteger(sent));
  });

  test('the fold button shows only while hovered', async () => {
    const page = await hud();
    const fold = () => page.evaluate(() => {
      const s = getComputedStyle(document.getElementById('fold'));
      return s.pointerEvents;
    });
    assert.equal(await fold(), 'none');
    await bridge.emit(page, 'hud-hover', true);
    assert.equal(await fold(), 'auto');
    assert.equal(await page.getAttribute('#fold', 'aria-label'), 'Collapse or expand');
  });

  test('a notice shows for 5000 ms, without buttons, also while collapsed, then the phase returns', async () => {
    const page = await hud({ storage: { mini: '1' } });
    await bridge.emit(page, 'phase', phase('running'));
    await bridge.emit(page, 'run', { event: 'step', index: 3 });
    await bridge.emit(page, 'run', { event: 'notice', message: 'Coins are full' });
    let l = await look(page);
    assert.equal(l.text, 'Coins are full');
    assert.match(l.cls, /\bnotice\b/);
    assert.ok(!l.buttonsShown);
    assert.equal((await widths(page)).at(-1), l.rowWidth, 'collapsed with a notice: the row width');
    await bridge.emit(page, 'hud-hover', true);
    assert.equal((await widths(page)).at(-1), l.rowWidth + 30);
    await page.clock.runFor(4990);
    assert.equal((await look(page)).text, 'Coins are full');
    await page.clock.runFor(20);
    l = await look(page);
    assert.equal(l.text, 'Running');
    assert.doesNotMatch(l.cls, /\bnotice\b/);
    assert.equal((await widths(page)).at(-1), 70, 'collapsed again, hovered');
    await healthy(page);
  });

  test('a phase event ends a notice at once and cancels its timer', async () => {
    const page = await hud();
    await bridge.emit(page, 'phase', phase('running'));
    await bridge.emit(page, 'run', { event: 'notice', message: 'First' });
    await page.clock.runFor(3000);
    await bridge.emit(page, 'phase', phase('paused', 'Paused by you.'));
    assert.equal((await look(page)).text, 'Paused by you.');
    const sent = (await widths(page)).length;
    await bridge.emit(page, 'phase', phase('running'));
    await bridge.emit(page, 'run', { event: 'notice', message: 'Second' });
    await page.clock.runFor(2500);  // the first notice's timer would end here
    assert.equal((await look(page)).text, 'Second');
    await page.clock.runFor(2600);
    assert.equal((await look(page)).text, 'Running');
    assert.equal((await widths(page)).length, sent + 3, 'phase, notice, end of notice');
  });

  test('a notice before any phase event stays until the next phase event', async () => {
    const page = await hud({ start: phase('armed') });
    await bridge.emit(page, 'run', { event: 'notice', message: 'Bring Roblox to the front first' });
    await page.clock.runFor(20000);
    assert.equal((await look(page)).text, 'Bring Roblox to the front first');
    await bridge.emit(page, 'phase', phase('armed'));
    assert.equal((await look(page)).text, 'Ready to start');
  });

  test('the logo strokes follow the phase', async () => {
    const page = await hud();
    const rows = [
      ['idle', 'none', 'none'],
      ['armed', '16px, 84px', 'hud-dash 7s'],
      ['countdown', '16px, 84px', 'hud-dash 3s'],
      ['running', '15px, 18.333px', 'hud-dash 2.8s'],
      ['paused', '15px, 18.333px', 'none'],
      ['recording', '8px, 25.333px', 'hud-dash 4s'],
    ];
    for (const [name, dash, anim] of rows) {
      await bridge.emit(page, 'phase', phase(name));
      const s = await page.evaluate(() => {
        const d = getComputedStyle(document.querySelector('.mark .dash'));
        const b = getComputedStyle(document.querySelector('.mark .base'));
        return { stroke: d.stroke, dash: d.strokeDasharray, offset: d.strokeDashoffset,
                 anim: d.animationName === 'none' ? 'none' : d.animationName + ' ' + d.animationDuration, base: b.stroke };
      });
      if (name === 'idle') { assert.equal(s.stroke, 'none'); assert.equal(s.base, 'rgb(165, 161, 196)'); continue; }
      assert.equal(s.dash, dash, name);
      assert.equal(s.anim, anim, name);
      if (name === 'paused') { assert.equal(s.offset, '60px'); assert.equal(s.stroke, 'rgb(255, 176, 46)'); assert.equal(s.base, 'rgb(110, 79, 28)'); }
      if (name === 'recording') { assert.equal(s.stroke, 'rgb(255, 90, 60)'); assert.equal(s.base, 'rgb(122, 46, 32)'); }
      if (name === 'running') { assert.match(s.stroke, /hud-glow/); assert.match(s.base, /hud-dim/); }
    }
  });

  test('the capsule follows the spring curve, and not while still', async () => {
    const page = await hud();
    await page.clock.runFor(50);
    const t = await page.evaluate(() => getComputedStyle(document.getElementById('pill')).transition);
    assert.match(t, /width 0\.46s linear\(0( 0%)?, 0\.082( 6\.25%)?, 0\.275/);
    assert.match(t, /0\.998( 93\.75%)?, 1( 100%)?\)/);
    await bridge.emit(page, 'hud-hover', true);
    const still = await page.evaluate(() => {
      const p = document.getElementById('pill');
      p.classList.add('still');
      return getComputedStyle(p).transitionDuration;
    });
    assert.equal(still, '0s');
  });

  test('reduced motion: the dash stands and changes are a 0.15 s fade', async () => {
    const page = await hud({ reducedMotion: 'reduce', start: phase('running') });
    await page.clock.runFor(50);
    const s = await page.evaluate(() => ({
      anim: getComputedStyle(document.querySelector('.mark .dash')).animationName,
      pill: getComputedStyle(document.getElementById('pill')).transition,
      rest: getComputedStyle(document.getElementById('rest')).transition,
    }));
    assert.equal(s.anim, 'none');
    assert.equal(s.pill, 'opacity 0.15s linear');
    assert.equal(s.rest, 'opacity 0.15s linear');
  });

  test('local storage: only "1" starts collapsed; an unreadable storage is ignored', async () => {
    for (const [stored, collapsed] of [['1', true], ['0', false], ['yes', false]]) {
      const page = await hud({ storage: { mini: stored } });
      assert.equal(/\bcollapsed\b/.test((await look(page)).cls), collapsed, stored);
      await page.context().close();
    }
    const page = await bench.open('hud.html', {
      table: snapshotOf(phase('running')),
      before: () => {
        Storage.prototype.getItem = () => { throw new Error('denied'); };
        Storage.prototype.setItem = () => { throw new Error('denied'); };
      },
    });
    await until(() => bridge.calls(page, 'hud_resize').then((c) => c.length >= 1), 'first width');
    assert.doesNotMatch((await look(page)).cls, /\bcollapsed\b/);
    await page.locator('#mark').click();
    assert.match((await look(page)).cls, /\bcollapsed\b/, 'folds even when it cannot be stored');
    assert.equal((await widths(page)).at(-1), 40);
    await healthy(page);
  });

  test('bad input from the native side never breaks the page', async () => {
    const page = await bench.open('hud.html', { table: { snapshot: { err: 'no state' } } });
    await page.clock.runFor(50);
    assert.deepEqual((await look(page)).buttons, [], 'only the logo until a phase arrives');
    for (const p of [null, 'running', 7, [], { phase: 5 }, { phase: 'paused', message: 12, auto: 'yes' }]) {
      await bridge.emit(page, 'phase', p);
    }
    assert.deepEqual((await look(page)).buttons, ['Stop', 'Resume*'], 'a paused phase with junk fields');
    assert.equal((await look(page)).text, 'Paused');
    for (const e of [null, 'notice', { event: 'notice' }, { event: 'notice', message: 3 }, { event: 'log', line: 'x' }]) {
      await bridge.emit(page, 'run', e);
    }
    assert.equal((await look(page)).text, 'Paused');
    await bridge.emit(page, 'hud-hover', 'yes');
    assert.doesNotMatch((await look(page)).cls, /\bhover\b/);
    await bridge.set(page, { press_stop: { err: 'nope' } });
    await page.locator('#buttons button').first().click();
    await healthy(page);
  });
});
