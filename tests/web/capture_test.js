// The page's model of the board's lines (web/src/capture.js): the PWM outputs' levels and edges,
// the lit share the LED shows, the UART frames, and the VCD window.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const FACTS = { coreHz: 48000000, pwmPeriodCycles: 96000, pwmPeriodCounts: 48000, bitCycles: 1252 };
const P = FACTS.pwmPeriodCycles;
const source = (name) => import(path.join(__dirname, '..', '..', 'web', 'src', name));

// A capture of red's counter started at `start` and its compare values [at, compare].
async function red(start, writes) {
  const { Capture } = await source('capture.js');
  const capture = new Capture(FACTS);
  capture.add([[5, start, 0], ...writes.map(([at, compare]) => [2, at, compare])]);
  return capture;
}

test('the lit share of a window follows the compare values, set mid-period or not', async () => {
  for (const [what, start, writes, from, to, share] of [
    ['half duty', 0, [[0, 24000]], 0, 10 * P, 0.5],
    ['the 50 % ratio', 0, [[0, 23999]], 3 * P + 17, 13 * P + 17, 23999 / 48000],
    ['off, then fully on half-way', 0, [[0, 0], [10 * P, 48000]], 0, 20 * P, 0.5],
    ['on from mid-period', 0, [[0, 0], [2.5 * P, 48000]], 0, 5 * P, 0.5],
    ['dark before its counter runs', 5 * P, [[5 * P, 48000]], 0, 10 * P, 0.5],
    ['above the period counts as always lit', 0, [[0, 65535]], 0, 4 * P, 1],
  ]) {
    assert.equal((await red(start, writes)).litShare(0, from, to), share, what);
  }
});

test('the PWM edges: low from each period start for the compare counts, from the counter start', async () => {
  for (const [what, start, writes, from, to, initial, changes] of [
    ['half duty', 0, [[0, 24000]], 0, 2 * P, 0, [[48000, 1], [P, 0], [P + 48000, 1]]],
    ['periods from the counter start', 1000, [[1000, 12000]], 0, P + 1000, 1, [[1000, 0], [25000, 1]]],
    ['a shorter duty set past its new edge rises at once', 0, [[0, 24000], [P + 30000, 12000]], P, 2 * P, 0, [[P + 30000, 1]]],
    ['a longer duty set while high falls at once', 0, [[0, 6000], [P + 30000, 24000]], P, 2 * P, 0, [[P + 12000, 1], [P + 30000, 0], [P + 48000, 1]]],
    ['off stays high', 0, [[0, 0]], 0, 3 * P, 1, []],
    ['fully on stays low', 0, [[0, 48000]], 0, 3 * P, 0, []],
  ]) {
    const capture = await red(start, writes);
    assert.deepEqual(capture.changes(0, from, to), { initial, changes }, what);
  }
});

test('the level at any time agrees with the edges', async () => {
  const capture = await red(700, [[700, 30000], [3 * P + 5000, 9000], [5 * P + 80000, 47000], [7 * P, 0], [8 * P + 1, 40000]]);
  const to = 10 * P;
  const { initial, changes } = capture.changes(0, 0, to);
  for (let t = 0; t < to; t += 997) {
    const before = changes.filter(([at]) => at <= t);
    const expected = before.length ? before[before.length - 1][1] : initial;
    assert.equal(capture.level(0, t), expected, `at ${t}`);
  }
});

test('a UART byte is a frame of ten bits ending at its time: start, eight data bits from the lowest, stop', async () => {
  const { Capture } = await source('capture.js');
  const capture = new Capture(FACTS);
  const bit = FACTS.bitCycles;
  const end = 100000;
  capture.add([[0, end, 0x4b]]); // 'K': 0b01001011
  const levels = Array.from({ length: 10 }, (_, b) => capture.level(3, end - 10 * bit + b * bit + bit / 2));
  assert.deepEqual(levels, [0, 1, 1, 0, 1, 0, 0, 1, 0, 1]);
  assert.equal(capture.level(3, end), 1, 'idle after the stop bit');
  assert.equal(capture.level(4, end - bit), 1, 'the other line idle');
  assert.deepEqual(capture.frames(0, end - 1, end + 1), [{ start: end - 10 * bit, end, byte: 0x4b }]);
});

test('the VCD of a window: picoseconds, every line declared and started, at most a minute', async () => {
  const { toVcd } = await source('vcd.js');
  const capture = await red(0, [[0, 24000]]);
  capture.add([[0, 10 * P, 0x55]]);
  const { text, from, to } = toVcd(capture, P / 2, 3 * P, new Date(0));
  assert.equal(from, P / 2);
  assert.equal(to, 3 * P);
  assert.match(text, /\$timescale 1ps \$end/);
  assert.equal((text.match(/\$var wire 1 /g) || []).length, 5);
  // Starts at 1 ms (mid-period: red high), red falls at 2 ms and 4 ms, rises at 3 ms.
  assert.match(text, /#1000000000\n\$dumpvars\n1!\n1"\n1#\n1\$\n1%\n\$end\n#2000000000\n0!\n#3000000000\n1!\n#4000000000\n0!\n/);
  assert.match(text, /#6000000000\n$/);
  // A core cycle is 62500/3 ps, rounded: the byte's start bit at cycle 10 P - 12520.
  const long = toVcd(capture, 0, 200 * 48000000);
  assert.equal(long.from, 140 * 48000000, 'the last 60 s of a longer window');
  const frame = toVcd(capture, 9 * P, 11 * P).text;
  assert.match(frame, new RegExp(`#${Math.round(((10 * P - 12520) * 62500) / 3)}\\n0\\$`));
});
