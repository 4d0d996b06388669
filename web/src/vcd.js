// A range of the capture as a value change dump (IEEE 1364 VCD), which GTKWave and other waveform
// viewers open. Its vocabulary (timescale, scope, variables and their declarations) is the one
// corvane-sim --vcd writes, sent by the simulator with the board's facts (`dump`); times are absolute
// (since power-up), rounded down to the timescale's unit as --vcd rounds them.

import { SIGNALS } from './capture.js';

// A longer range gives its last MAX_VCD_SECONDS: a PWM output at a duty between 0 and 100 % changes
// 1000 times a second, so five minutes of three colours are some 10 MB of text.
export const MAX_VCD_SECONDS = 300;

const UNIT_PER_SECOND = { s: 1n, ms: 1000n, us: 1000000n, ns: 1000000000n, ps: 1000000000000n, fs: 1000000000000000n };

// The range [from, to) that a dump of [from, to) holds, and whether the limit shortened it.
export function dumpRange(facts, from, to) {
  to = Math.ceil(to);
  const earliest = to - MAX_VCD_SECONDS * facts.coreHz;
  from = Math.max(0, Math.floor(from));
  return { from: Math.max(from, earliest), to, limited: from < earliest };
}

// Returns { text, from, to, limited } for [from, to), shortened to its last MAX_VCD_SECONDS.
export function toVcd(capture, from, to, when = new Date()) {
  const facts = capture.facts;
  const dump = facts.dump;
  const range = dumpRange(facts, from, to);
  ({ from, to } = range);
  const [, count, unit] = /^(\d+)\s*(\w+)$/.exec(dump.timescale);
  const perSecond = UNIT_PER_SECOND[unit] / BigInt(count);
  const stamp = (cycles) => (BigInt(Math.round(cycles)) * perSecond) / BigInt(facts.coreHz);

  const lines = [
    `$date ${when.toISOString()} $end`,
    '$version corvane-sim, the board\'s page $end',
    `$comment The simulated Corvane board from ${from} to ${to} core cycles since power-up ` +
      `(${facts.coreHz} Hz)${range.limited ? `, the last ${MAX_VCD_SECONDS} s of a longer range` : ''}. ` +
      'The LED outputs are low while their colour is lit. $end',
    `$timescale ${dump.timescale} $end`,
    `$scope module ${dump.scope} $end`,
    ...dump.variables.map((v) => v.declaration.trimEnd()),
    '$upscope $end',
    '$enddefinitions $end',
  ];

  // Each variable's value at `from` and its changes: a pin or a serial line from its levels, a
  // compare value from the values set.
  const row = (signal) => SIGNALS.findIndex((s) => s.key === signal);
  const initial = [];
  const all = [];
  dump.variables.forEach((variable, i) => {
    const series =
      variable.width > 1 ? capture.compares(row(variable.signal), from, to) : capture.changes(row(variable.signal), from, to);
    initial.push(value(variable, series.initial));
    for (const [t, v] of series.changes) all.push([stamp(t), i, v]);
  });
  all.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] - b[1]));

  lines.push(`#${stamp(from)}`, '$dumpvars', ...initial, '$end');
  // Within one time stamp, each variable's last value, when it differs from the one written before
  // (a pin that falls and rises again within the unit has not changed).
  const current = dump.variables.map((_, i) => initial[i]);
  let last = stamp(from);
  for (let k = 0; k < all.length; ) {
    const t = all[k][0];
    const latest = new Map();
    for (; k < all.length && all[k][0] === t; k++) latest.set(all[k][1], value(dump.variables[all[k][1]], all[k][2]));
    const changed = [...latest].filter(([i, text]) => text !== current[i]).sort((a, b) => a[0] - b[0]);
    if (!changed.length) continue;
    lines.push(`#${t}`);
    for (const [i, text] of changed) {
      lines.push(text);
      current[i] = text;
    }
    last = t;
  }
  if (stamp(to) > last) lines.push(`#${stamp(to)}`);
  return { text: lines.join('\n') + '\n', ...range };
}

function value(variable, v) {
  return variable.width > 1 ? `b${v.toString(2)} ${variable.id}` : `${v}${variable.id}`;
}
