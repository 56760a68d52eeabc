'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { Bench, bridge, until, healthy } = require('./harness');
const { openMain, toast, f } = require('./main_support');
const { recipe, box } = require('./editor_support');

const bench = Bench.forFile();

// The farm recipe open; a test button put into a container of its own, as the inspector does.
async function withButton(page, kind, ctxExpr) {
  // An expression of the bench, not a script of the page: the content policy allows no eval there.
  await page.evaluate(`(() => {
    const box = document.createElement('div');
    box.id = 'tb';
    document.body.append(box);
    const r = V.state.recipe;
    V.testButtons[${JSON.stringify(kind)}](box, ${ctxExpr});
  })()`);
}
// Presses the button and gives the first line shown and the final one, with its tone.
async function press(page, name) {
  await bridge.set(page, { [name]: { hold: true } });
  await page.click('#tb button');
  const waiting = await page.evaluate(() => document.querySelector('#tb .test-line').textContent);
  return waiting;
}
const line = (page) => page.evaluate(() => {
  const l = document.querySelector('#tb .test-line');
  return [l.textContent, l.classList.contains('yes') ? 'yes' : l.classList.contains('no') ? 'no' : ''];
});
async function answered(page, name, answer) {
  await until(async () => (await bridge.pending(page, name)) === 1, name + ' asked');
  await bridge.release(page, name, answer);
  await until(async () => !(await line(page))[0].endsWith('…'), 'the answer');
  return line(page);
}

const openFarm = (extra = {}) => openMain(bench, { table: f.mainTable({ recipes: [f.farm()], extra }) });

describe('test buttons', () => {
  test('the inspector offers each test where it belongs, and they answer there', async () => {
    const fail = { retries: 0, then: { type: 'next' } };
    const image = { type: 'not', cond: { type: 'image', region: 'Coins', thumb: '', tolerance: 5 } };
    const watcher = { cond: { type: 'text_contains', region: 'Coins', text: 'x' }, then: { type: 'next' }, every_ms: 1000, cooldown_ms: 0 };
    const r = recipe('Tests', [
      { kind: 'label', name: 'Start' },
      { kind: 'click_text', region: 'Coins', text: 'Go', button: 'left', count: 1, timeout_ms: 1000, on_fail: fail },
      { kind: 'read', region: 'Coins', into: 'c', on_fail: fail },
      { kind: 'switch', region: 'Coins', cases: [], otherwise: { type: 'next' } },
      { kind: 'notify', message: 'hi' },
      { kind: 'wait_until', cond: { type: 'color', region: 'Coins', rgb: [0, 0, 0], tolerance: 10 }, timeout_ms: 1000, every_ms: 500, on_fail: fail },
      { kind: 'if', cond: image, then: { type: 'next' }, otherwise: { type: 'next' }, on_fail: fail },
      { kind: 'wait', ms: 100 },
    ], { regions: [box('Coins')], watchers: [watcher] });
    const page = await openMain(bench, { table: f.mainTable({ recipes: [r], extra: {
      check_cond: { ok: true }, find_text: { ok: [0.5, 0.25] }, read_box: { ok: f.readingOf('Coins 7', { number: 7 }) },
      test_notification: { ok: null }, color_box: { ok: [1, 2, 3] }, thumb_box: { ok: 'ffd8' } } }) });
    const buttons = () => page.locator('#inspector [data-test]').allTextContents();
    const want = [[], ['Find it now'], ['Test this read'], ['Test this read'], ['Send test notification'],
      ['Take color from the game', 'Test this check'], ['Save picture from the game', 'Test this check'], []];
    for (const [i, names] of want.entries()) {
      await page.locator(`#thread [data-index="${i}"]`).click();
      assert.deepEqual(await buttons(), names, 'step ' + i);
    }
    await page.locator('[data-watcher="0"]').click();
    assert.deepEqual(await buttons(), ['Test this check'], 'the watcher');

    // Each answers on its own line in the inspector, about the selected step's own values.
    const answer = async (kind) => {
      await page.click(`#inspector [data-test="${kind}"]`);
      const l = page.locator(`#inspector [data-test="${kind}"] + .test-line`);
      await until(async () => /yes|no/.test(await l.getAttribute('class')), kind + ' answered');
      return l.textContent();
    };
    assert.equal(await answer('check'), 'Yes, true right now.');
    assert.deepEqual((await bridge.calls(page, 'check_cond')).at(-1).args.cond, watcher.cond);
    const rows = [[1, 'find', 'Found. It would click at 50.0%, 25.0%, marked on the preview.'],
      [2, 'read', 'Read “Coins 7”, number 7, 93% sure.'], [4, 'notify', 'Sent.'], [6, 'check', 'Yes, true right now.']];
    for (const [i, kind, line] of rows) {
      await page.locator(`#thread [data-index="${i}"]`).click();
      assert.equal(await answer(kind), line, kind);
    }
    assert.deepEqual((await bridge.calls(page, 'check_cond')).at(-1).args.cond, image, 'the whole condition, negation too');
    assert.deepEqual((await bridge.calls(page, 'test_notification')).at(-1).args, { message: 'hi' });

    // The two that take from the game change the condition and the inspector shows the change.
    await page.click('#inspector [data-test="thumb"]');
    await until(() => page.evaluate(() => V.state.recipe.steps[6].cond.cond.thumb === 'ffd8'), 'the picture kept');
    await until(async () => (await buttons())[0] === 'Replace picture from the game', 'the button renamed');
    await page.locator('#thread [data-index="5"]').click();
    await page.click('#inspector [data-test="color"]');
    await until(() => page.evaluate(() => V.state.recipe.steps[5].cond.rgb.join() === '1,2,3'), 'the colour kept');
    await until(() => page.evaluate(() => document.querySelector('#inspector input[type=color]').value === '#010203'), 'the colour shown');
    assert.deepEqual((await bridge.calls(page, 'color_box')).at(-1).args, { rect: { x: 0.1, y: 0.1, w: 0.2, h: 0.1 } });
    await healthy(page);
  });

  test('"Test this check": every answer, the note on saved values at any depth, the target\'s name, failures as they come', async () => {
    const page = await openFarm();
    const plain = "r.steps[5].cond";
    const withVar = "({ type: 'not', cond: { type: 'var', name: 'coins', cmp: 'ge', value: 3 } })";
    const cases = [
      [plain, { ok: true }, ['Yes, true right now.', 'yes']],
      [plain, { ok: false }, ['No, not true right now.', 'no']],
      [plain, { ok: null }, ['Couldn’t tell. Check the box and that Roblox is on screen.', 'no']],
      [plain, { err: 'No window of Roblox is open' }, ['No window of Roblox is open', 'no']],
      [withVar, { ok: true }, ['Yes, true right now. Saved values are 0 outside a run.', 'yes']],
      [withVar, { ok: false }, ['No, not true right now. Saved values are 0 outside a run.', 'no']],
    ];
    for (const [ctx, answer, want] of cases) {
      await page.evaluate(() => document.getElementById('tb') && document.getElementById('tb').remove());
      await withButton(page, 'check', '({ cond: ' + ctx + ' })');
      assert.equal(await page.locator('#tb button').textContent(), 'Test this check');
      assert.equal(await press(page, 'check_cond'), 'Checking…');
      assert.deepEqual(await answered(page, 'check_cond', answer), want, ctx + ' ' + JSON.stringify(answer));
    }
    const sent = (await bridge.calls(page, 'check_cond')).at(0).args;
    assert.equal(sent.recipe.name, 'Coin farm');
    assert.deepEqual(sent.cond, f.farm().steps[5].cond);
    // The target's name follows the open recipe.
    await page.evaluate(() => { V.state.recipe.target = 'Sober'; document.getElementById('tb').remove(); });
    await withButton(page, 'check', '({ cond: ' + plain + ' })');
    await press(page, 'check_cond');
    assert.deepEqual(await answered(page, 'check_cond', { ok: null }),
      ['Couldn’t tell. Check the box and that Sober is on screen.', 'no']);
    await healthy(page);
  });

  test('"Find it now": no box, no words, found and marked, not there, a failure; the frame is shown first', async () => {
    const page = await openFarm();
    const step = (region, text) => `({ step: { kind: 'click_text', region: '${region}', text: '${text}', button: 'left', count: 1,
      timeout_ms: 5000, on_fail: { retries: 0, then: { type: 'next' } } } })`;
    const at = async (ctx) => {
      await page.evaluate(() => document.getElementById('tb') && document.getElementById('tb').remove());
      await withButton(page, 'find', ctx);
      assert.equal(await page.locator('#tb button').textContent(), 'Find it now');
    };
    for (const [ctx, want] of [[step('Gone', 'Play'), 'Pick a box first'], [step('', 'Play'), 'Pick a box first'],
                               [step('Play button', '  '), 'Type the words first']]) {
      await at(ctx);
      await page.click('#tb button');
      assert.deepEqual(await line(page), [want, 'no']);
    }
    assert.equal((await bridge.calls(page, 'frame')).length, 0);

    await at(step('Play button', 'PLAY'));
    assert.equal(await press(page, 'find_text'), 'Looking…');
    await until(async () => (await bridge.pending(page, 'find_text')) === 1, 'the search');
    assert.ok(await page.evaluate(() => V.state.frame !== null && !document.querySelector('.pic.small .frame').hidden), 'the frame shows');
    assert.deepEqual((await bridge.calls(page, 'find_text'))[0].args,
      { rect: { x: 0.36, y: 0.47, w: 0.26, h: 0.12 }, text: 'PLAY' });
    assert.deepEqual(await answered(page, 'find_text', { ok: [0.49, 0.5234] }),
      ['Found. It would click at 49.0%, 52.3%, marked on the preview.', 'yes']);
    const spot = await page.evaluate(() => {
      const s = document.querySelector('.pic.small .spot');
      return s && [s.style.left, s.style.top];
    });
    assert.ok(spot && spot[0].startsWith('49') && spot[1].startsWith('52.3'), 'the point is drawn: ' + spot);

    await page.click('#tb button');
    assert.deepEqual(await answered(page, 'find_text', { ok: null }), ['“PLAY” isn’t in that box right now.', 'no']);
    await page.click('#tb button');
    assert.deepEqual(await answered(page, 'find_text', { err: 'Text recognition failed: no language data' }),
      ['Text recognition failed: no language data', 'no']);
    await bridge.set(page, { frame: { err: 'Roblox has no window on screen' } });
    await page.click('#tb button');
    await until(async () => (await line(page))[0] === 'Roblox has no window on screen', 'the frame failure');
    assert.deepEqual(await line(page), ['Roblox has no window on screen', 'no']);
    await healthy(page);
  });

  test('"Test this read": no box, nothing read, a number with grouping, not a number, a failure', async () => {
    const page = await openFarm();
    await withButton(page, 'read', "({ step: { kind: 'read', region: 'Nope', into: 'v' } })");
    await page.click('#tb button');
    assert.deepEqual(await line(page), ['Pick a box first', 'no']);
    await page.evaluate(() => document.getElementById('tb').remove());
    await withButton(page, 'read', '({ step: r.steps[4] })');
    assert.equal(await page.locator('#tb button').textContent(), 'Test this read');
    const cases = [
      [{ ok: f.readingOf('') }, ['Vision found no text in this box.', 'no']],
      [{ ok: f.readingOf('Coins 1,250,000', { confidence: 0.876, number: 1250000 }) },
        ['Read “Coins 1,250,000”, number 1,250,000, 88% sure.', 'yes']],
      [{ ok: f.readingOf('-3.5', { confidence: 0.5, number: -3.5 }) }, ['Read “-3.5”, number -3.5, 50% sure.', 'yes']],
      [{ ok: f.readingOf('PLAY', { confidence: 0.994 }) }, ['Read “PLAY”, not a number, 99% sure.', 'yes']],
      [{ err: 'Roblox has no window on screen' }, ['Roblox has no window on screen', 'no']],
    ];
    for (const [answer, want] of cases) {
      assert.equal(await press(page, 'read_box'), 'Reading…');
      assert.deepEqual(await answered(page, 'read_box', answer), want);
    }
    assert.deepEqual((await bridge.calls(page, 'read_box'))[0].args, { rect: { x: 0.025, y: 0.05, w: 0.32, h: 0.12 } });
  });

  test('"Send test notification": the message or the default, "Sent.", a failure', async () => {
    const page = await openFarm();
    const cases = [
      ['Coins are full', { ok: null }, ['Sent.', 'yes'], 'Coins are full'],
      ['', { ok: null }, ['Sent.', 'yes'], 'Test from Vornik'],
      ['x', { err: 'Notifications are turned off' }, ['Notifications are turned off', 'no'], 'x'],
    ];
    for (const [message, answer, want, sent] of cases) {
      await page.evaluate(() => document.getElementById('tb') && document.getElementById('tb').remove());
      await withButton(page, 'notify', `({ step: { kind: 'notify', message: ${JSON.stringify(message)} } })`);
      assert.equal(await page.locator('#tb button').textContent(), 'Send test notification');
      assert.equal(await press(page, 'test_notification'), 'Sending…');
      assert.deepEqual(await answered(page, 'test_notification', answer), want);
      assert.deepEqual((await bridge.calls(page, 'test_notification')).at(-1).args, { message: sent });
    }
  });

  test('"Take color from the game": no box in the toast, the colour into the condition as a change, a failure in the toast', async () => {
    const page = await openFarm({ color_box: { ok: [12, 200, 7] } });
    await page.evaluate(() => V.state.recipe.watchers.push({ cond: { type: 'color', region: 'Coins', rgb: [255, 0, 0], tolerance: 24 },
      then: { type: 'next' }, every_ms: 1000, cooldown_ms: 0 }));
    await withButton(page, 'color', "({ cond: { type: 'color', region: '', rgb: [1, 2, 3], tolerance: 24 } })");
    assert.equal(await page.locator('#tb button').textContent(), 'Take color from the game');
    await page.click('#tb button');
    assert.equal(await toast(page), 'Pick a box first');
    await page.evaluate(() => document.getElementById('tb').remove());
    await withButton(page, 'color', '({ cond: r.watchers[1].cond })');
    await page.click('#tb button');
    await until(() => page.evaluate(() => V.state.recipe.watchers[1].cond.rgb[0] === 12), 'the colour');
    assert.deepEqual(await page.evaluate(() => V.state.recipe.watchers[1].cond), { type: 'color', region: 'Coins', rgb: [12, 200, 7], tolerance: 24 });
    assert.deepEqual((await bridge.calls(page, 'color_box'))[0].args, { rect: { x: 0.025, y: 0.05, w: 0.32, h: 0.12 } });
    await page.clock.runFor(300);
    await until(async () => (await bridge.calls(page, 'recipe_save')).length === 1, 'the save');
    assert.deepEqual((await bridge.calls(page, 'recipe_save'))[0].args.recipe.watchers[1].cond.rgb, [12, 200, 7]);
    await bridge.set(page, { color_box: { err: 'Roblox has no window on screen' } });
    await page.click('#tb button');
    await until(async () => (await toast(page)) === 'Roblox has no window on screen', 'the failure');
    assert.equal(await page.evaluate(() => document.querySelector('#tb .test-line').textContent), '');
  });

  test('"Save picture from the game": its two names, no box, "Picture saved" and the change, a failure', async () => {
    const page = await openFarm({ thumb_box: { ok: 'a0b1c2' } });
    await page.evaluate(() => V.state.recipe.steps.push({ kind: 'wait_until', cond: { type: 'image', region: 'Coins', thumb: '', tolerance: 24 },
      timeout_ms: 1000, every_ms: 500, on_fail: { retries: 0, then: { type: 'next' } } }));
    await withButton(page, 'thumb', "({ cond: { type: 'image', region: 'Nope', thumb: 'ff', tolerance: 24 } })");
    assert.equal(await page.locator('#tb button').textContent(), 'Replace picture from the game');
    await page.click('#tb button');
    assert.equal(await toast(page), 'Pick a box first');
    await page.evaluate(() => document.getElementById('tb').remove());
    await withButton(page, 'thumb', '({ cond: r.steps[7].cond })');
    assert.equal(await page.locator('#tb button').textContent(), 'Save picture from the game');
    await page.click('#tb button');
    await until(async () => (await toast(page)) === 'Picture saved', 'the toast');
    assert.equal(await page.evaluate(() => V.state.recipe.steps[7].cond.thumb), 'a0b1c2');
    assert.equal(await page.evaluate(() => V.state.history.length), 1, 'counted as a change');
    await bridge.set(page, { thumb_box: { err: 'The box is outside the window' } });
    await page.click('#tb button');
    await until(async () => (await toast(page)) === 'The box is outside the window', 'the failure');
    assert.equal(await page.evaluate(() => V.state.recipe.steps[7].cond.thumb), 'a0b1c2');
    await healthy(page);
  });
});
