// The picture of the target's window with the recipe's boxes: grabbing frames, drawing, moving
// and resizing boxes, picking a point, reading a box (once or live) and the enlarged overlay.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;
  const kMinSize = 0.01;
  const kLiveMs = 1200;
  const kOverlayChrome = 96;

  // ---- one picture (the small one in the right column, the big one in the overlay) ----------
  // The elements stay for the page's life: a drag holds the pointer on the layer while boxes
  // and the frame are redrawn under it.
  function makePicture(kind) {
    const img = h('img', { class: 'frame', alt: '', draggable: 'false' });
    const line = h('span');
    const text = h('div', { class: 'pic-text' }, line);
    const layer = h('div', { class: 'layer' });
    const el = h('div', { class: 'pic ' + kind }, img, text, layer);
    const pic = { el, img, text, line, layer, shownWidth: null };
    layer.addEventListener('pointerdown', (e) => pointerDown(pic, e));
    layer.addEventListener('pointermove', (e) => pointerMove(pic, e));
    layer.addEventListener('pointerup', (e) => pointerUp(pic, e));
    layer.addEventListener('pointercancel', (e) => pointerUp(pic, e));
    return pic;
  }
  const small = makePicture('small');
  const big = makePicture('big');
  V.pictures = { small, big };

  function frameShown() { return typeof S.frame === 'string' && S.frame !== ''; }
  function aspect() {
    const [w, hgt] = S.frameSize;
    return V.num(w) && V.num(hgt) && w > 0 && hgt > 0 ? w / hgt : 16 / 9;
  }

  function drawFrame(pic) {
    pic.el.style.aspectRatio = String(aspect());
    if (frameShown()) {
      const src = 'data:image/jpeg;base64,' + S.frame;
      if (pic.img.getAttribute('src') !== src) pic.img.setAttribute('src', src);
      pic.img.hidden = false;
      pic.text.hidden = true;
      pic.shownWidth = S.frameSize[0];
    } else {
      pic.img.removeAttribute('src');
      pic.img.hidden = true;
      pic.text.hidden = false;
      pic.line.textContent = S.frameError !== null ? S.frameError
        : 'Press Grab to freeze the game, then drag a box over anything you want Vornik to read.';
      pic.shownWidth = null;
    }
  }

  const pct = (v) => (v * 100) + '%';
  function place(el, r) {
    el.style.left = pct(r.x); el.style.top = pct(r.y); el.style.width = pct(r.w); el.style.height = pct(r.h);
    return el;
  }
  function finite(b) { return V.num(b.x) && V.num(b.y) && V.num(b.w) && V.num(b.h); }

  function boxElement(b, i, selected) {
    // A name above a box at the picture's top edge would be cut off: it goes inside then.
    const el = place(h('div', { class: 'box' + (selected ? ' sel' : '') + (b.y < 0.06 ? ' top' : ''), dataset: { box: String(i) } },
      h('span', { class: 'box-name' }, b.name)), b);
    if (selected) {
      el.append(h('button', { type: 'button', class: 'box-del', 'aria-label': 'Delete box', dataset: { del: String(i) } }, '×'));
      for (const c of ['nw', 'ne', 'sw', 'se']) el.append(h('span', { class: 'handle ' + c, dataset: { handle: c } }));
      const r = S.reading;
      if (r && r.box === i && r.reply && Array.isArray(r.reply.words)) {
        for (const w of r.reply.words) {
          if (V.isObj(w) && V.isObj(w.rect) && finite(w.rect)) el.append(place(h('span', { class: 'word' }), w.rect));
        }
      }
    }
    return el;
  }

  function drawBoxes(pic) {
    const kids = [];
    const boxes = S.recipe ? S.recipe.regions : [];
    const sel = V.selectedBox();
    boxes.forEach((b, i) => { if (finite(b)) kids.push(boxElement(b, i, b === sel)); });
    if (S.drag) kids.push(place(h('div', { class: 'box sel drawing' }), S.drag));
    if (Array.isArray(S.spot) && V.num(S.spot[0]) && V.num(S.spot[1])) {
      kids.push(h('span', { class: 'spot', style: { left: pct(S.spot[0]), top: pct(S.spot[1]) } }));
    }
    pic.layer.replaceChildren(...kids);
    pic.el.classList.toggle('picking', S.pick !== null);
  }

  function drawPicture(pic) { drawFrame(pic); drawBoxes(pic); }
  V.draw.picture = function () {
    drawPicture(small);
    if (S.big) { drawPicture(big); sizeBig(); }
  };
  V.draw.boxes = function () { drawBoxes(small); if (S.big) drawBoxes(big); };

  // ---- pointer ----------------------------------------------------------------------------------
  let gesture = null;
  function point(pic, e) {
    const r = pic.layer.getBoundingClientRect();
    return { x: V.clamp((e.clientX - r.left) / r.width, 0, 1), y: V.clamp((e.clientY - r.top) / r.height, 0, 1) };
  }
  const round3 = (v) => Math.round(v * 1000) / 1000;

  function pointerDown(pic, e) {
    if (e.button !== 0 || !S.recipe) return;
    const p = point(pic, e);
    if (S.pick !== null) {
      const target = V.pickTarget();
      if (target) { target.x = round3(p.x); target.y = round3(p.y); }
      closeOverlay();
      if (target) V.recipes.changed();
      V.redrawAll();
      return;
    }
    const del = e.target.closest('[data-del]');
    if (del) { V.recipes.deleteBox(Number(del.dataset.del)); return; }
    const handle = e.target.closest('[data-handle]');
    const boxEl = e.target.closest('[data-box]');
    if (boxEl) {
      const i = Number(boxEl.dataset.box);
      const b = S.recipe.regions[i];
      if (!b) return;
      if (V.selectedBox() !== b) V.selectBox(i);
      gesture = { kind: handle ? handle.dataset.handle : 'move', box: b, start: p,
                  from: { x: b.x, y: b.y, w: b.w, h: b.h } };
      S.moving = true;
    } else if (frameShown()) {
      gesture = { kind: 'draw', start: p };
      S.drag = { x: p.x, y: p.y, w: 0, h: 0 };
      V.redraw('boxes');
    } else {
      return;
    }
    pic.layer.setPointerCapture(e.pointerId);
    e.preventDefault();
  }

  function pointerMove(pic, e) {
    if (!gesture) return;
    const p = point(pic, e);
    const g = gesture;
    if (g.kind === 'draw') {
      S.drag = { x: Math.min(g.start.x, p.x), y: Math.min(g.start.y, p.y),
                 w: Math.abs(p.x - g.start.x), h: Math.abs(p.y - g.start.y) };
    } else if (g.kind === 'move') {
      g.box.x = V.clamp(g.from.x + p.x - g.start.x, 0, 1 - g.from.w);
      g.box.y = V.clamp(g.from.y + p.y - g.start.y, 0, 1 - g.from.h);
    } else {
      resize(g.box, g.from, g.kind, p);
    }
    V.redraw('boxes');
  }

  // West and north move their edge and keep the opposite one; east and south change the size.
  // Either way a box keeps at least kMinSize and stays inside the picture.
  function resize(b, from, corner, p) {
    if (corner.includes('w')) {
      const right = from.x + from.w;
      b.x = V.clamp(p.x, 0, right - kMinSize);
      b.w = right - b.x;
    } else {
      b.w = V.clamp(p.x - from.x, kMinSize, 1 - from.x);
    }
    if (corner.includes('n')) {
      const bottom = from.y + from.h;
      b.y = V.clamp(p.y, 0, bottom - kMinSize);
      b.h = bottom - b.y;
    } else {
      b.h = V.clamp(p.y - from.y, kMinSize, 1 - from.y);
    }
  }

  function pointerUp(pic, e) {
    if (!gesture) return;
    const g = gesture;
    gesture = null;
    S.moving = false;
    if (pic.layer.hasPointerCapture(e.pointerId)) pic.layer.releasePointerCapture(e.pointerId);
    if (g.kind === 'draw') {
      const d = S.drag;
      S.drag = null;
      if (e.type !== 'pointercancel' && d && d.w > kMinSize && d.h > kMinSize && S.recipe) {
        S.recipe.regions.push({ name: V.recipes.freeBoxName(), x: d.x, y: d.y, w: d.w, h: d.h });
        S.selection = { kind: 'box', index: S.recipe.regions.length - 1 };
        V.recipes.changed();
        V.redrawAll();
      } else {
        V.redraw('boxes');
      }
      return;
    }
    const b = g.box;
    if (b.x !== g.from.x || b.y !== g.from.y || b.w !== g.from.w || b.h !== g.from.h) V.recipes.changed();
    V.redrawAll();
  }

  // ---- frames -------------------------------------------------------------------------------------
  function takeFrame(reply) {
    if (!V.isObj(reply) || typeof reply.jpeg !== 'string' || !V.num(reply.width) || !V.num(reply.height)) return false;
    S.frame = reply.jpeg;
    S.frameSize = [reply.width, reply.height];
    S.frameError = null;
    return true;
  }

  V.grab = async function () {
    try {
      takeFrame(await V.call('frame'));
    } catch (e) {
      S.frame = null;
      S.frameError = V.errorText(e);
    }
    V.redraw('right', 'overlay');
  };

  // ---- reading a box ------------------------------------------------------------------------------
  V.readBox = async function () {
    const b = V.selectedBox();
    if (!b || S.readBusy) return;
    const i = S.recipe.regions.indexOf(b);
    S.readBusy = true;
    V.redraw('readButtons');
    let sameWidth = true;
    try {
      const reply = await V.call('read_box', { rect: { x: b.x, y: b.y, w: b.w, h: b.h } });
      // A reply that is not a reading is left aside: the last reading stays.
      if (V.isObj(reply)) S.reading = { reply, box: i };
      if (V.isObj(reply) && typeof reply.frame === 'string' && V.num(reply.width) && V.num(reply.height)) {
        sameWidth = small.shownWidth === reply.width;
        takeFrame({ jpeg: reply.frame, width: reply.width, height: reply.height });
      }
    } catch (e) {
      S.reading = { error: V.errorText(e), box: i };
    }
    S.readBusy = false;
    if (sameWidth) {
      // Same picture size: only the pictures and the reading change.
      V.redraw('picture', 'reading', 'readButtons', 'overlay');
    } else {
      V.redraw('right', 'overlay');
    }
  };

  let readLiveTimer = null;
  V.toggleReadLive = function () {
    S.readLive = !S.readLive;
    clearInterval(readLiveTimer);
    readLiveTimer = null;
    if (S.readLive) {
      readLiveTimer = setInterval(() => {
        if (S.readLive && V.selectedBox() && !S.moving && !S.drag) V.readBox();
      }, kLiveMs);
      V.readBox();
    }
    V.redraw('readButtons', 'overlay');
  };

  // Read buttons, the same pair in the right column and the overlay's bar.
  V.readButtons = function () {
    return [
      h('button', { type: 'button', class: 'btn read-once', onclick: () => V.readBox() },
        S.readBusy ? 'Reading…' : 'Read this box'),
      h('button', { type: 'button', class: 'btn read-live' + (S.readLive ? ' lit' : ''), 'aria-pressed': String(S.readLive),
                    onclick: () => V.toggleReadLive() }, 'Read live'),
    ];
  };

  // ---- the enlarged overlay -----------------------------------------------------------------------
  let liveTimer = null;
  function setLive(on) {
    S.live = on;
    clearInterval(liveTimer);
    liveTimer = null;
    if (on) {
      liveTimer = setInterval(() => {
        if (S.moving || S.drag) return;
        V.call('frame').then((reply) => {
          if (S.live && takeFrame(reply)) { drawFrame(small); drawFrame(big); sizeBig(); }
        }, () => { /* the next tick tries again */ });
      }, kLiveMs);
    }
  }

  V.openOverlay = async function () {
    if (!frameShown()) await V.grab();
    S.big = true;
    V.redraw('overlay');
  };
  // Opens the picture to pick the point of a target: path leads from the recipe to that target.
  V.startPick = async function (path) {
    S.pick = path;
    await V.grab();
    S.big = true;
    V.redraw('overlay', 'boxes');
  };
  V.pickTarget = function () {
    let o = S.recipe;
    for (const k of S.pick || []) { if (!o || typeof o !== 'object') return null; o = o[k]; }
    return V.isObj(o) ? o : null;
  };
  function closeOverlay() {
    S.big = false;
    S.pick = null;
    setLive(false);
    V.redraw('overlay', 'boxes');
  }
  V.closeOverlay = closeOverlay;

  function sizeBig() {
    const a = aspect();
    let height = Math.max(60, window.innerHeight - kOverlayChrome);
    let width = height * a;
    const room = window.innerWidth - 32;
    if (width > room) { width = room; height = width / a; }
    big.el.style.width = width + 'px';
    big.el.style.height = height + 'px';
  }

  V.draw.overlay = function () {
    const el = V.$('overlay');
    el.hidden = !S.big;
    if (!S.big) return;
    const b = V.selectedBox();
    const i = b ? S.recipe.regions.indexOf(b) : -1;
    const help = S.pick !== null ? 'Click the spot on the game. Esc cancels.'
      : 'Drag to draw a box. Drag a box to move it, or its corners to resize.';
    const boxTools = b && S.pick === null ? [
      h('label', { class: 'field' }, 'Name',
        h('input', { type: 'text', class: 'box-name-field', value: b.name,
                     onchange: (e) => { e.target.value = V.recipes.renameBox(i, e.target.value); } })),
      V.readButtons(),
      h('button', { type: 'button', class: 'btn danger', onclick: () => V.recipes.deleteBox(i) }, 'Delete box'),
    ] : [];
    const bar = h('div', { class: 'overlay-bar' },
      h('span', { class: 'help' }, help),
      h('span', { class: 'bar-tools' }, boxTools),
      h('span', { class: 'spacer' }),
      h('button', { type: 'button', class: 'btn', onclick: () => V.grab() }, 'Grab frame'),
      h('button', { type: 'button', class: 'btn live' + (S.live ? ' lit' : ''), 'aria-pressed': String(S.live),
                    onclick: () => { setLive(!S.live); V.redraw('overlay'); } }, 'Live'),
      h('button', { type: 'button', class: 'btn', onclick: closeOverlay }, 'Close'));
    // Keep the name field while it is being typed in.
    const old = el.querySelector('.overlay-bar');
    const focused = old && old.contains(document.activeElement) && document.activeElement.classList.contains('box-name-field');
    if (old && focused && b) {
      old.querySelector('.help').replaceWith(bar.querySelector('.help'));
    } else if (old) {
      old.replaceWith(bar);
    } else {
      el.replaceChildren(bar, h('div', { class: 'stage' }, big.el));
    }
    if (!big.el.isConnected) el.append(h('div', { class: 'stage' }, big.el));
    drawPicture(big);
    sizeBig();
  };

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && S.big) { e.preventDefault(); closeOverlay(); }
  });
  window.addEventListener('resize', () => { if (S.big) sizeBig(); });
})();
