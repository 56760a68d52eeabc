// The inspector: the fields of the selected step, box or watcher, or the limits. Every field edits
// the value at its place in the recipe on each input (box and label names only on change), with
// the unit conversions of its kind, and then the recipe changes. Number fields refuse what JSON
// cannot carry instead of changing it silently.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;
  const kMaxWhole = Number.MAX_SAFE_INTEGER;
  const kKeys = ['space', 'shift', 'control', 'option', 'return', 'tab', 'escape', 'delete', 'left', 'right', 'up', 'down',
    ...'abcdefghijklmnopqrstuvwxyz', ...'0123456789'];
  const kCmpWords = [['lt', 'is less than'], ['le', 'is at most'], ['eq', 'equals'], ['ne', 'isn’t'], ['ge', 'is at least'],
    ['gt', 'is more than']];
  const kCheck = [['text_contains', 'Text shows'], ['number', 'Number in a box'], ['var', 'Saved value'],
    ['color', 'Color of a box'], ['image', 'Looks like a picture']];
  const kFlow = [['next', 'Next step'], ['goto', 'Go to a label'], ['stop', 'Stop']];
  const kTarget = [['at', 'A spot'], ['region', 'Center of a box'], ['text', 'Text in a box']];

  // What the inspector is showing, so an edit redraws only what it touches.
  let after = () => {};
  function edited() {
    V.recipes.changed();
    after();
  }
  // A kind selector changed the shape: the fields are drawn again.
  function reshaped() {
    V.recipes.changed();
    after();
    V.draw.inspector();
  }

  // ---- number parsing ---------------------------------------------------------------------------
  const kNumber = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;
  // {value} or {error}: the text as a number; empty gives `empty`.
  function parseNumber(text, empty) {
    const t = text.trim();
    if (t === '') return { value: empty };
    if (!kNumber.test(t)) return { error: 'Type a number' };
    const v = Number(t);
    if (!Number.isFinite(v)) return { error: 'That number is too large' };
    return { value: v };
  }
  function wholeOk(v) {
    return v === null || Math.abs(v) <= kMaxWhole ? null : 'Use a whole number up to 9,007,199,254,740,991';
  }

  // ---- fields -----------------------------------------------------------------------------------
  function row(label, control, extra = {}) {
    return h('label', { class: 'ifield' + (extra.wide ? ' wide' : ''), dataset: { field: label } },
      h('span', { class: 'ilabel' }, label),
      h('span', { class: 'ctl' }, control, extra.unit ? h('span', { class: 'unit' }, extra.unit) : null),
      extra.hint || null);
  }

  function text(label, obj, key, opts = {}) {
    const input = h('input', { type: 'text', value: typeof obj[key] === 'string' ? obj[key] : '', spellcheck: 'false',
                               list: opts.list || null });
    input.addEventListener('input', () => { obj[key] = input.value; edited(); });
    return row(label, input, opts);
  }

  // A number field. conv: {show(v) -> number|null, store(n) -> value, empty, whole, min}.
  function number(label, obj, key, conv = {}, opts = {}) {
    const show = conv.show || ((v) => v);
    const shown = V.num(obj[key]) ? show(obj[key]) : '';
    const input = h('input', { type: 'text', inputmode: 'decimal', class: 'num', value: shown === null ? '' : String(shown) });
    const hint = h('span', { class: 'hint', hidden: true });
    input.addEventListener('input', () => {
      const p = parseNumber(input.value, 'empty' in conv ? conv.empty : 0);
      let error = p.error || null;
      let value = null;
      if (!error) {
        value = p.value === null ? null : conv.store ? conv.store(p.value) : p.value;
        if (value !== null && !Number.isFinite(value)) error = 'That number is too large';
        else if (conv.whole) error = wholeOk(value);
        if (!error && value !== null && conv.min !== undefined && p.value < conv.min) error = 'At least ' + conv.min;
      }
      input.classList.toggle('bad', !!error);
      hint.hidden = !error;
      hint.textContent = error || '';
      if (error) return;
      obj[key] = value;
      edited();
    });
    return row(label, input, { ...opts, hint });
  }
  const ms2s = (v) => Math.round(v) / 1000;
  const seconds = (label, obj, key, opts = {}) => number(label, obj, key,
    { show: ms2s, store: (v) => Math.round(v * 1000), whole: true }, { unit: 's', ...opts });
  const optSeconds = (label, obj, key) => number(label, obj, key,
    { show: ms2s, store: (v) => Math.round(v * 1000), whole: true, empty: null }, { unit: 's' });
  const whole = (label, obj, key, opts = {}) => number(label, obj, key, { whole: true }, opts);
  const percent = (label, obj, key) => number(label, obj, key,
    { show: (v) => Math.round(v * 1000) / 10, store: (v) => v / 100 }, { unit: '%' });

  function check(label, obj, key, { onChange = null, dropFalse = false } = {}) {
    const input = h('input', { type: 'checkbox', checked: obj[key] === true });
    input.addEventListener('change', () => {
      if (onChange) { onChange(input.checked); return; }
      if (dropFalse && !input.checked) delete obj[key]; else obj[key] = input.checked;
      edited();
    });
    return h('label', { class: 'icheck', dataset: { field: label } }, input, h('span', {}, label));
  }

  function select(label, obj, key, options, { onChange = null, wide = false } = {}) {
    const cur = obj[key];
    const sel = h('select', {}, options.map(([v, t]) => h('option', { value: v, selected: v === cur }, t)));
    if (!options.some(([v]) => v === cur) && typeof cur === 'string') {
      sel.prepend(h('option', { value: cur, selected: true }, cur));
    }
    sel.addEventListener('change', () => {
      if (onChange) { onChange(sel.value); return; }
      obj[key] = sel.value;
      edited();
    });
    return row(label, sel, { wide });
  }
  const boxSelect = (label, obj, key) => select(label, obj, key,
    [['', 'Pick a box'], ...S.recipe.regions.map((b) => [b.name, b.name])]);
  const labelSelect = (label, obj, key) => select(label, obj, key,
    [['', 'Pick a label'], ...V.edit.labels().map((l) => [l, l])]);

  function colour(label, obj, key) {
    const rgb = Array.isArray(obj[key]) ? obj[key] : [0, 0, 0];
    const input = h('input', { type: 'color', value: V.colourText(rgb) });
    input.addEventListener('input', () => {
      const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(input.value);
      if (!m) return;
      obj[key] = [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
      edited();
    });
    return row(label, input);
  }

  // A test button with its one line of answer.
  const testButton = V.testButton;

  // ---- shared groups ----------------------------------------------------------------------------
  function flow(label, obj, key) {
    const f = V.isObj(obj[key]) ? obj[key] : (obj[key] = { type: 'next' });
    return h('div', { class: 'igroup flow' },
      select(label, f, 'type', kFlow, { onChange: (t) => { obj[key] = V.edit.kShapes[t](); reshaped(); } }),
      f.type === 'goto' ? labelSelect('Label', f, 'label') : null);
  }
  function failure(caption, step) {
    if (!V.isObj(step.on_fail)) step.on_fail = { retries: 0, then: { type: 'next' } };
    return h('fieldset', { class: 'igroup fail' }, h('legend', {}, caption),
      whole('Extra tries', step.on_fail, 'retries'), flow('Then', step.on_fail, 'then'));
  }
  function target(label, obj, key, path) {
    const t = V.isObj(obj[key]) ? obj[key] : (obj[key] = V.edit.kShapes.at());
    const parts = [select(label, t, 'type', kTarget, { onChange: (v) => { obj[key] = V.edit.kShapes[v](); reshaped(); } })];
    if (t.type === 'at') {
      parts.push(percent('Across %', t, 'x'), percent('Down %', t, 'y'),
        h('button', { type: 'button', class: 'btn small', onclick: () => V.startPick(path) }, 'Pick on the game'));
    } else if (t.type === 'region') {
      parts.push(boxSelect('Box', t, 'name'));
    } else if (t.type === 'text') {
      parts.push(boxSelect('Box', t, 'region'), text('Text', t, 'text'));
    }
    return h('div', { class: 'igroup target' }, parts);
  }
  function condition(obj, key, ctx) {
    if (!V.isObj(obj[key])) obj[key] = V.edit.kShapes.text_contains();
    const negated = obj[key].type === 'not' && V.isObj(obj[key].cond);
    const holder = negated ? obj[key] : obj;
    const hkey = negated ? 'cond' : key;
    const c = holder[hkey];
    const parts = [select('Check', c, 'type', kCheck, { onChange: (t) => { holder[hkey] = V.edit.kShapes[t](); reshaped(); } })];
    switch (c.type) {
      case 'text_contains': parts.push(boxSelect('Box', c, 'region'), text('Contains', c, 'text')); break;
      case 'number': parts.push(boxSelect('Box', c, 'region'), select('Is', c, 'cmp', kCmpWords), number('Value', c, 'value')); break;
      case 'var': parts.push(text('Name', c, 'name'), select('Is', c, 'cmp', kCmpWords), number('Value', c, 'value')); break;
      case 'image':
        parts.push(boxSelect('Box', c, 'region'), whole('Tolerance', c, 'tolerance'),
          testButton('thumb', { cond: c }));
        break;
      case 'color':
        parts.push(boxSelect('Box', c, 'region'), colour('Color', c, 'rgb'), whole('Tolerance', c, 'tolerance'),
          testButton('color', { cond: c }));
        break;
      default: break;
    }
    parts.push(check('Check the opposite', obj, key, { onChange: (on) => {
      const cur = obj[key];
      if (on && cur.type !== 'not') obj[key] = { type: 'not', cond: cur };
      else if (!on && cur.type === 'not') obj[key] = cur.cond;
      reshaped();
    } }));
    if (obj[key].type === 'not') parts[parts.length - 1].querySelector('input').checked = true;
    parts.push(testButton('check', { cond: obj[key], ...ctx }));
    return h('div', { class: 'igroup cond' }, parts);
  }

  // ---- by selection -----------------------------------------------------------------------------
  function stepFields(s, i) {
    const path = ['steps', i];
    const f = [];
    const nameChange = () => {
      const input = h('input', { type: 'text', value: s.name, spellcheck: 'false', class: 'name-field' });
      input.addEventListener('change', () => { input.value = V.edit.renameLabel(i, input.value); });
      input.addEventListener('keydown', (e) => { if (e.key === 'Enter') input.blur(); });
      return row('Name', input, { wide: true });
    };
    switch (s.kind) {
      case 'label': f.push(nameChange()); break;
      case 'walk': f.push(select('Direction', s, 'dir', ['forward', 'back', 'left', 'right'].map((d) => [d, d])), seconds('Seconds', s, 'ms')); break;
      case 'look': f.push(select('Direction', s, 'dir', ['left', 'right', 'up', 'down'].map((d) => [d, d])), number('Degrees', s, 'degrees'),
        optSeconds('Seconds, empty is quick', s, 'ms')); break;
      case 'glide': f.push(number('Across, points', s, 'dx'), number('Down, points', s, 'dy'), seconds('Seconds', s, 'ms')); break;
      case 'set_var': f.push(text('Name', s, 'name'), number('Value', s, 'value')); break;
      case 'add_var': f.push(text('Name', s, 'name'), number('Amount', s, 'value')); break;
      case 'tool': f.push(whole('Slot', s, 'slot')); break;
      case 'click': f.push(target('Where', s, 'target', [...path, 'target']), select('Button', s, 'button', [['left', 'left'], ['right', 'right']]),
        whole('Times', s, 'count')); break;
      case 'click_text': f.push(boxSelect('Box', s, 'region'), text('Words', s, 'text'), testButton('find', { step: s }),
        select('Button', s, 'button', [['left', 'left'], ['right', 'right']]), whole('Times', s, 'count'),
        seconds('Keep looking for', s, 'timeout_ms'), failure('If it’s never found', s)); break;
      case 'drag': f.push(target('From', s, 'from', [...path, 'from']), target('To', s, 'to', [...path, 'to']), seconds('Seconds', s, 'ms')); break;
      case 'key': f.push(text('Key', s, 'key', { list: 'key-names' }), seconds('Hold seconds', s, 'hold_ms')); break;
      case 'hold': case 'release': f.push(text('Key', s, 'key', { list: 'key-names' })); break;
      case 'type': f.push(text('Text', s, 'text', { wide: true })); break;
      case 'enter': f.push(text('Saved value', s, 'name', { list: 'saved-names' }), seconds('Seconds between keys', s, 'key_ms'),
        check('Press Return after', s, 'submit')); break;
      case 'scroll': f.push(whole('Lines', s, 'dy')); break;
      case 'wait': f.push(seconds('Seconds', s, 'ms')); break;
      case 'wait_until': f.push(condition(s, 'cond', { step: s }), seconds('Give up after', s, 'timeout_ms'),
        seconds('Check every', s, 'every_ms'), failure('If it times out', s)); break;
      case 'read': f.push(boxSelect('Box', s, 'region'), text('Save as', s, 'into'), testButton('read', { step: s }),
        failure('If it can’t read', s)); break;
      case 'if': f.push(condition(s, 'cond', { step: s }), flow('If yes', s, 'then'), flow('If no', s, 'otherwise'),
        failure('If it can’t tell', s)); break;
      case 'switch': {
        if (!Array.isArray(s.cases)) s.cases = [];
        f.push(boxSelect('Box', s, 'region'), testButton('read', { step: s }));
        s.cases.forEach((c, n) => f.push(h('fieldset', { class: 'igroup case' },
          h('legend', {}, 'Case ' + (n + 1),
            h('button', { type: 'button', class: 'small-btn', onclick: () => { s.cases.splice(n, 1); reshaped(); } }, 'Remove')),
          text('Shows', c, 'contains'), flow('Then', c, 'then'))));
        f.push(h('button', { type: 'button', class: 'btn small', onclick: () => { s.cases.push({ contains: '', then: { type: 'next' } }); reshaped(); } }, 'Add a case'));
        f.push(h('fieldset', { class: 'igroup case' }, h('legend', {}, 'Anything else'), flow('Then', s, 'otherwise')));
        break;
      }
      case 'goto': f.push(labelSelect('Label', s, 'label')); break;
      case 'repeat': f.push(labelSelect('Back to', s, 'label'),
        number('Times, empty is forever', s, 'times', { whole: true, empty: null, min: 1 })); break;
      case 'notify': f.push(text('Message', s, 'message', { wide: true }), testButton('notify', { step: s })); break;
      default: break;
    }
    return f;
  }

  function title(text, del) {
    return h('div', { class: 'ititle' }, h('span', { class: 'ititle-text' }, text),
      del ? h('button', { type: 'button', class: 'btn small danger', onclick: del }, 'Delete') : null);
  }

  function stepView(i) {
    const s = S.recipe.steps[i];
    const titleText = () => V.plainSummary(V.summary(s).parts) || 'Step';
    const t = title(titleText());
    after = () => {
      V.thread.refreshStep(i);
      t.querySelector('.ititle-text').textContent = titleText();
    };
    const n = S.recipe.steps.length;
    return [t, h('div', { class: 'ifields' }, stepFields(s, i)),
      h('div', { class: 'iactions' },
        h('button', { type: 'button', class: 'btn small', disabled: i === 0, onclick: () => V.edit.swapStep(i, -1) }, 'Move up'),
        h('button', { type: 'button', class: 'btn small', disabled: i === n - 1, onclick: () => V.edit.swapStep(i, 1) }, 'Move down'),
        h('button', { type: 'button', class: 'btn small', onclick: () => V.edit.duplicateStep(i) }, 'Duplicate'),
        h('button', { type: 'button', class: 'btn small danger', onclick: () => V.edit.deleteStep(i) }, 'Delete'),
        h('button', { type: 'button', class: 'btn small', onclick: () => V.edit.runFrom(i) }, 'Run from here'))];
  }

  function boxNote(b) {
    if (b.while_present !== true) {
      return 'When on, a Watch button in Eyes lets this box’s watchers act while you play. Arm and Start still pause for you.';
    }
    const looks = (c, name) => V.isObj(c) && (c.type === 'not' ? looks(c.cond, name) : c.type !== 'var' && c.region === name);
    let t = 'Press Watch next to ' + b.name + ' in Eyes. Only the watchers on this box run, and they act even while you use the mouse and keyboard.';
    if (!S.recipe.watchers.some((w) => V.isObj(w) && looks(w.cond, b.name))) t += ' Add a watcher that looks at it first.';
    return t;
  }

  function boxView(i) {
    const b = S.recipe.regions[i];
    const note = h('p', { class: 'inote' }, boxNote(b));
    after = () => { V.redraw('boxes'); note.textContent = boxNote(b); };
    const name = h('input', { type: 'text', value: b.name, spellcheck: 'false', class: 'name-field' });
    name.addEventListener('change', () => { name.value = V.recipes.renameBox(i, name.value); });
    name.addEventListener('keydown', (e) => { if (e.key === 'Enter') name.blur(); });
    return [title('Box', () => V.recipes.deleteBox(i)), h('div', { class: 'ifields' },
      row('Name', name, { wide: true }), percent('Left %', b, 'x'), percent('Top %', b, 'y'), percent('Width %', b, 'w'),
      percent('Height %', b, 'h'),
      check('Keep watching while I play', b, 'while_present', { onChange: (on) => {
        if (on) b.while_present = true; else delete b.while_present;
        edited();
        V.redraw('side');
      } })), note];
  }

  function watcherView(i) {
    const w = S.recipe.watchers[i];
    after = () => {
      const el = document.querySelector('[data-watcher="' + i + '"] .watch-text');
      if (el) el.replaceChildren(...V.watcherNodes(w));
    };
    return [title('Watcher', () => V.edit.deleteWatcher(i)), h('div', { class: 'ifields' },
      condition(w, 'cond', { watcher: w }), flow('Then', w, 'then'), seconds('Check every', w, 'every_ms'),
      seconds('Quiet after firing', w, 'cooldown_ms'))];
  }

  function limitsView() {
    if (!V.isObj(S.recipe.limits)) S.recipe.limits = { max_runtime_s: null, max_loops: null, stall_s: null };
    const l = S.recipe.limits;
    after = () => {};
    // Minutes become whole seconds: the file keeps whole seconds only.
    const minutes = { show: (v) => v / 60, store: (v) => Math.round(v * 60), whole: true, empty: null, min: 1 };
    return [title('Limits'), h('div', { class: 'ifields' },
      number('Stop after minutes', l, 'max_runtime_s', minutes),
      number('Stop after loops', l, 'max_loops', { whole: true, empty: null, min: 1 }),
      number('Pause if unchanged, minutes', l, 'stall_s', minutes))];
  }

  const lists = h('div', { hidden: true },
    h('datalist', { id: 'key-names' }, kKeys.map((k) => h('option', { value: k }))),
    h('datalist', { id: 'saved-names' }));

  V.draw.inspector = function () {
    const el = V.inspectorEl;
    if (!el) return;
    after = () => {};
    const r = S.recipe;
    const sel = S.selection;
    let content = null;
    if (r && sel.kind === 'step' && V.isObj(r.steps[sel.index])) content = stepView(sel.index);
    else if (r && sel.kind === 'box' && r.regions[sel.index]) content = boxView(sel.index);
    else if (r && sel.kind === 'watcher' && V.isObj(r.watchers[sel.index])) content = watcherView(sel.index);
    else if (r && sel.kind === 'limits') content = limitsView();
    lists.lastChild.replaceChildren(...V.edit.savedNames().map((n) => h('option', { value: n })));
    el.replaceChildren(lists, ...(content || [h('div', { class: 'empty' }, 'Select a step to edit it.')]));
  };
})();
