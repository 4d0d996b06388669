// A window of the capture as a value change dump (IEEE 1364 VCD), which GTKWave and other waveform
// viewers open. Times are absolute (since power-up) in picoseconds: a core cycle is 62500/3 ps, so
// a PWM period (96000 cycles) is exactly 2 ms.

import { SIGNALS } from './capture.js';

export const MAX_VCD_SECONDS = 60;

function picoseconds(cycles) {
  // Rounded to the nearest picosecond.
  return (BigInt(Math.round(cycles)) * 125000n + 3n) / 6n;
}

// The identifier codes of the variables: printable characters from '!'.
function code(i) {
  return String.fromCharCode(33 + i);
}

// Returns { text, from, to } for [from, to), shortened to its last MAX_VCD_SECONDS.
export function toVcd(capture, from, to, when = new Date()) {
  to = Math.ceil(to);
  from = Math.max(0, Math.floor(from), to - MAX_VCD_SECONDS * capture.facts.coreHz);
  const lines = [
    `$date ${when.toISOString()} $end`,
    '$version corvane-sim web page $end',
    `$comment The simulated Corvane board from cycle ${from} to cycle ${to} of its ` +
      `${capture.facts.coreHz} Hz core clock. The LED outputs are low while their colour is lit. $end`,
    '$timescale 1ps $end',
    '$scope module corvane_board $end',
  ];
  SIGNALS.forEach((signal, i) => lines.push(`$var wire 1 ${code(i)} ${signal.vcd} $end`));
  lines.push('$upscope $end', '$enddefinitions $end');

  const all = [];
  const initial = [];
  SIGNALS.forEach((_, i) => {
    const { initial: level, changes } = capture.changes(i, from, to);
    initial.push(`${level}${code(i)}`);
    for (const [t, v] of changes) all.push([t, i, v]);
  });
  all.sort((a, b) => a[0] - b[0] || a[1] - b[1]);

  lines.push(`#${picoseconds(from)}`, '$dumpvars', ...initial, '$end');
  let last = null;
  for (const [t, i, v] of all) {
    if (t !== last) {
      lines.push(`#${picoseconds(t)}`);
      last = t;
    }
    lines.push(`${v}${code(i)}`);
  }
  lines.push(`#${picoseconds(to)}`);
  return { text: lines.join('\n') + '\n', from, to };
}
