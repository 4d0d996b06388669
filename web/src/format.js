// Board times as people read them. Times are core cycles since power-up; `coreHz` is the core clock.

const UNITS = [
  { unit: 's', scale: 1, below: Infinity },
  { unit: 'ms', scale: 1e3, below: 1 },
  { unit: 'µs', scale: 1e6, below: 1e-3 },
];

// A time of the analyzer (the cursor, a span) with the unit its size calls for.
export function formatTime(cycles, coreHz, digits = 6) {
  const seconds = cycles / coreHz;
  const abs = Math.abs(seconds);
  if (abs >= 60) return formatBoardTime(cycles, coreHz);
  if (abs >= 1) return `${seconds.toFixed(digits > 3 ? 6 : 3)} s`;
  if (abs >= 1e-3) return `${(seconds * 1e3).toFixed(digits > 3 ? 4 : 2)} ms`;
  return `${(seconds * 1e6).toFixed(digits > 3 ? 2 : 1)} µs`;
}

// Steps of a minute and more in whole units of a clock: 1, 2, 5, 10, 15, 30 min, 1, 2, 3, 6, 12 h, days.
const CLOCK_STEPS = [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];

// The axis's step in seconds: the first nice one of at least `raw`.
export function axisStep(raw) {
  if (raw > 30) {
    const step = CLOCK_STEPS.find((s) => s >= raw);
    return step ?? 86400 * axisStep(raw / 86400);
  }
  // m times 10 to the power e, rounded once (m / 10^-e for a negative e: 5e-6, not 4.9999...e-6).
  const exponent = Math.floor(Math.log10(raw));
  const times = (m) => (exponent < 0 ? m / 10 ** -exponent : m * 10 ** exponent);
  return times([1, 2, 5, 10].find((m) => times(m) >= raw) ?? 10);
}

// The labels of an axis whose ticks are `step` seconds apart, the latest at `latest` seconds: one
// unit for every tick, the one the latest calls for (a tick at 0 on a seconds scale reads "0 s"; from
// a minute on, the board time's units), with the decimals the step needs.
export function axisLabeller(step, latest) {
  const clock = Math.abs(latest) >= 60;
  const { unit, scale } = clock ? UNITS[0] : UNITS.find((u, i) => i === UNITS.length - 1 || Math.abs(latest) >= UNITS[i + 1].below);
  const decimals = Math.max(0, -Math.floor(Math.log10(step * scale) + 1e-9));
  if (clock) return (seconds) => formatClock(seconds, decimals);
  return (seconds) => `${(seconds * scale).toFixed(decimals)} ${unit}`;
}

// The board's time since power-up in days, hours, minutes and seconds, the larger units only once
// they are reached: "12.345 s", "4 min 05.678 s", "3 h 02 min 05.678 s", "2 d 03 h 02 min 05 s".
export function formatBoardTime(cycles, coreHz) {
  return formatClock(cycles / coreHz, 3);
}

function formatClock(seconds, decimals) {
  const units = clockUnits(seconds, decimals);
  const pad = (n) => String(n).padStart(2, '0');
  if (units.days > 0) return `${units.days} d ${pad(units.hours)} h ${pad(units.minutes)} min ${pad(Math.floor(units.seconds))} s`;
  const s = units.seconds.toFixed(decimals).padStart(decimals ? decimals + 3 : 2, '0');
  if (units.hours > 0) return `${units.hours} h ${pad(units.minutes)} min ${s} s`;
  if (units.minutes > 0) return `${units.minutes} min ${s} s`;
  return `${units.seconds.toFixed(decimals)} s`;
}

function clockUnits(seconds, decimals) {
  // Rounded first, so that 59.9996 s reads "1 min 00.000 s", not "60.000 s".
  const factor = 10 ** decimals;
  const whole = Math.round(Math.max(0, seconds) * factor) / factor;
  const days = Math.floor(whole / 86400);
  const hours = Math.floor((whole % 86400) / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  return { days, hours, minutes, seconds: whole - days * 86400 - hours * 3600 - minutes * 60 };
}

// The same time in a file name: "0d00h04m05.678s".
export function fileTime(cycles, coreHz) {
  const units = clockUnits(cycles / coreHz, 3);
  const pad = (n) => String(n).padStart(2, '0');
  return `${units.days}d${pad(units.hours)}h${pad(units.minutes)}m${units.seconds.toFixed(3).padStart(6, '0')}s`;
}
