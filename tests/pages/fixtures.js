// Small fixtures shared by the main page's tests, the screenshots and the benchmark.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const frameJpeg = fs.readFileSync(path.join(__dirname, 'fixtures/frame.jpg')).toString('base64');
const cropJpeg = fs.readFileSync(path.join(__dirname, 'fixtures/crop.jpg')).toString('base64');

const guard = (over = {}) => ({ target: 'Roblox', open: true, focused: true, hands_off: true, accessibility: true,
  input_monitoring: true, screen_recording: true, tap: true, ...over });
const phase = (name, message = null, auto = false) => ({ phase: name, message, auto });

function farm() {
  return {
    version: 1, name: 'Coin farm', target: 'Roblox',
    regions: [
      { name: 'Coins', x: 0.025, y: 0.05, w: 0.32, h: 0.12 },
      { name: 'Play button', x: 0.36, y: 0.47, w: 0.26, h: 0.12, while_present: true },
    ],
    steps: [
      { kind: 'label', name: 'Start' },
      { kind: 'click', target: { type: 'region', name: 'Play button' }, button: 'left', count: 1 },
      { kind: 'walk', dir: 'forward', ms: 1200 },
      { kind: 'jump' },
      { kind: 'read', region: 'Coins', into: 'coins', on_fail: { retries: 2, then: { type: 'next' } } },
      { kind: 'wait_until', cond: { type: 'not', cond: { type: 'text_contains', region: 'Coins', text: 'full' } },
        timeout_ms: 10000, every_ms: 500, on_fail: { retries: 0, then: { type: 'stop', message: null } } },
      { kind: 'repeat', label: 'Start', times: null },
    ],
    watchers: [{ cond: { type: 'text_contains', region: 'Play button', text: 'PLAY' }, then: { type: 'goto', label: 'Start' },
                 every_ms: 1000, cooldown_ms: 30000 }],
    limits: { max_runtime_s: 7200, max_loops: 500, stall_s: 600 },
  };
}
function jump() {
  return {
    version: 1, name: 'Anti-idle jump', regions: [],
    steps: [{ kind: 'label', name: 'Start' }, { kind: 'jump' }, { kind: 'wait', ms: 300000 },
            { kind: 'repeat', label: 'Start', times: null }],
    watchers: [], limits: { max_runtime_s: 28800, max_loops: null, stall_s: null },
  };
}

// The bridge table of a page that starts idle with these recipes.
function mainTable({ recipes = [jump(), farm()], start = phase('idle'), status = guard(), extra = {} } = {}) {
  return {
    snapshot: { ok: [status, start] },
    recipes_list: { ok: recipes },
    apps: { ok: [['Roblox', true], ['Terminal', true]] },
    frame: { ok: { jpeg: frameJpeg, width: 800, height: 450 } },
    ...extra,
  };
}

const readingOf = (text, { confidence = 0.93, number = null, words = [] } = {}) => ({
  text, confidence, number, words, crop: cropJpeg, frame: frameJpeg, width: 800, height: 450,
});

module.exports = { frameJpeg, cropJpeg, guard, phase, farm, jump, mainTable, readingOf };
