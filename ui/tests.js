// The inspector's test buttons: they ask the native side about the screen now, without running
// anything, and write one line of answer beside the button.
//
// For the inspector:
//   V.runTest(kind, ctx, line)  runs one test; `line` is the answer element beside the button.
//     kind 'check'  ctx {cond}   "Test this check" on a condition of the open recipe
//     kind 'find'   ctx {step}   "Find it now" on a click_text step
//     kind 'read'   ctx {step}   "Test this read" on a read or switch step (its `region`)
//     kind 'notify' ctx {step}   "Send test notification" on a notify step
//     kind 'color'  ctx {cond}   "Take color from the game" on a color condition (answers in the toast)
//     kind 'thumb'  ctx {cond}   "Save/Replace picture from the game" on an image condition (toast)
//   The line gets its text and the class "test-line" plus "yes" or "no" (none while waiting).
//   `color` and `thumb` change the condition in place and count as a change of the recipe.
//   V.testButton(kind, ctx) gives the button and its line in one row (the button's text follows
//   the kind); V.testButtons.<kind>(container, ctx) appends that row and gives the button.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;

  function say(line, text, tone) {
    if (!line) return;
    line.textContent = text;
    line.className = 'test-line' + (tone ? ' ' + tone : '');
  }
  const boxNamed = (name) => (S.recipe && typeof name === 'string'
    ? S.recipe.regions.find((b) => b.name === name) || null : null);
  const rect = (b) => ({ x: b.x, y: b.y, w: b.w, h: b.h });

  function usesVar(c) {
    if (!V.isObj(c)) return false;
    return c.type === 'var' || usesVar(c.cond);
  }

  async function check({ cond }, line) {
    say(line, 'Checking…');
    const note = usesVar(cond) ? ' Saved values are 0 outside a run.' : '';
    try {
      const answer = await V.call('check_cond', { recipe: S.recipe, cond });
      if (answer === true) say(line, 'Yes, true right now.' + note, 'yes');
      else if (answer === false) say(line, 'No, not true right now.' + note, 'no');
      else say(line, 'Couldn’t tell. Check the box and that ' + V.targetName() + ' is on screen.', 'no');
    } catch (e) {
      say(line, V.errorText(e), 'no');
    }
  }

  const pct = (v) => (v * 100).toFixed(1) + '%';

  async function find({ step }, line) {
    const box = boxNamed(step.region);
    if (!box) { say(line, 'Pick a box first', 'no'); return; }
    const words = typeof step.text === 'string' ? step.text : '';
    if (words.trim() === '') { say(line, 'Type the words first', 'no'); return; }
    say(line, 'Looking…');
    try {
      const f = await V.call('frame');
      if (V.isObj(f) && typeof f.jpeg === 'string' && V.num(f.width) && V.num(f.height)) {
        S.frame = f.jpeg;
        S.frameSize = [f.width, f.height];
        S.frameError = null;
        V.redraw('picture', 'overlay');
      }
      const point = await V.call('find_text', { rect: rect(box), text: words });
      if (Array.isArray(point) && V.num(point[0]) && V.num(point[1])) {
        S.spot = [point[0], point[1]];
        say(line, 'Found. It would click at ' + pct(point[0]) + ', ' + pct(point[1]) + ', marked on the preview.', 'yes');
      } else {
        S.spot = null;
        say(line, '“' + words + '” isn’t in that box right now.', 'no');
      }
      V.redraw('boxes');
    } catch (e) {
      say(line, V.errorText(e), 'no');
    }
  }

  async function read({ step }, line) {
    const box = boxNamed(step.region);
    if (!box) { say(line, 'Pick a box first', 'no'); return; }
    say(line, 'Reading…');
    try {
      const r = await V.call('read_box', { rect: rect(box) });
      const text = V.isObj(r) && typeof r.text === 'string' ? r.text : '';
      if (text === '') { say(line, 'Vision found no text in this box.', 'no'); return; }
      const part = V.num(r.number) ? 'number ' + V.grouped(r.number) : 'not a number';
      const sure = Math.round((V.num(r.confidence) ? r.confidence : 0) * 100);
      say(line, 'Read “' + text + '”, ' + part + ', ' + sure + '% sure.', 'yes');
    } catch (e) {
      say(line, V.errorText(e), 'no');
    }
  }

  async function notify({ step }, line) {
    say(line, 'Sending…');
    const message = typeof step.message === 'string' && step.message !== '' ? step.message : 'Test from Vornik';
    try {
      await V.call('test_notification', { message });
      say(line, 'Sent.', 'yes');
    } catch (e) {
      say(line, V.errorText(e), 'no');
    }
  }

  // The two that take something from the game answer in the toast and change the condition.
  function edited() {
    V.recipes.changed();
    V.redraw('centre', 'inspector');
  }
  async function color({ cond }) {
    const box = boxNamed(cond.region);
    if (!box) { V.toast('Pick a box first'); return; }
    try {
      const rgb = await V.call('color_box', { rect: rect(box) });
      if (!Array.isArray(rgb) || rgb.length !== 3 || !rgb.every(V.num)) return;
      cond.rgb = rgb;
      edited();
    } catch (e) {
      V.toast(e);
    }
  }
  async function thumb({ cond }) {
    const box = boxNamed(cond.region);
    if (!box) { V.toast('Pick a box first'); return; }
    try {
      const hex = await V.call('thumb_box', { rect: rect(box) });
      if (typeof hex !== 'string') return;
      cond.thumb = hex;
      V.toast('Picture saved');
      edited();
    } catch (e) {
      V.toast(e);
    }
  }

  const kRun = { check, find, read, notify, color, thumb };
  V.runTest = function (kind, ctx, line) {
    const run = kRun[kind];
    if (!run || !S.recipe || !V.isObj(ctx)) return Promise.resolve();
    return run(ctx, line);
  };

  function label(kind, ctx) {
    switch (kind) {
      case 'check': return 'Test this check';
      case 'find': return 'Find it now';
      case 'read': return 'Test this read';
      case 'notify': return 'Send test notification';
      case 'color': return 'Take color from the game';
      default: return V.isObj(ctx.cond) && typeof ctx.cond.thumb === 'string' && ctx.cond.thumb !== ''
        ? 'Replace picture from the game' : 'Save picture from the game';
    }
  }
  // The button with its answer line, in one row.
  V.testButton = function (kind, ctx) {
    const line = h('span', { class: 'test-line' });
    return h('div', { class: 'itest' }, h('button', { type: 'button', class: 'btn small', dataset: { test: kind },
                                                      onclick: () => V.runTest(kind, ctx, line) }, label(kind, ctx)), line);
  };
  V.testButtons = {};
  for (const kind of Object.keys(kRun)) {
    V.testButtons[kind] = (container, ctx) => {
      const row = V.testButton(kind, ctx);
      container.append(row);
      return row.firstChild;
    };
  }
})();
