// The centre column: the open recipe's title, its problems, the step thread and the watchers.
// The recipe editor replaces V.draw.centre and V.stepText with its own palette, summaries, wires
// and inspector; what stays is the contract with the run display: every step row carries
// data-index and the class "head" while the run is on it, every watcher row data-watcher and its
// "fired {n}×".
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;

  // A plain line per step until the editor's summaries replace it.
  V.stepText = function (step) {
    return V.isObj(step) && typeof step.kind === 'string' ? step.kind.replace(/_/g, ' ') : 'step';
  };
  V.watcherText = function () { return 'Watcher'; };

  function firedText(i) { return S.fired[i] ? 'fired ' + S.fired[i] + '×' : ''; }

  V.draw.centre = function () {
    const r = S.recipe;
    if (!r) {
      V.$('centre').replaceChildren(h('div', { class: 'empty big' }, 'Make a recipe to get started.'));
      return;
    }
    const steps = r.steps.map((step, i) => h('div', {
      class: 'step-row' + (S.head === i ? ' head' : '') + (S.selection.kind === 'step' && S.selection.index === i ? ' sel' : ''),
      dataset: { index: String(i) },
      onclick: () => V.select({ kind: 'step', index: i }),
    }, h('span', { class: 'bead' }), h('span', { class: 'step-text' }, V.stepText(step, i))));
    const watchers = r.watchers.map((w, i) => h('div', {
      class: 'watch-row' + (S.selection.kind === 'watcher' && S.selection.index === i ? ' sel' : ''),
      dataset: { watcher: String(i) },
      onclick: () => V.select({ kind: 'watcher', index: i }),
    }, h('span', { class: 'watch-text' }, V.watcherText(w, i)), h('span', { class: 'fired' }, firedText(i))));
    V.$('centre').replaceChildren(
      h('div', { class: 'centre-title' }, h('h1', { class: 'recipe-name' }, r.name)),
      h('div', { id: 'problems', class: 'problems' }),
      h('div', { id: 'thread', class: 'thread' }, steps.length ? steps : h('div', { class: 'empty' }, 'No steps yet.')),
      h('div', { class: 'watchers' }, h('div', { class: 'sec-title' }, 'Always watching, during every step'),
        watchers.length ? watchers : h('div', { class: 'empty' }, 'Nothing yet.')));
    V.draw.problems();
  };

  V.draw.problems = function () {
    const el = V.$('problems');
    if (!el) return;
    el.replaceChildren(...S.errors.map((t) => h('div', { class: 'problem bad' }, t)),
      ...S.warnings.map((t) => h('div', { class: 'problem warn' }, t)));
  };

  // The head moves hundreds of times a second in a fast loop: drawn once a frame (V.later), only
  // the marked rows change.
  let headRow = null;
  V.draw.head = function () {
    // The rows may have been rebuilt since the last mark: ask the thread, not a kept row.
    for (const row of document.querySelectorAll('#thread .head')) row.classList.remove('head');
    headRow = S.head === null ? null : document.querySelector('#thread [data-index="' + S.head + '"]');
    if (!headRow) return;
    headRow.classList.add('head');
    V.fire('head', S.head);
    headRow.scrollIntoView({ block: 'nearest' });
  };

  V.draw.fired = function () {
    for (const row of document.querySelectorAll('[data-watcher]')) {
      row.querySelector('.fired').textContent = firedText(Number(row.dataset.watcher));
    }
  };
})();
