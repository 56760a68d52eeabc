// The centre column's part in the run display: the recipe's problems, the head's mark and the
// watchers' counts. The recipe editor draws the column; its contract with this file: every step
// row carries data-index and the class "head" while the run is on it, every watcher row
// data-watcher and a .fired span with V.firedText.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;

  // The count of a watcher's row, empty until it fires.
  V.firedText = function (i) { return S.fired[i] ? 'fired ' + S.fired[i] + '×' : ''; };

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
    headRow.scrollIntoView({ block: 'nearest' });
  };

  V.draw.fired = function () {
    for (const row of document.querySelectorAll('[data-watcher]')) {
      row.querySelector('.fired').textContent = V.firedText(Number(row.dataset.watcher));
    }
  };
})();
