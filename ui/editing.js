// Editing the open recipe: the palette and the records it inserts, the shapes a kind selector
// puts in place, step and watcher operations, label renaming, the keys, and the centre column
// (title row, problems, palette, thread, watchers).
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;

  // ---- derived values ---------------------------------------------------------------------------
  const R = () => S.recipe;
  const firstBox = () => (R() && R().regions.length ? R().regions[0].name : '');
  const labels = () => (R() ? R().steps.filter((s) => V.isObj(s) && s.kind === 'label' && typeof s.name === 'string').map((s) => s.name) : []);
  const firstLabel = () => labels()[0] || '';
  function savedNames() {
    const out = [];
    for (const s of R() ? R().steps : []) {
      if (!V.isObj(s)) continue;
      const n = s.kind === 'read' ? s.into : (s.kind === 'set_var' || s.kind === 'add_var') ? s.name : null;
      if (typeof n === 'string' && !out.includes(n)) out.push(n);
    }
    return out;
  }
  function uniqueLabel() {
    const taken = new Set(labels());
    let n = labels().length + 1;
    while (taken.has('Label ' + n)) n += 1;
    return 'Label ' + n;
  }
  const stopFail = () => ({ retries: 0, then: { type: 'stop', message: null } });
  const nextFail = (retries = 0) => ({ retries, then: { type: 'next' } });

  // Button text and the record it inserts, in the palette's order.
  const kPalette = [
    ['Walk', () => ({ kind: 'walk', dir: 'forward', ms: 1000 })],
    ['Jump', () => ({ kind: 'jump' })],
    ['Look', () => ({ kind: 'look', dir: 'left', degrees: 45, ms: null })],
    ['Use tool', () => ({ kind: 'tool', slot: 1 })],
    ['Interact', () => ({ kind: 'interact' })],
    ['Click', () => ({ kind: 'click', target: { type: 'at', x: 0.5, y: 0.5 }, button: 'left', count: 1 })],
    ['Click text', () => ({ kind: 'click_text', region: firstBox(), text: '', button: 'left', count: 1, timeout_ms: 5000,
                            on_fail: stopFail() })],
    ['Key', () => ({ kind: 'key', key: 'e', hold_ms: 80 })],
    ['Hold', () => ({ kind: 'hold', key: 'w' })],
    ['Release', () => ({ kind: 'release', key: 'w' })],
    ['Type', () => ({ kind: 'type', text: '' })],
    ['Enter value', () => ({ kind: 'enter', name: savedNames()[0] || 'value', key_ms: 0, submit: false })],
    ['Scroll', () => ({ kind: 'scroll', dy: -1 })],
    ['Move mouse', () => ({ kind: 'glide', dx: 100, dy: 0, ms: 300 })],
    ['Wait', () => ({ kind: 'wait', ms: 1000 })],
    ['Wait until', () => ({ kind: 'wait_until', cond: { type: 'text_contains', region: firstBox(), text: '' },
                            timeout_ms: 10000, every_ms: 500, on_fail: stopFail() })],
    ['Read', () => ({ kind: 'read', region: firstBox(), into: 'value', on_fail: nextFail(2) })],
    ['If', () => ({ kind: 'if', cond: { type: 'var', name: 'value', cmp: 'ge', value: 0 }, then: { type: 'next' },
                    otherwise: { type: 'next' }, on_fail: nextFail() })],
    ['Cases', () => ({ kind: 'switch', region: firstBox(), cases: [{ contains: '', then: { type: 'next' } }],
                       otherwise: { type: 'next' } })],
    ['Set', () => ({ kind: 'set_var', name: 'value', value: 0 })],
    ['Add', () => ({ kind: 'add_var', name: 'value', value: 1 })],
    ['Label', () => ({ kind: 'label', name: uniqueLabel() })],
    ['Go to', () => ({ kind: 'goto', label: firstLabel() })],
    ['Repeat', () => ({ kind: 'repeat', label: firstLabel(), times: null })],
    ['Notify', () => ({ kind: 'notify', message: '' })],
    ['Stop', () => ({ kind: 'stop', message: null })],
  ];

  // The record a kind selector puts in place of the old one.
  const kShapes = {
    text_contains: () => ({ type: 'text_contains', region: firstBox(), text: '' }),
    number: () => ({ type: 'number', region: firstBox(), cmp: 'ge', value: 0 }),
    image: () => ({ type: 'image', region: firstBox(), thumb: '', tolerance: 24 }),
    var: () => ({ type: 'var', name: 'value', cmp: 'ge', value: 0 }),
    color: () => ({ type: 'color', region: firstBox(), rgb: [255, 0, 0], tolerance: 24 }),
    next: () => ({ type: 'next' }),
    goto: () => ({ type: 'goto', label: firstLabel() }),
    stop: () => ({ type: 'stop', message: null }),
    at: () => ({ type: 'at', x: 0.5, y: 0.5 }),
    region: () => ({ type: 'region', name: firstBox() }),
    text: () => ({ type: 'text', region: firstBox(), text: '' }),
  };

  // ---- operations -------------------------------------------------------------------------------
  const changed = () => V.recipes.changed();
  const selStep = () => (S.selection.kind === 'step' && R() && S.selection.index < R().steps.length ? S.selection.index : null);

  function addStep(step) {
    const steps = R().steps;
    const sel = selStep();
    const at = sel !== null && steps.length > 0 ? sel + 1 : steps.length;
    steps.splice(at, 0, step);
    S.selection = { kind: 'step', index: at };
    changed();
    V.redraw('centre', 'inspector');
    scrollToSelection();
  }

  function moveStep(from, to) {
    const steps = R().steps;
    if (from === to || from < 0 || from >= steps.length || to < 0 || to >= steps.length) return;
    const [s] = steps.splice(from, 1);
    const at = to > from ? to - 1 : to;
    steps.splice(at, 0, s);
    S.selection = { kind: 'step', index: at };
    changed();
    V.redraw('centre', 'inspector');
  }
  function swapStep(i, d) {
    const steps = R().steps;
    const j = i + d;
    if (j < 0 || j >= steps.length) return;
    [steps[i], steps[j]] = [steps[j], steps[i]];
    S.selection = { kind: 'step', index: j };
    changed();
    V.redraw('centre', 'inspector');
  }
  function deleteStep(i) {
    const steps = R().steps;
    if (i < 0 || i >= steps.length) return;
    steps.splice(i, 1);
    S.selection = { kind: 'step', index: Math.max(0, Math.min(i, steps.length - 1)) };
    changed();
    V.redraw('centre', 'inspector', 'side');
  }
  function duplicateStep(i) {
    const steps = R().steps;
    if (i < 0 || i >= steps.length) return;
    const copy = JSON.parse(JSON.stringify(steps[i]));
    if (copy.kind === 'label') copy.name = uniqueLabel();
    steps.splice(i + 1, 0, copy);
    S.selection = { kind: 'step', index: i + 1 };
    changed();
    V.redraw('centre', 'inspector', 'side');
    scrollToSelection();
  }
  function addWatcher() {
    const ls = labels();
    R().watchers.push({ cond: kShapes.text_contains(), then: { type: 'goto', label: ls.length ? ls[ls.length - 1] : '' },
                        every_ms: 1000, cooldown_ms: 30000 });
    S.selection = { kind: 'watcher', index: R().watchers.length - 1 };
    changed();
    V.redraw('centre', 'inspector');
  }
  function deleteWatcher(i) {
    R().watchers.splice(i, 1);
    S.selection = { kind: 'step', index: 0 };
    changed();
    V.redraw('centre', 'inspector');
  }

  // A label's name field's change: trimmed; empty, unchanged or taken resets the field. Gives the
  // name the field should show.
  function renameLabel(i, wanted) {
    const step = R() && R().steps[i];
    if (!V.isObj(step) || step.kind !== 'label') return '';
    const name = String(wanted).trim();
    const old = step.name;
    if (name === '' || name === old) return old;
    if (R().steps.some((s, j) => j !== i && V.isObj(s) && s.kind === 'label' && s.name === name)) {
      V.toast('That name is already used');
      return old;
    }
    V.recipes.walk((o) => { if (o.label === old) o.label = name; });
    step.name = name;
    changed();
    V.redraw('centre', 'inspector');
    return name;
  }

  function runFrom(i) {
    V.call('press_from', { index: i }).then(() => { S.runFrom = i; }, (e) => V.toast(e));
  }

  function scrollToSelection() {
    const i = selStep();
    if (i === null) return;
    const row = document.querySelector('#thread [data-index="' + i + '"]');
    if (row) row.scrollIntoView({ block: 'nearest' });
  }

  V.edit = { kPalette, kShapes, firstBox, labels, savedNames, uniqueLabel, addStep, moveStep, swapStep, deleteStep,
             duplicateStep, addWatcher, deleteWatcher, renameLabel, runFrom };

  // ---- the target selector ("Runs in") ----------------------------------------------------------------
  function currentTarget() {
    if (R() && typeof R().target === 'string') return R().target;
    if (S.guard && typeof S.guard.target === 'string') return S.guard.target;
    return 'Roblox';
  }
  function targetOptions() {
    const list = S.apps.map((a) => [a[0], a[1] === true]);
    const cur = currentTarget();
    if (!list.some((a) => a[0] === cur)) list.unshift([cur, false]);
    return list;
  }
  function targetSelect() {
    const cur = currentTarget();
    const sel = h('select', { id: 'runs-in', class: 'select', disabled: S.phase !== 'idle', 'aria-label': 'Runs in' },
      targetOptions().map(([name, win]) => h('option', { value: name, selected: name === cur }, name + (win ? '' : ' (no window)'))));
    sel.addEventListener('pointerenter', () => { if (document.activeElement !== sel) V.refreshApps(); });
    sel.addEventListener('change', () => {
      if (!R()) return;
      R().target = sel.value;
      changed();
      V.call('set_recipe', { recipe: R() }).then((reply) => {
        if (!V.isObj(reply)) return;
        S.errors = Array.isArray(reply.errors) ? reply.errors.map(String) : [];
        S.warnings = Array.isArray(reply.warnings) ? reply.warnings.map(String) : [];
        V.redraw('problems');
      }, (e) => V.toast(e));
      S.guard = Object.assign({}, S.guard || {}, { target: sel.value });
      V.redraw('chips');
      V.grab();
    });
    return sel;
  }
  function refreshTargetSelect() {
    const old = V.$('runs-in');
    if (old && document.activeElement !== old) old.replaceWith(targetSelect());
  }
  // The recording sheet names the same target.
  V.currentTarget = currentTarget;
  V.on('apps', refreshTargetSelect);
  V.on('phase', () => { const el = V.$('runs-in'); if (el) el.disabled = S.phase !== 'idle'; });

  // ---- the centre column ------------------------------------------------------------------------------
  function titleRow() {
    const name = h('input', { type: 'text', id: 'recipe-name', class: 'title-field', value: R().name, 'aria-label': 'Recipe name',
                              spellcheck: 'false' });
    name.addEventListener('change', () => { name.value = V.recipes.rename(name.value); });
    name.addEventListener('keydown', (e) => { if (e.key === 'Enter') name.blur(); });
    return h('div', { class: 'centre-title', id: 'centre-title' }, name,
      h('label', { class: 'runs-in' }, h('span', {}, 'Runs in'), targetSelect()),
      h('span', { class: 'spacer' }),
      h('button', { type: 'button', class: 'btn', id: 'recipe-duplicate', onclick: () => V.recipes.duplicate() }, 'Duplicate'),
      h('button', { type: 'button', class: 'btn', id: 'recipe-export', onclick: () => V.recipes.exportRecipe() }, 'Export'),
      h('button', { type: 'button', class: 'btn danger', id: 'recipe-delete', onclick: () => V.recipes.remove() }, 'Delete'));
  }

  const palette = h('div', { class: 'palette', id: 'palette' },
    kPalette.map(([text, make]) => h('button', { type: 'button', class: 'pal-btn', onclick: () => { if (R()) addStep(make()); } }, text)));

  function watcherRows() {
    const rows = R().watchers.map((w, i) => h('div', {
      class: 'watch-row' + (S.selection.kind === 'watcher' && S.selection.index === i ? ' sel' : ''),
      dataset: { watcher: String(i) }, onclick: () => V.select({ kind: 'watcher', index: i }),
    }, h('span', { class: 'watch-text' }, V.watcherNodes(w)), h('span', { class: 'fired' }, V.firedText(i))));
    return rows.length ? rows : h('div', { class: 'empty' }, 'Nothing yet. A watcher can jump to rescue steps at any moment.');
  }

  V.draw.centre = function () {
    const el = V.$('centre');
    if (!R()) { el.replaceChildren(h('div', { class: 'empty big' }, 'Make a recipe to get started.')); return; }
    // The title row stays while its name field is being typed in.
    const oldTitle = V.$('centre-title');
    const keepTitle = oldTitle && oldTitle.contains(document.activeElement) && oldTitle.dataset.recipe === String(R().name);
    const title = keepTitle ? oldTitle : titleRow();
    title.dataset.recipe = String(R().name);
    const kept = R().steps.length ? V.thread.reuse() : null;
    const thread = kept || (R().steps.length ? V.thread.build()
      : h('div', { id: 'thread', class: 'thread empty' }, 'Press Record and play, or add a step above.'));
    const watchers = h('div', { class: 'watchers', id: 'watchers' },
      h('div', { class: 'sec-title with-btn' }, h('span', {}, 'Always watching, during every step'),
        h('button', { type: 'button', class: 'icon-btn', id: 'add-watcher', 'aria-label': 'Add a watcher', onclick: addWatcher }, '+')),
      watcherRows());
    if (kept && kept.parentNode === el) {
      // A long thread stays where it is: moving it would lay it all out again.
      if (title !== oldTitle) oldTitle.replaceWith(title);
      V.$('watchers').replaceWith(watchers);
    } else {
      el.replaceChildren(title,
        h('div', { id: 'problems', class: 'problems' }),
        h('div', { class: 'sec-title' }, 'Add a step'), palette,
        thread, watchers);
    }
    V.draw.problems();
  };

  // ---- keys -------------------------------------------------------------------------------------------
  function typing() {
    const a = document.activeElement;
    return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.tagName === 'SELECT' || a.isContentEditable);
  }
  document.addEventListener('keydown', (e) => {
    if (!R() || S.sheet || typing()) return;
    const ctrl = e.ctrlKey && !e.altKey && !e.metaKey;
    const k = e.key.toLowerCase();
    if (ctrl && k === 'z' && !e.shiftKey) { e.preventDefault(); V.recipes.undo(); return; }
    if (ctrl && k === 'z' && e.shiftKey) { e.preventDefault(); V.recipes.redo(); return; }
    if (ctrl && k === 'd' && !e.shiftKey) {
      e.preventDefault();
      const i = selStep();
      if (i !== null) duplicateStep(i);
      return;
    }
    if ((e.key === 'Backspace' || e.key === 'Delete') && !e.ctrlKey && !e.metaKey && !e.altKey && !S.big) {
      if (S.selection.kind === 'box' && R().regions[S.selection.index]) { e.preventDefault(); V.recipes.deleteBox(S.selection.index); return; }
      const i = selStep();
      if (i !== null) { e.preventDefault(); deleteStep(i); }
    }
  });
})();
