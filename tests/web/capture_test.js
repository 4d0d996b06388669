// The page's model of the board's lines (web/src/capture.js): the PWM outputs' levels and edges,
// the lit share the LED shows, the UART frames, the VCD of a range, and the times it reads out.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

// The events' numbers are the board's to choose (the hello message names them): these are not the
// simulator's, so a number written into the page would show.
const SIGNALS = { tx: 10, rx: 11, red: 12, green: 13, blue: 14, redStart: 15, greenStart: 16, blueStart: 17 };
const DUMP = {
  timescale: '1ns',
  scope: 'board',
  variables: [
    ['led_red', '!', 1, 'red'],
    ['red_compare', '$', 16, 'red'],
    ['uart0_tx', "'", 1, 'tx'],
  ].map(([name, id, width, signal]) => ({
    name,
    id,
    width,
    signal,
    declaration: `$var wire ${width} ${id} ${name}${width > 1 ? ` [${width - 1}:0]` : ''} $end\n`,
  })),
};
const FACTS = { coreHz: 48000000, pwmPeriodCycles: 96000, pwmPeriodCounts: 48000, bitCycles: 1252, signals: SIGNALS, dump: DUMP };
const P = FACTS.pwmPeriodCycles;
const source = (name) => import(path.join(__dirname, '..', '..', 'web', 'src', name));

// A capture of red's counter started at `start` and its compare values [at, compare].
async function red(start, writes) {
  const { Capture } = await source('capture.js');
  const capture = new Capture(FACTS);
  capture.add([[SIGNALS.redStart, start, 0], ...writes.map(([at, compare]) => [SIGNALS.red, at, compare])]);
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
  capture.add([[SIGNALS.tx, end, 0x4b], [2, end, 0x20]]); // 'K': 0b01001011; an unknown event
  const levels = Array.from({ length: 10 }, (_, b) => capture.level(3, end - 10 * bit + b * bit + bit / 2));
  assert.deepEqual(levels, [0, 1, 1, 0, 1, 0, 0, 1, 0, 1]);
  assert.equal(capture.level(3, end), 1, 'idle after the stop bit');
  assert.equal(capture.level(4, end - bit), 1, 'the other line idle');
  assert.deepEqual(capture.frames(0, end - 1, end + 1), [{ start: end - 10 * bit, end, byte: 0x4b }]);
});

test('a line that drops its oldest events is known from its oldest kept on', async () => {
  const { Capture, MAX_EVENTS } = await source('capture.js');
  const capture = new Capture(FACTS);
  capture.add([[SIGNALS.redStart, 0, 0], [SIGNALS.red, 0, 100]]);
  const bytes = Array.from({ length: MAX_EVENTS + 10 }, (_, i) => [SIGNALS.tx, 20000 * (i + 1), 0x41]);
  capture.add(bytes);
  assert.equal(capture.first, 20000 * 11, 'the eleventh byte on');
  assert.equal(capture.compareAt(0, 30000), 100, 'the colour, not trimmed, keeps its value');
});

test("a capture from the simulator's recent history is known from where it starts, until a reset", async () => {
  const { Capture } = await source('capture.js');
  const capture = new Capture({ ...FACTS, since: 5 * P });
  // The LED channel's state from before the history, then the history.
  capture.add([[SIGNALS.redStart, 0, 0], [SIGNALS.red, P, 24000], [SIGNALS.tx, 6 * P, 0x41]]);
  assert.equal(capture.first, 5 * P);
  assert.equal(capture.compareAt(0, 5 * P), 24000, 'the colour as it was before');
  capture.clear();
  capture.add([[SIGNALS.redStart, 0, 0]]);
  assert.equal(capture.first, 0, 'after a reset, from power-up');
});

test('the VCD of a range: the vocabulary given, nanoseconds rounded down, compare values, at most five minutes', async () => {
  const { toVcd, MAX_VCD_SECONDS } = await source('vcd.js');
  const capture = await red(0, [[0, 24000], [2 * P + 7, 12000], [2 * P + 9, 12000]]);
  capture.add([[SIGNALS.tx, 10 * P, 0x55]]);
  const { text, from, to, limited } = toVcd(capture, P / 2, 3 * P, new Date(0));
  assert.deepEqual([from, to, limited], [P / 2, 3 * P, false]);
  assert.match(text, /\$timescale 1ns \$end\n\$scope module board \$end\n\$var wire 1 ! led_red \$end\n\$var wire 16 \$ red_compare \[15:0\] \$end\n\$var wire 1 ' uart0_tx \$end\n\$upscope/);
  // From 1 ms (mid-period: red high): red falls at 2 and 4 ms, rises 24000 counts later at 3 ms; the
  // compare value set twice to 12000 at cycle 2 P + 7 (4000145.8 ns, rounded down) changes once, and
  // red rises 12000 counts after 4 ms.
  assert.match(text, /#1000000\n\$dumpvars\n1!\nb101110111000000 \$\n1'\n\$end\n#2000000\n0!\n#3000000\n1!\n#4000000\n0!\n#4000145\nb10111011100000 \$\n#4500000\n1!\n#6000000\n$/);
  // The byte's start bit at cycle 10 P - 12520, in whole nanoseconds.
  const frame = toVcd(capture, 9 * P, 11 * P).text;
  assert.match(frame, new RegExp(`#${Math.floor(((10 * P - 12520) * 125) / 6)}\\n0'`));
  const long = toVcd(capture, 0, 400 * 48000000);
  assert.deepEqual([long.from, long.limited], [(400 - MAX_VCD_SECONDS) * 48000000, true], 'the last five minutes of a longer range');
  assert.match(long.text, /the last 300 s of a longer range/);
});

test('times read as days, hours, minutes and seconds; the axis in one unit, its steps a clock\'s from a minute on', async () => {
  const { formatBoardTime, fileTime, axisLabeller, axisStep } = await source('format.js');
  const hz = FACTS.coreHz;
  for (const [seconds, shown, file] of [
    [0, '0.000 s', '0d00h00m00.000s'],
    [12.3456, '12.346 s', '0d00h00m12.346s'],
    [59.9996, '1 min 00.000 s', '0d00h01m00.000s'],
    [245.678, '4 min 05.678 s', '0d00h04m05.678s'],
    [3 * 3600 + 125.5, '3 h 02 min 05.500 s', '0d03h02m05.500s'],
    [243852.72, '2 d 19 h 44 min 12 s', '2d19h44m12.720s'],
  ]) {
    assert.equal(formatBoardTime(seconds * hz, hz), shown, `${seconds} s`);
    assert.equal(fileTime(seconds * hz, hz), file, `${seconds} s in a file name`);
  }
  for (const [step, latest, ticks, labels] of [
    [1, 2, [0, 1, 2], ['0 s', '1 s', '2 s']],
    [0.2, 1.2, [0, 0.2], ['0.0 s', '0.2 s']],
    [0.001, 15.97, [15.96, 15.961], ['15.960 s', '15.961 s']],
    [0.005, 0.01, [0, 0.005], ['0 ms', '5 ms']],
    [0.0005, 0.002, [0, 0.0005], ['0.0 ms', '0.5 ms']],
    [2e-5, 4e-5, [0, 2e-5], ['0 µs', '20 µs']],
    [120, 86400, [0, 120, 86400], ['0 s', '2 min 00 s', '1 d 00 h 00 min 00 s']],
    [50, 3700, [3650], ['1 h 00 min 50 s']],
    [0.001, 125.1, [125.001], ['2 min 05.001 s']],
  ]) {
    const label = axisLabeller(step, latest);
    assert.deepEqual(ticks.map(label), labels, `a step of ${step} s`);
  }
  // The steps: 1, 2 and 5 times a power of ten below half a minute, then a clock's.
  for (const [raw, step] of [[2.5e-6, 5e-6], [0.3, 0.5], [1, 1], [11, 20], [45, 60], [100, 120], [4000, 7200], [50000, 86400], [100000, 172800]]) {
    assert.equal(axisStep(raw), step, `at least ${raw} s`);
  }
});
