// The HUD capsule: logo, status text and the buttons of the current phase. The page only tells
// the native side how wide its content is; the panel springs its glass to that width.
'use strict';
(function () {
  const kNoticeMs = 5000;
  const kPlainWidth = 40;
  const kFoldRoom = 30;

  const pill = document.getElementById('pill');
  const row = document.getElementById('row');
  const textEl = document.getElementById('text');
  const buttonsEl = document.getElementById('buttons');

  // A run never offers Pause here: moving the mouse to reach it would pause the run by itself,
  // so the first place always holds Stop.
  const kLayouts = {
    armed: (m) => ['Ready to start', [['Cancel', 'press_stop'], ['Start', 'press_primary', true]]],
    countdown: (m) => [m || 'Starting', [['Cancel', 'press_stop']]],
    running: (m) => [m || 'Running', [['Stop', 'press_stop']]],
    paused: (m, auto) => [m || 'Paused', [['Stop', 'press_stop'],
      auto ? ['Hold', 'press_hold'] : ['Resume', 'press_primary', true]]],
    recording: () => ['Recording', [['Stop recording', 'press_record', true]]],
    idle: () => ['', [['Arm', 'press_primary', true], ['Record', 'press_record']]],
  };

  let mini = false;
  let hover = false;
  let phase = null;  // the last payload of the "phase" event
  let noticeTimer = null;

  function readMini() {
    try { return window.localStorage.getItem('mini') === '1'; } catch (e) { return false; }
  }
  function storeMini(value) {
    try { window.localStorage.setItem('mini', value ? '1' : '0'); } catch (e) { /* not kept */ }
  }

  function invoke(name, args) {
    // Replies and rejections of the buttons are not shown here: the main page shows notices.
    try {
      const p = window.vornik.invoke(name, args || {});
      if (p && typeof p.then === 'function') p.then(null, () => {});
    } catch (e) { /* no bridge: nothing to tell */ }
  }

  function noticeShows() { return pill.classList.contains('notice'); }

  function fit() {
    const plain = mini && !noticeShows();
    let width = kPlainWidth;
    if (!plain) width = Math.ceil(row.getBoundingClientRect().width);
    if (hover) width += kFoldRoom;
    pill.style.width = width + 'px';
    invoke('hud_resize', { width: width });
  }

  function fold(next) {
    mini = next;
    storeMini(next);
    pill.classList.toggle('collapsed', next);
    fit();
  }

  function phaseName(payload) {
    const name = payload && typeof payload === 'object' ? payload.phase : null;
    return typeof name === 'string' && Object.prototype.hasOwnProperty.call(kLayouts, name) ? name : 'idle';
  }

  function render(payload) {
    const name = phaseName(payload);
    const still = pill.classList.contains('still');
    pill.className = ['pill', name, mini && 'collapsed', still && 'still', hover && 'hover']
      .filter(Boolean).join(' ');
    const message = payload && typeof payload.message === 'string' ? payload.message : null;
    const [text, buttons] = kLayouts[name](message, payload && payload.auto === true);
    textEl.textContent = text;
    buttonsEl.replaceChildren(...buttons.map(([label, command, go]) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      if (go) b.className = 'go';
      b.addEventListener('click', () => invoke(command));
      return b;
    }));
    fit();
  }

  function cancelNotice() {
    if (noticeTimer !== null) clearTimeout(noticeTimer);
    noticeTimer = null;
  }

  function onPhase(payload) {
    if (!payload || typeof payload !== 'object') return;
    phase = payload;
    cancelNotice();
    render(payload);
  }

  function onRun(event) {
    if (!event || event.event !== 'notice' || typeof event.message !== 'string') return;
    textEl.textContent = event.message;
    pill.classList.add('notice');
    fit();
    cancelNotice();
    noticeTimer = setTimeout(() => {
      noticeTimer = null;
      if (phase) render(phase);
    }, kNoticeMs);
  }

  function onHover(value) {
    hover = value === true;
    pill.classList.toggle('hover', hover);
    fit();
  }

  function listen(name, handler) {
    try {
      window.vornik.listen(name, (payload) => {
        try { handler(payload); } catch (e) { console.error(e); }
      });
    } catch (e) { console.error(e); }
  }

  document.getElementById('mark').addEventListener('click', () => fold(!mini));
  document.getElementById('fold').addEventListener('click', () => fold(!mini));

  mini = readMini();
  pill.classList.toggle('collapsed', mini);
  pill.classList.add('still');  // the first layout has nothing to move from
  listen('phase', onPhase);
  listen('run', onRun);
  listen('hud-hover', onHover);

  let reply;
  try { reply = window.vornik.invoke('snapshot', {}); } catch (e) { reply = Promise.reject(e); }
  Promise.resolve(reply).then((value) => {
    // A phase event that came first is newer than this reply.
    if (phase === null && !noticeShows()) render(Array.isArray(value) ? value[1] : null);
    void pill.offsetWidth;
    requestAnimationFrame(() => pill.classList.remove('still'));
  }, () => {
    requestAnimationFrame(() => pill.classList.remove('still'));
  });
})();
