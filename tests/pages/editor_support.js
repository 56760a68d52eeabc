// The recipe editor on the bench: recipes to edit, its fields and what it saved.
'use strict';
const { bridge, until } = require('./harness');
const { openMain, f } = require('./main_support');

const flowNext = { type: 'next' };
function recipe(name, steps, { regions = [], watchers = [], target } = {}) {
  const r = { version: 1, name };
  if (target !== undefined) r.target = target;
  return Object.assign(r, { regions, steps, watchers, limits: { max_runtime_s: 7200, max_loops: 500, stall_s: 600 } });
}
const box = (name, x = 0.1, y = 0.1, w = 0.2, hh = 0.1) => ({ name, x, y, w, h: hh });

async function openWith(bench, recipes, opts = {}) {
  const page = await openMain(bench, { table: f.mainTable({ recipes, ...opts }), ...(opts.viewport ? { viewport: opts.viewport } : {}) });
  await until(() => page.evaluate(() => !!document.querySelector('#centre-title')), 'the editor');
  return page;
}

const field = (page, label) => page.locator(`#inspector [data-field="${label}"]`).first().locator('input, select').first();
const recipeNow = (page) => page.evaluate(() => JSON.parse(JSON.stringify(V.state.recipe)));
const selectStep = (page, i) => page.locator(`#thread [data-index="${i}"]`).click();
const palette = (page, text) => page.locator('#palette button', { hasText: new RegExp('^' + text + '$') }).click();
const saves = async (page) => (await bridge.calls(page, 'recipe_save')).map((c) => c.args);

// Runs the page clock past the save delay and waits for the save it starts.
async function autosave(page) {
  const before = (await saves(page)).length;
  await page.clock.runFor(300);
  await until(async () => (await saves(page)).length > before, 'the autosave');
  return (await saves(page)).at(-1);
}
async function blur(page) { await page.evaluate(() => document.activeElement && document.activeElement.blur()); }

module.exports = { recipe, box, flowNext, openWith, field, recipeNow, selectStep, palette, saves, autosave, blur };
