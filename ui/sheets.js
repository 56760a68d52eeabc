// Sheets: a card centred over a dark veil, one at a time; opening one replaces the other. The
// confirmation sheet is here; the permission, recording, preview and describe sheets add
// themselves through V.sheets.open.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;

  function open(name, ...content) {
    const veil = V.$('sheet');
    S.sheet = name;
    veil.replaceChildren(h('div', { class: 'card', role: 'dialog', 'aria-modal': 'true', dataset: { sheet: name } }, content));
    veil.hidden = false;
  }
  function close() {
    S.sheet = null;
    const veil = V.$('sheet');
    veil.hidden = true;
    veil.replaceChildren();
  }
  V.sheets = { open, close };

  // The page never uses the web view's own dialogs.
  V.confirm = function ({ title, text, button }, action) {
    open('confirm',
      h('h2', {}, title),
      h('p', {}, text),
      h('div', { class: 'card-buttons' },
        h('button', { type: 'button', class: 'btn', onclick: close }, 'Cancel'),
        h('button', { type: 'button', class: 'btn go', onclick: () => { close(); action(); } }, button)));
  };

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && S.sheet === 'confirm' && !S.big) close();
  });
})();
