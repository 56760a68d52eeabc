// The header: status line and transport buttons by phase, the three guard chips, the body's
// phase class, and the banner under the header.
'use strict';
(function () {
  const V = window.V;
  const S = V.state;
  const h = V.h;

  function statusLine() {
    switch (S.phase) {
      case 'armed': return 'Armed: press Start on the overlay';
      case 'countdown': return S.message || 'Starting';
      case 'running': return 'Running, loop ' + (S.loops + 1);
      case 'paused': return 'Paused, safe';
      case 'recording': return 'Recording: stop on the overlay';
      default: return 'Ready';
    }
  }
  const kPrimary = { idle: 'Arm', armed: 'Start', countdown: 'Cancel', running: 'Pause', paused: 'Resume',
                     recording: 'Recording' };

  V.draw.header = function () {
    V.$('status').textContent = statusLine();
    V.$('record').querySelector('.label').textContent = S.phase === 'recording' ? 'Stop recording' : 'Record';
    V.$('primary').querySelector('.label').textContent = kPrimary[S.phase];
    V.$('stop').hidden = S.phase === 'idle' || S.phase === 'recording';
    document.body.classList.remove('idle', 'armed', 'running', 'paused', 'recording', 'countdown');
    document.body.classList.add(S.phase === 'countdown' ? 'armed' : S.phase);
    V.draw.banner();
  };

  V.draw.banner = function () {
    const el = V.$('banner');
    const show = S.message !== null && S.message !== '' && (S.phase === 'paused' || S.phase === 'idle');
    el.hidden = !show;
    if (!show) return;
    el.textContent = S.message;
    el.className = 'banner ' + (S.phase === 'paused' ? 'amber' : S.message === 'Finished.' ? 'neutral' : 'red');
  };

  V.draw.chips = function () {
    const g = S.guard || {};
    const target = typeof g.target === 'string' ? g.target : '';
    const chip = (text, ok) => h('span', { class: 'chip ' + (ok ? 'ok' : 'warn') },
      h('span', { class: 'chip-mark', 'aria-hidden': 'true' }, ok ? '✓' : '!'), text);
    V.$('chips').replaceChildren(
      chip(target + ' open', g.open === true),
      chip('In focus', g.focused === true),
      chip('Hands off', g.hands_off === true));
  };

  function press(name) {
    V.call(name).catch((e) => V.toast(e));
  }
  V.$('record').addEventListener('click', () => press('press_record'));
  V.$('primary').addEventListener('click', () => press('press_primary'));
  V.$('stop').addEventListener('click', () => press('press_stop'));
})();
