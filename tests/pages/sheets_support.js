// Fixtures of the sheets' tests: a recording at its three levels and a recipe for the preview.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// 23 letters and a present: its first 24 characters end inside no surrogate pair only when the
// cut counts characters, not UTF-16 units.
const kChest = 'Open the treasure chest🎁';

const recording = {
  smart: {
    steps: [
      { kind: 'walk', dir: 'forward', ms: 1200 },
      { kind: 'wait', ms: 2000 },
      { kind: 'click', target: { type: 'at', x: 0.5, y: 0.62 }, button: 'left', count: 2 },
      { kind: 'wait', ms: 4500 },
      { kind: 'jump' },
      { kind: 'wait', ms: 900 },
      { kind: 'interact' },
      { kind: 'wait', ms: 700 },
      { kind: 'key', key: 'tab', hold_ms: 90 },
    ],
    hints: [
      { index: 1, ms: 2000, text: kChest + ' now', rect: { x: 0.3, y: 0.4, w: 0.4, h: 0.08 } },
      { index: 3, ms: 4500, text: kChest + ' again', rect: { x: 0.31, y: 0.41, w: 0.38, h: 0.07 } },
      { index: 5, ms: 900, text: 'Coins', rect: { x: 0.7, y: 0.1, w: 0.1, h: 0.05 } },
      { index: 7, ms: 700, text: 'Loading', rect: { x: 0.4, y: 0.9, w: 0.2, h: 0.05 } },
    ],
  },
  tidy: {
    steps: [{ kind: 'walk', dir: 'forward', ms: 1200 }, { kind: 'wait', ms: 2000 }, { kind: 'jump' }],
    hints: [{ index: 1, ms: 2000, text: 'Ready', rect: { x: 0.1, y: 0.1, w: 0.2, h: 0.1 } }],
  },
  exact: { steps: [], hints: [] },
};

const savedAfterReview = JSON.parse(fs.readFileSync(path.join(__dirname, 'fixtures/recording_added.json'), 'utf8'));

// A recipe whose every step adds to the preview's facts.
function busy() {
  return {
    version: 1, name: 'Daily chores', regions: [{ name: 'Chat', x: 0.1, y: 0.1, w: 0.3, h: 0.1 }],
    steps: [
      { kind: 'label', name: 'Start' },
      { kind: 'walk', dir: 'left', ms: 500 },
      { kind: 'key', key: 'tab', hold_ms: 80 },
      { kind: 'jump' },
      { kind: 'type', text: 'hello' },
      { kind: 'walk', dir: 'left', ms: 500 },
      { kind: 'tool', slot: 3 },
      { kind: 'enter', name: 'code', key_ms: 0, submit: true },
      { kind: 'hold', key: 'shift' },
      { kind: 'click', target: { type: 'at', x: 0.5, y: 0.5 }, button: 'left', count: 3 },
      { kind: 'drag', from: { type: 'at', x: 0.1, y: 0.1 }, to: { type: 'at', x: 0.2, y: 0.2 }, button: 'left', ms: 600 },
      { kind: 'walk', dir: 'back', ms: 500 },
      { kind: 'interact' },
      { kind: 'type', text: 'bye' },
      { kind: 'enter', name: 'pin', key_ms: 0, submit: false },
      { kind: 'look', dir: 'left', degrees: 45, ms: null },
      { kind: 'repeat', label: 'Start', times: null },
    ],
    watchers: [], limits: { max_runtime_s: 7200, max_loops: 500, stall_s: 600 },
  };
}

// The sheet the page shows, from its state.
const sheet = (page) => page.evaluate(() => V.state.sheet);

module.exports = { kChest, recording, savedAfterReview, busy, sheet };
