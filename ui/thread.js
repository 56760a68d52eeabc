// The thread: the step rows with their wires. Rows are 44 px high; the wires live in a drawing
// 100 px wide beside them, the main lane at x 44, the second lane at x 72, jump rails at 14 and 92.
// While a run is on a step its row is the head and the wires of its group are lit.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;

  const kRow = 44;
  const kLane = { 1: 44, 2: 72 };
  const kRailUp = 14;
  const kRailDown = 92;
  const kBend = 16;
  const kWidth = 100;

  // The first label of each name, found in one pass over the steps.
  function labelIndexes(steps) {
    const m = new Map();
    steps.forEach((s, i) => { if (V.isObj(s) && s.kind === 'label' && !m.has(s.name)) m.set(s.name, i); });
    return (name) => (m.has(name) ? m.get(name) : -1);
  }
  const fallsThrough = (s) => !(V.isObj(s) && (s.kind === 'goto' || s.kind === 'stop' || (s.kind === 'repeat' &&
    (s.times === null || s.times === undefined))));
  const isGoto = (f) => V.isObj(f) && f.type === 'goto' && typeof f.label === 'string';

  // Lanes, groups and wires of a step list, as geometry: each wire {from, to, kind, group, d}
  // with kind straight, curve, jump or fail; group null for failure wires.
  function layout(steps) {
    const n = steps.length;
    const find = labelIndexes(steps);
    const labelIndex = (_, name) => find(name);
    const lanes = new Array(n).fill(1);
    steps.forEach((s, i) => {
      if (!V.isObj(s) || s.kind !== 'if') return;
      const thenNext = !V.isObj(s.then) || s.then.type === 'next';
      if (!thenNext || !isGoto(s.otherwise)) return;
      const e = labelIndex(steps, s.otherwise.label);
      for (let j = i + 1; j < e; j += 1) lanes[j] = 2;
    });
    const groups = new Array(n);
    let g = 0;
    for (let i = 0; i < n; i += 1) {
      groups[i] = g;
      if (!fallsThrough(steps[i])) g += 1;
    }
    const y = (i) => i * kRow + kRow / 2;
    const x = (i) => kLane[lanes[i]];
    const wires = [];
    const jump = (i, e, rail, kind, group) => {
      const s = e > i ? 1 : -1;
      wires.push({ from: i, to: e, kind, group, rail,
        d: `M${x(i)} ${y(i)}Q${rail} ${y(i)} ${rail} ${y(i) + s * kBend}L${rail} ${y(e) - s * kBend}Q${rail} ${y(e)} ${x(e)} ${y(e)}` });
    };
    for (let i = 0; i < n; i += 1) {
      const s = steps[i];
      if (fallsThrough(s) && i + 1 < n) {
        if (lanes[i] === lanes[i + 1]) {
          wires.push({ from: i, to: i + 1, kind: 'straight', group: groups[i], d: `M${x(i)} ${y(i)}L${x(i)} ${y(i + 1)}` });
        } else {
          wires.push({ from: i, to: i + 1, kind: 'curve', group: groups[i],
            d: `M${x(i)} ${y(i)}C${x(i)} ${y(i) + 22} ${x(i + 1)} ${y(i + 1) - 22} ${x(i + 1)} ${y(i + 1)}` });
        }
      }
      if (!V.isObj(s)) continue;
      if ((s.kind === 'goto' || s.kind === 'repeat') && typeof s.label === 'string') {
        const e = labelIndex(steps, s.label);
        if (e >= 0) jump(i, e, e <= i ? kRailUp : kRailDown, 'jump', groups[i]);
      }
      if (s.kind === 'if') {
        if (isGoto(s.then)) {
          const e = labelIndex(steps, s.then.label);
          if (e >= 0) jump(i, e, kRailDown, 'jump', groups[i]);
        }
        if (isGoto(s.otherwise)) {
          const e = labelIndex(steps, s.otherwise.label);
          if (e >= 0) {
            if (e > 0 && lanes[e - 1] === 2) {
              wires.push({ from: i, to: e, kind: 'jump', group: groups[i], rail: kLane[1],
                d: `M${kLane[1]} ${y(i)}L${kLane[1]} ${y(e)}` });
            } else {
              jump(i, e, kRailDown, 'jump', groups[i]);
            }
          }
        }
      }
      if (['click_text', 'wait_until', 'read', 'if'].includes(s.kind) && V.isObj(s.on_fail) && isGoto(s.on_fail.then)) {
        const e = labelIndex(steps, s.on_fail.then.label);
        if (e >= 0) jump(i, e, kRailDown, 'fail', null);
      }
    }
    return { lanes, groups, wires, height: n * kRow };
  }

  // The drawing holds no outside text, so it is built as markup in one go.
  function wiresMarkup(lay) {
    const byGroup = new Map();
    const fail = [];
    for (const w of lay.wires) {
      const p = `<path class="wire ${w.kind}" data-from="${w.from}" data-to="${w.to}" d="${w.d}"/>`;
      if (w.group === null) { fail.push(p); continue; }
      if (!byGroup.has(w.group)) byGroup.set(w.group, []);
      byGroup.get(w.group).push(p);
    }
    let out = '';
    for (const [g, ps] of byGroup) out += `<g class="grp" data-group="${g}">${ps.join('')}</g>`;
    return out + `<g class="fails">${fail.join('')}</g><path class="live-wires" d=""/>`;
  }

  // The lit group is one path over the group's wires, drawn on top: lighting a group touches one
  // element, not every wire of a long thread, and a head moving inside its group touches none.
  function groupPaths(lay) {
    const m = new Map();
    for (const w of lay.wires) if (w.group !== null) m.set(w.group, (m.get(w.group) || '') + w.d);
    return m;
  }

  // Rows are written as markup, every outside text escaped: thousands of rows build several
  // times faster this way than element by element.
  const kEsc = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  const esc = (t) => String(t).replace(/[&<>"']/g, (c) => kEsc[c]);
  function rowMarkup(step, i, lane) {
    const sum = V.summary(step);
    const text = sum.parts.map((p) => (typeof p === 'string' ? esc(p)
      : '<span class="chip-box' + (p.chip === 'pick a box' ? ' none' : '') + '">' + esc(p.chip) + '</span>')).join('');
    return '<div class="step-row lane' + lane + (S.head === i ? ' head' : '') + (isSelected(i) ? ' sel' : '') +
      '" data-index="' + i + '" draggable="true"><span class="bead ' + sum.bead + '"></span><span class="step-text">' + text +
      '</span>' + (sum.flag ? '<span class="flag">' + esc(sum.flag) + '</span>' : '') +
      (sum.measure !== null ? '<span class="measure mono">' + esc(sum.measure) + '</span>' : '') + '</div>';
  }
  function rowFor(step, i, lane) {
    const t = document.createElement('template');
    t.innerHTML = rowMarkup(step, i, lane);
    return t.content.firstChild;
  }
  // What of a step the wires depend on.
  function wireKey(s) {
    if (!V.isObj(s)) return '';
    const f = (x) => (V.isObj(x) ? x.type + ':' + (x.type === 'goto' ? x.label : '') : '');
    return [s.kind, s.kind === 'label' ? s.name : '', s.label, f(s.then), f(s.otherwise), V.isObj(s.on_fail) ? f(s.on_fail.then) : '',
      s.times === null || s.times === undefined].join('\u0000');
  }
  const isSelected = (i) => S.selection.kind === 'step' && S.selection.index === i;

  let current = null; // {el, svg, lay, paths, lit, keys, recipe}
  // Set by every change of the recipe; a thread that is not dirty is kept when the centre is
  // drawn again (a new selection), and only its marks change.
  let dirty = true;
  V.on('changed', () => { dirty = true; });

  // The drawn thread when it still shows the open recipe, with the selection marked; else null.
  function reuse() {
    if (dirty || !current || current.recipe !== S.recipe || current.keys.length !== S.recipe.steps.length) return null;
    const rows = current.el.querySelector('.rows').children;
    for (const row of current.el.querySelectorAll('.step-row.sel')) row.classList.remove('sel');
    if (S.selection.kind === 'step' && rows[S.selection.index]) rows[S.selection.index].classList.add('sel');
    return current.el;
  }

  // Builds the thread of the open recipe into a new element.
  function build() {
    const steps = S.recipe.steps;
    const lay = layout(steps);
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('class', 'wires');
    svg.setAttribute('width', String(kWidth));
    svg.setAttribute('height', String(lay.height));
    svg.innerHTML = wiresMarkup(lay);
    const rows = h('div', { class: 'rows' });
    rows.innerHTML = steps.map((s, i) => rowMarkup(s, i, lay.lanes[i])).join('');
    const el = h('div', { id: 'thread', class: 'thread', style: { height: lay.height + 'px' } }, svg, rows);
    el.addEventListener('click', (e) => {
      const row = e.target.closest('.step-row');
      if (row) V.select({ kind: 'step', index: Number(row.dataset.index) });
    });
    dragRows(el);
    current = { el, svg, lay, paths: groupPaths(lay), lit: null, keys: steps.map(wireKey), recipe: S.recipe };
    dirty = false;
    lightGroup();
    return el;
  }

  // One row's summary and the wires again, after a field of that step changed.
  function refreshStep(i) {
    if (!current || !current.el.isConnected || !S.recipe) return;
    const steps = S.recipe.steps;
    const old = current.el.querySelector('.rows').children[i];
    const key = wireKey(steps[i]);
    // A field the wires do not depend on (a time, a text) changes the row alone.
    dirty = false;
    if (key === current.keys[i]) {
      if (old) old.replaceWith(rowFor(steps[i], i, current.lay.lanes[i]));
      return;
    }
    current.keys[i] = key;
    const lay = layout(steps);
    if (old) old.replaceWith(rowFor(steps[i], i, lay.lanes[i]));
    const lanesMoved = lay.lanes.some((l, j) => l !== current.lay.lanes[j]);
    if (lanesMoved) {
      const rows = current.el.querySelector('.rows').children;
      lay.lanes.forEach((l, j) => { if (l !== current.lay.lanes[j] && rows[j]) rows[j].className = rows[j].className.replace(/lane\d/, 'lane' + l); });
    }
    current.svg.innerHTML = wiresMarkup(lay);
    current.lay = lay;
    current.paths = groupPaths(lay);
    current.lit = null;
    lightGroup();
  }

  function lightGroup() {
    if (!current) return;
    const groups = current.lay.groups;
    const g = S.head === null || S.head >= groups.length ? null : groups[S.head];
    if (g === current.lit) return;
    const old = current.svg.querySelector('.grp.live');
    if (old) old.classList.remove('live');
    const mark = g === null ? null : current.svg.querySelector('.grp[data-group="' + g + '"]');
    if (mark) mark.classList.add('live');
    current.svg.querySelector('.live-wires').setAttribute('d', g === null ? '' : current.paths.get(g) || '');
    current.lit = g;
  }

  // Dragging a row onto another moves the step to that row's index, one less when it moves down.
  function dragRows(el) {
    let from = null;
    el.addEventListener('dragstart', (e) => {
      const row = e.target.closest('.step-row');
      if (!row) return;
      from = Number(row.dataset.index);
      S.moving = true;
      e.dataTransfer.effectAllowed = 'move';
      e.dataTransfer.setData('text/plain', String(from));
    });
    el.addEventListener('dragover', (e) => { if (from !== null && e.target.closest('.step-row')) e.preventDefault(); });
    el.addEventListener('drop', (e) => {
      const row = e.target.closest('.step-row');
      if (from === null || !row) return;
      e.preventDefault();
      const to = Number(row.dataset.index);
      const f = from;
      from = null;
      S.moving = false;
      V.edit.moveStep(f, to);
    });
    el.addEventListener('dragend', () => { from = null; S.moving = false; });
  }

  V.thread = { layout, build, reuse, refreshStep, lightGroup, kRow };
  // The head's row alone changes on a run step; the group's wires follow it, and an idle phase
  // puts out the light.
  const baseHead = V.draw.head;
  V.draw.head = function () {
    // A redrawn thread drew the head's row anew; the old mark must not outlive a move or idle.
    for (const row of document.querySelectorAll('#thread .step-row.head')) {
      if (Number(row.dataset.index) !== S.head) row.classList.remove('head');
    }
    baseHead();
    lightGroup();
  };
})();
