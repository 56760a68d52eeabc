// The side column: recipes, describe and import, the boxes ("Eyes"), this run's figures and the
// way to the limits.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;

  function section(title, extra, ...body) {
    return h('section', { class: 'side-sec' }, h('div', { class: 'side-title' }, h('span', {}, title), extra), body);
  }

  function recipesSection() {
    const rows = S.recipes.map((r) => h('button', {
      type: 'button', class: 'side-row recipe-row' + (r === S.recipe ? ' open' : ''),
      onclick: () => { if (r !== S.recipe) V.recipes.open(r); },
    }, h('span', { class: 'name' }, r.name), h('span', { class: 'count mono' }, String(r.steps.length))));
    const plus = h('button', { type: 'button', class: 'icon-btn', title: 'New recipe', 'aria-label': 'New recipe',
                               onclick: () => V.recipes.addNew() }, '+');
    return section('Recipes', plus, h('div', { class: 'recipe-list' }, rows));
  }

  function importRecipe() {
    V.call('import_pick').then((reply) => {
      if (reply === null || reply === undefined) return;
      V.fire('imported', reply);
    }, (e) => V.toast(e));
  }

  function eyesSection() {
    const boxes = S.recipe ? S.recipe.regions : [];
    const sel = V.selectedBox();
    const rows = boxes.map((b, i) => h('div', { class: 'side-row eye-row' + (b === sel ? ' open' : '') },
      h('button', { type: 'button', class: 'name link', onclick: () => V.selectBox(i) }, b.name),
      b.while_present === true ? h('button', {
        type: 'button', class: 'small-btn', title: 'Watch ' + b.name + ' while you play',
        onclick: () => V.call('press_watch', { region: b.name }).catch((e) => V.toast(e)),
      }, 'Watch') : null,
      h('button', { type: 'button', class: 'icon-btn del', 'aria-label': 'Delete ' + b.name,
                    onclick: () => V.recipes.deleteBox(i) }, '×')));
    return section('Eyes', null, rows.length ? rows : h('div', { class: 'empty' }, 'Draw a box on the game'));
  }

  function runSection() {
    const rows = [
      h('div', { class: 'stat' }, h('span', {}, 'Loops'), h('span', { class: 'mono', id: 'stat-loops' }, String(S.loops))),
      h('div', { class: 'stat' }, h('span', {}, 'Runtime'), h('span', { class: 'mono', id: 'stat-runtime' }, V.runClock())),
    ];
    for (const [name, value] of S.vars) {
      rows.push(h('div', { class: 'stat var' }, h('span', { class: 'name' }, name), h('span', { class: 'mono' }, V.grouped(value))));
    }
    return h('section', { class: 'side-sec', id: 'this-run' }, h('div', { class: 'side-title' }, h('span', {}, 'This run')), rows);
  }

  V.draw.side = function () {
    V.$('side').replaceChildren(
      recipesSection(),
      h('section', { class: 'side-sec actions' },
        h('button', { type: 'button', class: 'btn wide', onclick: () => V.fire('describe') }, 'Describe a recipe'),
        h('button', { type: 'button', class: 'btn wide', onclick: importRecipe }, 'Import a recipe')),
      eyesSection(),
      runSection(),
      h('section', { class: 'side-sec' },
        h('button', { type: 'button', class: 'side-row link' + (S.selection.kind === 'limits' ? ' open' : ''),
                      onclick: () => V.select({ kind: 'limits' }) }, 'Limits')));
  };

  // Run figures change many times a second during a run: only that section is rebuilt.
  V.draw.run = function () {
    const old = V.$('this-run');
    if (old) old.replaceWith(runSection());
  };
  V.draw.runtime = function () {
    const el = V.$('stat-runtime');
    if (el) el.textContent = V.runClock();
  };

  V.select = function (selection) {
    S.selection = selection;
    V.redrawAll();
  };
  V.selectBox = function (i) { V.select({ kind: 'box', index: i }); };
})();
