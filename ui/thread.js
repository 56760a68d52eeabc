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

  const labelIndex = (steps, name) => steps.findIndex((s) => V.isObj(s) && s.kind === 'label' && s.name === name);
  const fallsThrough = (s) => !(V.isObj(s) && (s.kind === 'goto' || s.kind === 'stop' || (s.kind === 'repeat' &&
    (s.times === null || s.times === undefined))));
  const isGoto = (f) => V.isObj(f) && f.type === 'goto' && typeof f.label === 'string';

  // Lanes, groups and wires of a step list, as geometry: each wire {from, to, kind, group, d}
  // with kind straight, curve, jump or fail; group null for failure wires.
  function layout(steps) {
    const n = steps.length;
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
    return out + `<g class="fails">${fail.join('')}</g>`;
  }

  function rowFor(step, i, lane) {
    const sum = V.summary(step);
    const row = h('div', {
      class: 'step-row lane' + lane + (S.head === i ? ' head' : '') + (isSelected(i) ? ' sel' : ''),
      dataset: { index: String(i) }, draggable: 'true',
    }, h('span', { class: 'bead ' + sum.bead }),
    h('span', { class: 'step-text' }, V.summaryNodes(sum.parts)),
    sum.flag ? h('span', { class: 'flag' }, sum.flag) : null,
    sum.measure !== null ? h('span', { class: 'measure mono' }, sum.measure) : null);
    return row;
  }
  const isSelected = (i) => S.selection.kind === 'step' && S.selection.index === i;

  let current = null; // {el, svg, lay}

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
    const frag = document.createDocumentFragment();
    steps.forEach((s, i) => frag.append(rowFor(s, i, lay.lanes[i])));
    rows.append(frag);
    const el = h('div', { id: 'thread', class: 'thread', style: { height: lay.height + 'px' } }, svg, rows);
    el.addEventListener('click', (e) => {
      const row = e.target.closest('.step-row');
      if (row) V.select({ kind: 'step', index: Number(row.dataset.index) });
    });
    dragRows(el);
    current = { el, svg, lay };
    lightGroup();
    return el;
  }

  // One row's summary and the wires again, after a field of that step changed.
  function refreshStep(i) {
    if (!current || !current.el.isConnected || !S.recipe) return;
    const steps = S.recipe.steps;
    const lay = layout(steps);
    const old = current.el.querySelector('.rows').children[i];
    if (old) old.replaceWith(rowFor(steps[i], i, lay.lanes[i]));
    const lanesMoved = lay.lanes.some((l, j) => l !== current.lay.lanes[j]);
    if (lanesMoved) {
      const rows = current.el.querySelector('.rows').children;
      lay.lanes.forEach((l, j) => { if (l !== current.lay.lanes[j] && rows[j]) rows[j].className = rows[j].className.replace(/lane\d/, 'lane' + l); });
    }
    current.svg.innerHTML = wiresMarkup(lay);
    current.lay = lay;
    lightGroup();
  }

  function lightGroup() {
    if (!current) return;
    const old = current.svg.querySelector('.grp.live');
    if (old) old.classList.remove('live');
    if (S.head === null || !current.lay.groups || S.head >= current.lay.groups.length) return;
    const g = current.svg.querySelector('.grp[data-group="' + current.lay.groups[S.head] + '"]');
    if (g) g.classList.add('live');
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

  V.thread = { layout, build, refreshStep, lightGroup, kRow };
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
