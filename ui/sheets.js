// Sheets: a card centred over a dark veil, one at a time; opening one replaces the other. The
// confirmation and permission sheets are here; the recording, preview and describe sheets add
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

  // The current target's name: the open recipe's, else the program's, else the default game.
  V.targetName = function () {
    if (S.recipe && typeof S.recipe.target === 'string' && S.recipe.target !== '') return S.recipe.target;
    return V.defaultTarget();
  };
  // The program's own target, which a recipe without one runs in.
  V.defaultTarget = function () {
    return S.guard && typeof S.guard.target === 'string' && S.guard.target !== '' ? S.guard.target : 'Roblox';
  };

  // One step as a sheet shows it: the editor's one-line summary.
  V.sheetStep = function (step) {
    const s = V.summary(step);
    return h('li', { class: 'sheet-step' }, h('span', { class: 'bead ' + s.bead }),
      h('span', { class: 'sheet-step-text' }, V.summaryNodes(s.parts)),
      s.measure ? h('span', { class: 'measure' }, s.measure) : null,
      s.flag ? h('span', { class: 'flag' }, s.flag) : null);
  };

  // The page never uses the web view's own dialogs.
  V.confirm = function ({ title, text, button }, action) {
    open('confirm',
      h('h2', {}, title),
      h('p', {}, text),
      h('div', { class: 'card-buttons' },
        h('button', { type: 'button', class: 'btn', onclick: close }, 'Cancel'),
        h('button', { type: 'button', class: 'btn go', onclick: () => { close(); action(); } }, button)));
  };

  // ---- permissions ------------------------------------------------------------------------------
  const kPermissions = [
    ['accessibility', 'Press keys and click', 'Accessibility. Lets recipes play in your apps.'],
    ['input_monitoring', 'Notice your hands', 'Input Monitoring. Powers hotkeys, recording and the hands-off pause.'],
    ['screen_recording', 'See the app’s window', 'Screen Recording. Used to read your boxes, on this Mac only.'],
  ];
  // "Later" holds until the page is loaded again.
  let later = false;

  function permissions(g) {
    open('permissions',
      h('h2', {}, 'Three switches, then you’re playing.'),
      h('p', {}, 'Each one opens the right setting and turns green the moment macOS allows it.'),
      h('div', { class: 'perm-rows' }, kPermissions.map(([kind, title, text]) => {
        const on = g[kind] === true;
        return h('div', { class: 'perm-row' + (on ? ' on' : ''), dataset: { kind } },
          h('span', { class: 'perm-mark', 'aria-label': on ? 'allowed' : 'waiting' }, on ? '✓' : '◷'),
          h('div', { class: 'perm-text' }, h('b', {}, title), h('small', {}, text)),
          on ? null : h('button', { type: 'button', class: 'btn small',
                                    onclick: () => V.call('allow', { kind }).catch((e) => V.toast(e)) }, 'Allow'));
      })),
      h('div', { class: 'card-buttons' },
        h('button', { type: 'button', class: 'btn', onclick: () => { later = true; close(); } }, 'Later')));
  }

  V.on('guard', (g) => {
    const missing = kPermissions.some(([kind]) => g[kind] !== true);
    if (!missing) { if (S.sheet === 'permissions') close(); return; }
    if (later || S.sheet === 'recording') return;
    permissions(g);
  });

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && S.sheet === 'confirm' && !S.big) close();
  });
})();
