// The recording sheet: the steps of the last recording at a chosen level of clean-up, the pauses
// that may have been waits for a text, and adding the steps to the open recipe.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;
  const kLevels = [['exact', 'Exact'], ['tidy', 'Tidy'], ['smart', 'Smart']];
  const kBoxName = 24;

  // The sheet's own copy of one level: {level, steps, hints, boxes}. Another level starts over.
  let rec = null;
  let asked = 0;

  // The first 24 characters, never half of a surrogate pair.
  const boxNameOf = (text) => Array.from(String(text)).slice(0, kBoxName).join('');

  async function show(level) {
    const mine = ++asked;
    let reply;
    try {
      reply = await V.call('cleaned', { level });
    } catch (e) {
      V.toast(e);
      return;
    }
    // A level asked for later wins.
    if (mine !== asked) return;
    const steps = V.isObj(reply) && Array.isArray(reply.steps) ? reply.steps : [];
    const hints = V.isObj(reply) && Array.isArray(reply.hints)
      ? reply.hints.filter((x) => V.isObj(x) && Number.isInteger(x.index) && typeof x.text === 'string' && V.isObj(x.rect))
      : [];
    rec = { level, steps, hints, boxes: [] };
    draw();
  }

  function accept(hint) {
    const name = boxNameOf(hint.text);
    if (!rec.boxes.some((b) => b.name === name)) {
      const r = hint.rect;
      rec.boxes.push({ name, x: r.x, y: r.y, w: r.w, h: r.h });
    }
    const ms = V.num(hint.ms) ? hint.ms : 0;
    if (hint.index >= 0 && hint.index < rec.steps.length) {
      rec.steps[hint.index] = {
        kind: 'wait_until', cond: { type: 'text_contains', region: name, text: hint.text },
        timeout_ms: Math.max(10000, 3 * ms), every_ms: 500, on_fail: { retries: 0, then: { type: 'next' } },
      };
    }
    drop(hint);
  }
  function drop(hint) {
    rec.hints = rec.hints.filter((x) => x !== hint);
    draw();
  }

  // Both ways in first add the new boxes the recipe has no box of that name for.
  function discard() {
    asked += 1;
    V.sheets.close();
  }

  function put(replace) {
    const r = S.recipe;
    discard();
    if (!r) return;
    const have = new Set(r.regions.map((b) => b.name));
    for (const b of rec.boxes) if (!have.has(b.name)) { r.regions.push({ ...b }); have.add(b.name); }
    const steps = rec.steps.map((s) => JSON.parse(JSON.stringify(s)));
    let first = 0;
    if (replace) r.steps = steps;
    else { first = r.steps.length; r.steps.push(...steps); }
    S.selection = { kind: 'step', index: first };
    V.recipes.changed();
    V.redrawAll();
  }

  function draw() {
    if (!rec) return;
    const n = rec.steps.length;
    const target = V.targetName();
    V.sheets.open('recording',
      h('h2', {}, n ? n + ' steps from your recording' : 'Nothing was recorded'),
      h('p', {}, n ? 'Positions are saved relative to the ' + target + ' window.'
        : 'Vornik only records while ' + target + ' is in front.'),
      h('div', { class: 'levels', role: 'group' }, kLevels.map(([level, text]) => h('button', {
        type: 'button', class: 'btn seg' + (level === rec.level ? ' on' : ''), 'aria-pressed': String(level === rec.level),
        dataset: { level }, onclick: () => show(level),
      }, text))),
      rec.hints.map((hint) => h('div', { class: 'hint' },
        h('p', {}, 'You stopped for ' + V.seconds(hint.ms) + '. Were you waiting for “' + hint.text + '”?'),
        h('div', { class: 'hint-buttons' },
          h('button', { type: 'button', class: 'btn small', onclick: () => drop(hint) }, 'Keep the wait'),
          h('button', { type: 'button', class: 'btn small go', onclick: () => accept(hint) }, 'Wait until it appears')))),
      n ? h('ol', { class: 'sheet-steps' }, rec.steps.map((s) => V.sheetStep(s))) : null,
      h('div', { class: 'card-buttons' },
        h('button', { type: 'button', class: 'btn', onclick: discard }, 'Discard'),
        n ? h('button', { type: 'button', class: 'btn', onclick: () => put(true) }, 'Replace all steps') : null,
        n ? h('button', { type: 'button', class: 'btn go', onclick: () => put(false) }, 'Add to recipe') : null));
  }

  V.recording = { show };
  V.on('recorded', () => show('smart'));
})();
