'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');
const { openMain, toast, drag, press, dragHandle, boxes, near, f } = require('./main_support');

const bench = Bench.forFile();

const openFarm = (extra = {}) => openMain(bench, { table: f.mainTable({ recipes: [f.farm()], extra }) });
const grab = async (page) => {
  await page.click('#grab');
  await until(() => page.evaluate(() => !document.querySelector('.pic.small .frame').hidden), 'the frame');
};
const placeholder = (page) => page.locator('.pic.small .pic-text').textContent();
const saves = (page) => bridge.calls(page, 'recipe_save');

describe('picture and boxes', () => {
  test('grab frame: the picture, its aspect ratio, and a failure shown in its place', async () => {
    const page = await openFarm({ frame: { err: 'The game window isn’t on screen' } });
    assert.equal(await placeholder(page),
      'Press Grab to freeze the game, then drag a box over anything you want Vornik to read.');
    await page.click('#grab');
    await until(async () => (await placeholder(page)) === 'The game window isn’t on screen', 'the failure text');
    await bridge.set(page, { frame: { ok: { jpeg: f.frameJpeg, width: 800, height: 450 } } });
    await grab(page);
    const b = await page.locator('.pic.small').boundingBox();
    assert.ok(near(b.width / b.height, 800 / 450, 0.02), 'aspect ratio of the frame');
    assert.equal(await page.locator('.pic.small .box').count(), 2);
    assert.deepEqual(await page.locator('.pic.small .box-name').allTextContents(), ['Coins', 'Play button']);
    await bridge.set(page, { frame: { err: 'Capture failed' } });
    await page.click('#grab');
    await until(async () => (await placeholder(page)) === 'Capture failed', 'a failure clears the frame');
    assert.equal(await page.evaluate(() => V.state.frame), null);
    await bridge.set(page, { frame: { ok: { jpeg: 5 } } });
    await page.click('#grab');
    await healthy(page);
  });

  test('drawing needs a frame; a drawn box bigger than 0.01 is added as the next free "Box {n}"', async () => {
    const page = await openFarm();
    await drag(page, [0.1, 0.6], [0.4, 0.9]);
    assert.equal((await boxes(page)).length, 2, 'no frame, no box');
    await grab(page);
    await page.evaluate(() => { V.state.recipe.regions[1].name = 'Box 3'; });  // taken: the next is Box 4
    await drag(page, [0.1, 0.6], [0.4, 0.9]);
    let bs = await boxes(page);
    assert.equal(bs.length, 3);
    const b = bs[2];
    assert.equal(b.name, 'Box 4');
    assert.ok(near(b.x, 0.1) && near(b.y, 0.6) && near(b.w, 0.3) && near(b.h, 0.3), JSON.stringify(b));
    assert.deepEqual(await page.evaluate(() => V.state.selection), { kind: 'box', index: 2 });
    // Drawn right to left and bottom to top gives the same kind of box.
    await drag(page, [0.9, 0.9], [0.7, 0.75]);
    bs = await boxes(page);
    assert.equal(bs[3].name, 'Box 5');
    assert.ok(near(bs[3].x, 0.7) && near(bs[3].y, 0.75));
    // Too thin in either direction: nothing.
    const w = (await page.locator('.pic.small .layer').boundingBox()).width;
    const thin = 3 / w;  // three pixels: below 0.01 of this picture
    await drag(page, [0.5, 0.2], [0.5 + thin, 0.5]);
    await drag(page, [0.2, 0.3], [0.6, 0.3]);
    assert.equal((await boxes(page)).length, 4);
    await page.clock.runFor(300);
    const saved = await saves(page);
    assert.equal(saved.length, 1, 'one save after the changes settle');
    assert.deepEqual(saved[0].args.recipe.regions.map((r) => r.name), ['Coins', 'Box 3', 'Box 4', 'Box 5']);
    assert.equal(saved[0].args.previous, 'Coin farm');
    await healthy(page);
  });

  test('a box moved past the edges stays inside the picture', async () => {
    const page = await openFarm();
    await grab(page);
    const rows = [
      // from inside the Coins box (0.025, 0.05, 0.32 × 0.12) towards each corner and beyond
      [[0.1, 0.1], [-0.5, -0.5], { x: 0, y: 0 }],
      [[0.1, 0.1], [1.5, 1.5], { x: 1 - 0.32, y: 1 - 0.12 }],
    ];
    for (const [from, to, want] of rows) {
      const b0 = (await boxes(page))[0];
      const grabAt = [b0.x + 0.05, b0.y + 0.05];
      const lb = await page.locator('.pic.small .layer').boundingBox();
      await page.mouse.move(lb.x + grabAt[0] * lb.width, lb.y + grabAt[1] * lb.height);
      await page.mouse.down();
      await page.mouse.move(lb.x + to[0] * lb.width, lb.y + to[1] * lb.height, { steps: 6 });
      await page.mouse.up();
      const b = (await boxes(page))[0];
      assert.ok(near(b.x, want.x, 1e-9) && near(b.y, want.y, 1e-9), JSON.stringify(b));
      assert.ok(near(b.w, 0.32, 1e-9) && near(b.h, 0.12, 1e-9), 'moving keeps the size');
    }
    assert.deepEqual(await page.evaluate(() => V.state.selection), { kind: 'box', index: 0 });
    await healthy(page);
  });

  test('handles resize within the picture and never below 0.01', async () => {
    const page = await openFarm();
    await grab(page);
    await press(page, [0.45, 0.52]);  // selects Play button (0.36, 0.47, 0.26 × 0.12)
    assert.equal(await page.locator('.pic.small .box.sel .handle').count(), 4);
    const b = () => boxes(page).then((bs) => bs[1]);
    // east and south past the edge: up to 1 - x and 1 - y
    await dragHandle(page, 'se', [1.4, 1.4]);
    let r = await b();
    assert.ok(near(r.x, 0.36, 1e-9) && near(r.y, 0.47, 1e-9));
    assert.ok(near(r.w, 0.64, 1e-9) && near(r.h, 0.53, 1e-9), JSON.stringify(r));
    // north-west to the far corner: the whole picture
    await dragHandle(page, 'nw', [-0.3, -0.3]);
    r = await b();
    assert.deepEqual([r.x, r.y], [0, 0]);
    assert.ok(near(r.w, 1, 1e-9) && near(r.h, 1, 1e-9));
    // west and north past the opposite edge: that edge stays, 0.01 is left
    await dragHandle(page, 'nw', [1.2, 1.2]);
    r = await b();
    assert.ok(near(r.x + r.w, 1, 1e-9) && near(r.y + r.h, 1, 1e-9), 'right and bottom edges kept');
    assert.ok(near(r.w, 0.01, 1e-9) && near(r.h, 0.01, 1e-9), JSON.stringify(r));
    // east below its left edge: 0.01 wide; north-east combines both rules
    await page.evaluate(() => { Object.assign(V.state.recipe.regions[1], { x: 0.2, y: 0.2, w: 0.5, h: 0.5 }); V.redraw('boxes'); });
    await dragHandle(page, 'ne', [-0.2, 0.5]);
    r = await b();
    assert.ok(near(r.x, 0.2, 1e-9) && near(r.w, 0.01, 1e-9), 'east keeps at least 0.01: ' + JSON.stringify(r));
    assert.ok(near(r.y, 0.5) && near(r.y + r.h, 0.7, 1e-9), 'north moved, bottom kept');
    await page.clock.runFor(300);
    assert.equal((await saves(page)).length, 1);
    await healthy(page);
  });

  test('pick mode sets the target point, rounded to 0.001, and ends the overlay', async () => {
    const page = await openFarm();
    await page.evaluate(() => V.startPick(['steps', 1, 'target']));
    await until(() => page.evaluate(() => !document.getElementById('overlay').hidden), 'the overlay');
    assert.equal(await page.locator('#overlay .help').textContent(), 'Click the spot on the game. Esc cancels.');
    await page.click('#overlay .btn.live');
    await press(page, [0.123456, 0.876543], { big: true });  // also on no box
    const target = await page.evaluate(() => V.state.recipe.steps[1].target);
    assert.equal(Math.round(target.x * 1000), target.x * 1000);
    assert.ok(near(target.x, 0.123, 0.002) && near(target.y, 0.877, 0.002), JSON.stringify(target));
    assert.deepEqual(await page.evaluate(() => [V.state.pick, V.state.big, V.state.live]), [null, false, false]);
    assert.equal((await boxes(page)).length, 2, 'no box drawn');
    // Escape leaves pick mode and the overlay without changing anything.
    await page.evaluate(() => V.startPick(['steps', 1, 'target']));
    await until(() => page.evaluate(() => V.state.big), 'the overlay again');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [V.state.pick, V.state.big]), [null, false]);
    await healthy(page);
  });

  test('the overlay: Bigger grabs first, Live swaps the picture every 1200 ms, Escape closes', async () => {
    const page = await openFarm();
    await page.click('#bigger');
    await until(() => page.evaluate(() => V.state.big), 'the overlay');
    assert.equal((await bridge.calls(page, 'frame')).length, 1, 'grabbed because there was no frame');
    assert.equal(await page.locator('#overlay .help').textContent(),
      'Drag to draw a box. Drag a box to move it, or its corners to resize.');
    const size = await page.locator('#overlay .pic.big').boundingBox();
    // As large as fits: the window's height less 96, or its width when that is the tighter.
    const want = Math.min(900 - 96, (1320 - 32) * 450 / 800);
    assert.ok(near(size.height, want, 1) && near(size.width / size.height, 800 / 450, 0.01), JSON.stringify(size));
    await page.click('#overlay .btn.live');
    await bridge.set(page, { frame: { ok: { jpeg: f.cropJpeg, width: 800, height: 450 } } });
    await page.clock.runFor(1199);
    assert.equal((await bridge.calls(page, 'frame')).length, 1);
    await page.clock.runFor(2);
    assert.equal((await bridge.calls(page, 'frame')).length, 2);
    await until(() => page.evaluate((c) => document.querySelector('#overlay .frame').src.endsWith(c.slice(-20)), f.cropJpeg), 'the live picture');
    await bridge.set(page, { frame: { err: 'Capture failed' } });
    await page.clock.runFor(1200);
    assert.equal(await page.evaluate(() => V.state.frameError), null, 'live failures are ignored');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#overlay').isHidden(), true);
    await page.clock.runFor(5000);
    assert.equal((await bridge.calls(page, 'frame')).length, 3, 'closing ends live view');
    await healthy(page);
  });

  test('the overlay\'s bar for a selected box: rename, read, delete', async () => {
    const page = await openFarm();
    await grab(page);
    await page.click('#bigger');
    await press(page, [0.1, 0.1], { big: true });
    const name = page.locator('#overlay .box-name-field');
    assert.equal(await name.inputValue(), 'Coins');
    await name.fill('Play button');
    await name.press('Enter');
    assert.equal(await toast(page), 'That name is already used');
    assert.equal(await name.inputValue(), 'Coins');
    await name.fill('  Gold  ');
    await name.press('Tab');
    const r = await page.evaluate(() => V.state.recipe);
    assert.equal(r.regions[0].name, 'Gold');
    assert.equal(r.steps[4].region, 'Gold');
    assert.equal(r.steps[5].cond.cond.region, 'Gold', 'inside a not condition too');
    assert.equal(r.steps[1].target.name, 'Play button', 'other boxes untouched');
    await page.click('#overlay .btn.danger');  // Gold is used twice: confirmation
    assert.equal(await page.locator('#sheet h2').textContent(), 'Delete “Gold”?');
    assert.equal(await page.locator('#sheet p').textContent(), '2 steps or watchers use this box and will need another one.');
    await page.click('#sheet .btn.go');
    assert.deepEqual((await boxes(page)).map((b) => b.name), ['Play button']);
    await healthy(page);
  });
});

describe('reading a box', () => {
  test('a read with text: the crop, the text, sureness, the number and word outlines', async () => {
    const words = [{ text: 'Coins', confidence: 0.97, rect: { x: 0.05, y: 0.2, w: 0.4, h: 0.6 } },
                   { text: '1,250', confidence: 0.91, rect: { x: 0.55, y: 0.2, w: 0.4, h: 0.6 } }];
    const page = await openFarm({ read_box: { hold: true } });
    await grab(page);
    assert.equal(await page.locator('.read-bar').isHidden(), true, 'no read buttons without a box');
    await press(page, [0.1, 0.1]);
    await page.click('.read-bar .read-once');
    assert.equal(await page.locator('.read-bar .read-once').textContent(), 'Reading…');
    await page.click('.read-bar .read-once');  // a second press while reading does nothing
    assert.equal(await bridge.pending(page, 'read_box'), 1);
    const call = (await bridge.calls(page, 'read_box'))[0];
    assert.deepEqual(call.args, { rect: { x: 0.025, y: 0.05, w: 0.32, h: 0.12 } });
    await bridge.release(page, 'read_box', { ok: f.readingOf('Coins 1,250', { confidence: 0.914, number: 1250, words }) });
    await until(async () => (await page.locator('.read-bar .read-once').textContent()) === 'Read this box', 'the read');
    const shown = await page.locator('#reading').evaluate((el) => [...el.children].map((c) => c.tagName === 'IMG' ? 'IMG' : c.textContent));
    assert.deepEqual(shown, ['What Vornik saw', 'IMG', 'What it read', 'Coins 1,250', '91% sureAs a number: 1,250']);
    assert.equal(await page.locator('.pic.small .box.sel .word').count(), 2);
    await press(page, [0.45, 0.52]);
    assert.equal(await page.locator('.pic.small .word').count(), 0, 'outlines only inside the box they belong to');
    await healthy(page);
  });

  test('a read without text, a text that is no number, and a failure', async () => {
    const page = await openFarm({ read_box: { ok: f.readingOf('', { confidence: 0, number: null }) } });
    await grab(page);
    await press(page, [0.1, 0.1]);
    const reading = () => page.locator('#reading').evaluate((el) => [...el.children].map((c) => c.tagName === 'IMG' ? 'IMG' : c.textContent));
    await page.click('.read-bar .read-once');
    await until(async () => (await reading()).length === 5, 'the empty read');
    assert.deepEqual(await reading(), ['What Vornik saw', 'IMG', 'What it read', 'Nothing',
      'Vision found no text here. Try a tighter box around the text.']);
    await bridge.set(page, { read_box: { ok: f.readingOf('PLAY NOW', { confidence: 0.875 }) } });
    await page.click('.read-bar .read-once');
    await until(async () => (await reading())[3] === 'PLAY NOW', 'the second read');
    assert.equal((await reading())[4], '88% sureNot a number');
    await bridge.set(page, { read_box: { err: 'Screen Recording isn’t allowed yet' } });
    await page.click('.read-bar .read-once');
    await until(async () => (await reading())[0] === 'Screen Recording isn’t allowed yet', 'the failure');
    await bridge.set(page, { read_box: { ok: 'junk' } });
    await page.click('.read-bar .read-once');
    await until(async () => (await page.locator('.read-bar .read-once').textContent()) === 'Read this box', 'the junk reply');
    assert.equal((await reading())[0], 'Screen Recording isn’t allowed yet', 'a reply that is no reading changes nothing');
    await healthy(page);
  });

  test('Read live lights every Read live button and reads every 1200 ms while a box is selected', async () => {
    const page = await openFarm({ read_box: { ok: f.readingOf('Coins 1,250', { number: 1250 }) } });
    await grab(page);
    await press(page, [0.1, 0.1]);
    await page.click('.read-bar .read-live');
    await until(async () => (await bridge.calls(page, 'read_box')).length === 1, 'the first live read');
    await page.click('#bigger');
    const lit = await page.evaluate(() => [...document.querySelectorAll('.read-live')].map((b) => b.classList.contains('lit')));
    assert.deepEqual(lit, [true, true]);
    await page.click('#overlay .btn:text-is("Close")');
    for (let n = 2; n <= 4; n++) {
      await page.clock.runFor(1200);
      await until(async () => (await bridge.calls(page, 'read_box')).length === n, 'live read ' + n);
    }
    await page.evaluate(() => V.select({ kind: 'step', index: 0 }));
    await page.clock.runFor(3600);
    assert.equal((await bridge.calls(page, 'read_box')).length, 4, 'no box selected: no reads');
    await page.evaluate(() => V.selectBox(0));
    await page.click('.read-bar .read-live');  // off
    await page.clock.runFor(3600);
    assert.equal((await bridge.calls(page, 'read_box')).length, 4);
    await healthy(page);
  });

  test('a read in another picture size redraws the picture at that size', async () => {
    const page = await openFarm({ read_box: { ok: { ...f.readingOf('x'), width: 400, height: 400 } } });
    await grab(page);
    await press(page, [0.1, 0.1]);
    await page.click('.read-bar .read-once');
    await until(async () => {
      const b = await page.locator('.pic.small').boundingBox();
      return Math.abs(b.width - b.height) < 2;
    }, 'a square picture');
  });
});
