// The right column: the picture and its buttons, the read buttons of a selected box, the last
// reading, the inspector's place (the recipe editor fills V.draw.inspector) and the log.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;
  const kLogShown = 8;

  const readBar = h('div', { class: 'read-bar' });
  const reading = h('div', { class: 'reading', id: 'reading' });
  const inspector = h('div', { class: 'inspector', id: 'inspector' });
  const log = h('div', { class: 'log', id: 'log' });
  V.$('right').replaceChildren(
    h('div', { class: 'pic-wrap' }, V.pictures.small.el),
    h('div', { class: 'pic-buttons' },
      h('button', { type: 'button', class: 'btn', id: 'grab', onclick: () => V.grab() }, 'Grab frame'),
      h('button', { type: 'button', class: 'btn', id: 'bigger', onclick: () => V.openOverlay() }, 'Bigger')),
    readBar, reading, inspector,
    h('section', { class: 'log-sec' }, h('div', { class: 'sec-title' }, 'Log'), log));

  V.draw.readButtons = function () {
    const b = V.selectedBox();
    readBar.hidden = !b;
    readBar.replaceChildren(...(b ? V.readButtons() : []));
    const bar = document.querySelector('#overlay .bar-tools');
    if (bar && S.big) {
      const once = bar.querySelector('.read-once');
      const live = bar.querySelector('.read-live');
      if (once) once.textContent = S.readBusy ? 'Reading…' : 'Read this box';
      if (live) { live.classList.toggle('lit', S.readLive); live.setAttribute('aria-pressed', String(S.readLive)); }
    }
  };

  V.draw.reading = function () {
    const r = S.reading;
    if (!r) { reading.hidden = true; reading.replaceChildren(); return; }
    reading.hidden = false;
    if (r.error !== undefined) {
      reading.replaceChildren(h('div', { class: 'reading-error' }, r.error));
      return;
    }
    const rep = r.reply;
    const text = typeof rep.text === 'string' ? rep.text : '';
    const parts = [
      h('div', { class: 'sec-title' }, 'What Vornik saw'),
      typeof rep.crop === 'string' && rep.crop !== ''
        ? h('img', { class: 'crop', alt: '', src: 'data:image/jpeg;base64,' + rep.crop }) : null,
      h('div', { class: 'sec-title' }, 'What it read'),
      h('div', { class: 'read-text' + (text ? '' : ' none') }, text || 'Nothing'),
    ];
    if (text) {
      const conf = V.num(rep.confidence) ? rep.confidence : 0;
      parts.push(h('div', { class: 'read-facts' },
        h('span', {}, Math.round(conf * 100) + '% sure'),
        h('span', {}, V.num(rep.number) ? 'As a number: ' + V.grouped(rep.number) : 'Not a number')));
    } else {
      parts.push(h('div', { class: 'read-hint' }, 'Vision found no text here. Try a tighter box around the text.'));
    }
    reading.replaceChildren(...parts);
  };

  // The editor's inspector draws here.
  V.inspectorEl = inspector;

  V.draw.log = function () {
    const last = S.log.slice(-kLogShown);
    if (!last.length) { log.replaceChildren(h('div', { class: 'empty' }, 'Nothing yet')); return; }
    log.replaceChildren(...last.map((e) => h('div', { class: 'log-row ' + e.tone },
      h('span', { class: 'clock mono' }, e.clock), h('span', { class: 'line' }, e.line))));
  };

  V.draw.right = function () {
    V.redraw('picture', 'readButtons', 'reading', 'inspector', 'log');
  };
})();
