'use strict';
// Screenshots of every sheet at the usual and the smallest window, with the checks a look at them
// makes: the card fits the window and its buttons can be reached.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Bench, bridge, until, healthy, shotsDir } = require('./harness');
const { openMain, f } = require('./main_support');
const { recording, busy } = require('./sheets_support');

const dir = shotsDir();
const bench = Bench.forFile();

const sizes = [{ width: 1320, height: 900 }, { width: 980, height: 640 }];
const ai = { settings: { provider: 'openrouter', openrouter_model: '', opencode_model: '' }, has_key: false, opencode: true };

const sheets = {
  permissions: async (page) => bridge.emit(page, 'guard', f.guard({ accessibility: false, input_monitoring: false })),
  confirm: async (page) => {
    await bridge.set(page, { import_pick: { ok: { other_app: 'Terminal', recipe: busy() } } });
    await page.click('.side .btn:text-is("Import a recipe")');
  },
  recording: async (page) => {
    await bridge.emit(page, 'recorded', 30);
    await until(() => page.evaluate(() => V.state.sheet === 'recording'), 'the recording sheet');
    await page.locator('#sheet .hint').first().locator('.btn:text-is("Wait until it appears")').click();
  },
  preview: async (page) => page.evaluate((r) => V.preview(r), busy()),
  describe: async (page) => {
    await page.click('.side .btn:text-is("Describe a recipe")');
    await until(() => page.evaluate(() => V.state.sheet === 'describe'), 'the describe sheet');
    await page.fill('#sheet textarea', 'Jump every 5 minutes so I don’t go idle, and collect the chest when it shows');
  },
};

describe('sheet screenshots', () => {
  for (const viewport of sizes) {
    for (const [name, show] of Object.entries(sheets)) {
      test(name + ' at ' + viewport.width + '×' + viewport.height, async () => {
        const page = await openMain(bench, { viewport, table: f.mainTable({ recipes: [f.farm()], extra: {
          cleaned: { ok: recording.smart }, ai_status: { ok: ai }, ai_models: { ok: ['openrouter/auto', 'meta/llama:free'] } } }) });
        await show(page);
        await until(() => page.evaluate((n) => V.state.sheet === n, name), name);
        await until(() => page.evaluate(() => document.getAnimations().every((a) => a.playState !== 'running')), 'still');
        await page.screenshot({ path: path.join(dir, 'sheet-' + name + '-' + viewport.width + '.png') });
        const m = await page.evaluate(() => {
          const c = document.querySelector('#sheet .card').getBoundingClientRect();
          const b = [...document.querySelectorAll('#sheet .card-buttons .btn')].map((e) => e.getBoundingClientRect());
          return { card: [c.left, c.top, c.right, c.bottom], w: innerWidth, h: innerHeight,
                   buttons: b.map((r) => [r.left, r.right]) };
        });
        assert.ok(m.card[0] >= 0 && m.card[1] >= 0 && m.card[2] <= m.w && m.card[3] <= m.h, 'the card fits: ' + JSON.stringify(m));
        for (const [l, r] of m.buttons) assert.ok(l >= m.card[0] && r <= m.card[2], 'buttons inside the card');
        await page.locator('#sheet .card-buttons .btn').last().scrollIntoViewIfNeeded();
        assert.ok(await page.locator('#sheet .card-buttons .btn').last().isVisible());
        await healthy(page);
      });
    }
  }

  test('test buttons with their answer lines in the right column', async () => {
    const page = await openMain(bench, { viewport: sizes[1], table: f.mainTable({ recipes: [f.farm()], extra: {
      check_cond: { ok: true }, read_box: { ok: f.readingOf('Coins 1,250', { number: 1250 }) }, test_notification: { err: 'Notifications are turned off' } } }) });
    await page.evaluate(() => {
      const el = document.getElementById('inspector');
      const r = V.state.recipe;
      V.testButtons.check(el, { cond: r.steps[5].cond });
      V.testButtons.read(el, { step: r.steps[4] });
      V.testButtons.notify(el, { step: { kind: 'notify', message: 'hi' } });
    });
    for (const b of await page.locator('#inspector .itest button').all()) await b.click();
    await until(async () => (await page.locator('#inspector .test-line.yes, #inspector .test-line.no').count()) === 3, 'three answers');
    await page.screenshot({ path: path.join(dir, 'test-buttons-980.png') });
    const wide = await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth);
    assert.ok(wide, 'no sideways overflow');
  });
});
