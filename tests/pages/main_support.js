// Opening the main page on the bench and reading what a person sees.
'use strict';
const { bridge, until } = require('./harness');
const f = require('./fixtures');

async function openMain(bench, { table = f.mainTable(), reducedMotion = 'reduce', ...rest } = {}) {
  const page = await bench.open('index.html', { table, reducedMotion, ...rest });
  await until(() => page.evaluate(() => !!(window.V && V.state.recipe) || (window.V && V.state.recipes.length === 0 &&
    window.__bridge.calls.some((c) => c.name === 'recipes_list'))), 'the recipe list');
  return page;
}

const text = (page, sel) => page.locator(sel).first().textContent();
const visible = (page, sel) => page.locator(sel).first().isVisible();
const texts = (page, sel) => page.locator(sel).allTextContents();
const state = (page, expr) => page.evaluate(expr);

// The header as a person reads it.
const header = (page) => page.evaluate(() => ({
  status: document.getElementById('status').textContent,
  primary: document.querySelector('#primary .label').textContent,
  record: document.querySelector('#record .label').textContent,
  stop: !document.getElementById('stop').hidden,
  body: document.body.className,
  banner: document.getElementById('banner').hidden ? null
    : [document.getElementById('banner').textContent, document.getElementById('banner').className.replace('banner ', '')],
}));

const toast = (page) => page.evaluate(() => {
  const t = document.getElementById('toast');
  return t.classList.contains('show') ? t.textContent : null;
});

// Pointer gestures on a picture, in fractions of it.
async function layer(page, big = false) {
  return page.locator(big ? '#overlay .layer' : '.pic.small .layer').boundingBox();
}
async function drag(page, from, to, { big = false, steps = 5 } = {}) {
  const b = await layer(page, big);
  const at = ([x, y]) => [b.x + x * b.width, b.y + y * b.height];
  await page.mouse.move(...at(from));
  await page.mouse.down();
  await page.mouse.move(...at(to), { steps });
  await page.mouse.up();
}
async function press(page, at, { big = false } = {}) {
  const b = await layer(page, big);
  await page.mouse.click(b.x + at[0] * b.width, b.y + at[1] * b.height);
}
// Moves a handle of the selected box (its centre point) to a picture point.
async function dragHandle(page, corner, to, { big = false } = {}) {
  const hb = await page.locator((big ? '#overlay' : '.pic.small') + ' .handle.' + corner).boundingBox();
  const b = await layer(page, big);
  await page.mouse.move(hb.x + hb.width / 2, hb.y + hb.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + to[0] * b.width, b.y + to[1] * b.height, { steps: 5 });
  await page.mouse.up();
}

const boxes = (page) => page.evaluate(() => V.state.recipe.regions.map((b) => ({ ...b })));
const near = (a, b, eps = 0.004) => Math.abs(a - b) <= eps;

module.exports = { openMain, text, visible, texts, state, header, toast, layer, drag, press, dragHandle, boxes, near, bridge, f };
