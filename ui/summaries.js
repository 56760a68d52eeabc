// One-line summaries of steps, conditions and watchers: a bead shape, a text with box chips, a
// measure and a failure flag. The thread, the inspector's title, the watcher rows and the
// recording and preview sheets all show steps this way.
'use strict';
(function () {
  const V = window.V;
  const h = V.h;

  const kCmp = { lt: 'is less than', le: 'is at most', eq: 'equals', ne: 'isn’t', ge: 'is at least', gt: 'is more than' };
  const str = (v) => (typeof v === 'string' ? v : '');
  const shown = (v) => (typeof v === 'number' ? String(v) : typeof v === 'string' ? v : '?');

  // ms / 1000 with at most two decimals and no trailing zeros.
  function seconds(ms) {
    if (!V.num(ms)) return '? s';
    return String(Math.round(ms / 10) / 100) + ' s';
  }
  function keyName(k) {
    const s = str(k);
    const chars = [...s];
    if (chars.length === 1) return s.toUpperCase();
    return chars.length ? chars[0].toUpperCase() + chars.slice(1).join('') : s;
  }
  const hex2 = (v) => (V.num(v) ? Math.max(0, Math.min(255, Math.round(v))) : 0).toString(16).padStart(2, '0');
  function colour(rgb) { return '#' + (Array.isArray(rgb) ? rgb.slice(0, 3) : []).map(hex2).join(''); }

  // Pieces are texts and chips ({chip: name}); they become nodes or plain text.
  const chip = (name) => ({ chip: str(name) === '' ? 'pick a box' : str(name) });
  const quoted = (t) => '“' + str(t) + '”';

  function condParts(c) {
    if (!V.isObj(c)) return ['?'];
    switch (c.type) {
      case 'text_contains': return [chip(c.region), ' shows ' + quoted(c.text)];
      case 'number': return [chip(c.region), ' ' + (kCmp[c.cmp] || '?') + ' ' + shown(c.value)];
      case 'var': return [str(c.name) + ' ' + (kCmp[c.cmp] || '?') + ' ' + shown(c.value)];
      case 'color': return [chip(c.region), ' is ' + colour(c.rgb)];
      case 'image': return [chip(c.region), ' looks like the saved picture'];
      case 'not': return ['not (', ...condParts(c.cond), ')'];
      default: return ['?'];
    }
  }
  function targetParts(t) {
    if (!V.isObj(t)) return ['?'];
    const pc = (v) => (V.num(v) ? Math.round(v * 100) : '?') + '%';
    switch (t.type) {
      case 'at': return ['at ' + pc(t.x) + ', ' + pc(t.y)];
      case 'region': return [chip(t.name)];
      case 'text': return [quoted(t.text) + ' in ', chip(t.region)];
      default: return ['?'];
    }
  }
  function failFlag(f) {
    const t = V.isObj(f) && V.isObj(f.then) ? f.then : null;
    if (t && t.type === 'goto') return 'else ' + str(t.label);
    if (t && t.type === 'stop') return 'else stop';
    return null;
  }

  // {bead, parts, measure, flag} of a step.
  function summary(s) {
    if (!V.isObj(s)) return { bead: 'logic', parts: ['Step'], measure: null, flag: null };
    const r = (bead, parts, measure = null, flag = null) => ({ bead, parts, measure, flag });
    switch (s.kind) {
      case 'label': return r('label', [str(s.name)]);
      case 'walk': return r('input', ['Walk ' + str(s.dir)], seconds(s.ms));
      case 'jump': return r('input', ['Jump'], 'Space');
      case 'look': {
        let m = shown(s.degrees) + '°';
        if (V.num(s.cross) && s.cross !== 0) m += ' and ' + s.cross + '°';
        if (V.num(s.ms) && s.ms !== 0) m += ' in ' + seconds(s.ms);
        return r('input', ['Look ' + str(s.dir)], m);
      }
      case 'glide': {
        const w = (v) => (V.num(v) ? String(Math.round(v)) : '?');
        return r('input', ['Move mouse'], w(s.dx) + ', ' + w(s.dy) + ' in ' + seconds(s.ms));
      }
      case 'tool': return r('input', ['Use tool ' + shown(s.slot)], shown(s.slot));
      case 'interact': return r('input', ['Interact'], 'E');
      case 'click': return r('input', [(s.button === 'right' ? 'Right-click' : 'Click') + ' ', ...targetParts(s.target)],
        V.num(s.count) && s.count > 1 ? '×' + s.count : null);
      case 'click_text': return r('eye', ['Click ' + quoted(s.text) + ' in ', chip(s.region)],
        'up to ' + seconds(s.timeout_ms), failFlag(s.on_fail));
      case 'drag': return r('input', ['Drag ', ...targetParts(s.from), ' to ', ...targetParts(s.to)], seconds(s.ms));
      case 'key': return r('input', ['Press ' + keyName(s.key)], seconds(s.hold_ms));
      case 'hold': return r('input', ['Hold ' + keyName(s.key)], 'until released');
      case 'release': return r('input', ['Release ' + keyName(s.key)]);
      case 'type': return r('input', ['Type ' + quoted(s.text)]);
      case 'enter': return r('input', ['Enter ' + str(s.name) + (s.submit === true ? ' and Return' : '')],
        V.num(s.key_ms) && s.key_ms !== 0 ? seconds(s.key_ms) + ' per key' : null);
      case 'scroll': return r('input', ['Scroll'], shown(s.dy));
      case 'wait': return r('time', ['Wait'], seconds(s.ms));
      case 'wait_until': return r('eye', ['Wait until ', ...condParts(s.cond)], 'up to ' + seconds(s.timeout_ms),
        failFlag(s.on_fail));
      case 'read': return r('eye', ['Read ', chip(s.region), ' into ' + str(s.into)], null, failFlag(s.on_fail));
      case 'if': {
        const t = V.isObj(s.then) ? s.then : {};
        const m = t.type === 'goto' ? 'then ' + str(t.label) : t.type === 'stop' ? 'then stop' : null;
        return r('logic', ['If ', ...condParts(s.cond)], m);
      }
      case 'switch': return r('logic', ['Cases on ', chip(s.region)], String(Array.isArray(s.cases) ? s.cases.length : 0));
      case 'set_var': return r('logic', ['Set ' + str(s.name) + ' to ' + shown(s.value)]);
      case 'add_var': return r('logic', ['Add ' + shown(s.value) + ' to ' + str(s.name)]);
      case 'goto': return r('logic', ['Go to ' + str(s.label)]);
      case 'repeat': return r('logic', ['Repeat from ' + str(s.label)], s.times === null || s.times === undefined
        ? 'forever' : shown(s.times) + ' times');
      case 'notify': return r('logic', ['Notify ' + quoted(s.message)]);
      case 'stop': return r('logic', ['Stop']);
      default: return r('logic', ['Step']);
    }
  }

  function watcherParts(w) {
    if (!V.isObj(w)) return ['?'];
    const t = V.isObj(w.then) ? w.then : {};
    const end = t.type === 'goto' ? 'jump to ' + str(t.label) : t.type === 'stop' ? 'stop' : 'carry on';
    return ['If ', ...condParts(w.cond), ', ' + end];
  }

  const plain = (parts) => parts.map((p) => (typeof p === 'string' ? p : p.chip)).join('');
  // Nodes for a text with chips.
  function nodes(parts) {
    return parts.map((p) => (typeof p === 'string' ? p : h('span', { class: 'chip-box' + (p.chip === 'pick a box' ? ' none' : '') }, p.chip)));
  }

  V.summary = summary;
  V.summaryNodes = nodes;
  V.plainSummary = plain;
  V.watcherNodes = (w) => nodes(watcherParts(w));
  V.seconds = seconds;
  V.keyName = keyName;
  V.colourText = colour;
})();
