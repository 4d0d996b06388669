// What the page has seen of the board's lines, and the levels those lines take over time.
//
// The board sends events: a byte on UART0 (its time is the end of its stop bit), the start of a
// colour's PWM counter, and the compare value set on a colour's channel. The PWM outputs are
// edge-aligned and low-true: each period starts low (the colour lit) and the output goes high when the
// counter reaches the compare value; periods begin at the counter's start plus whole periods, and a
// compare value counts from the moment it is set. Times are core cycles since power-up. The events'
// numbers come with the board's facts (`signals`, by name), as the simulator states them.

// The lines the page draws, in the order of its rows: the colours 0 to 2, then UART0's two lines.
export const SIGNALS = [
  { key: 'red', name: 'LEDR', pin: 'PTB18' },
  { key: 'green', name: 'LEDG', pin: 'PTB19' },
  { key: 'blue', name: 'LEDB', pin: 'PTD1' },
  { key: 'tx', name: 'UART0 TX', pin: 'PTA2' },
  { key: 'rx', name: 'UART0 RX', pin: 'PTA1' },
];

const COLOURS = ['red', 'green', 'blue'];
export const MAX_EVENTS = 1 << 20; // a line keeps at most this many, the oldest go first

// The last index i with times[i] <= t, or -1.
function lastAtOrBefore(items, t) {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (items[mid].at <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

// Drops the oldest items beyond MAX_EVENTS; true when it dropped any.
function trim(items) {
  if (items.length <= MAX_EVENTS) return false;
  items.splice(0, items.length - MAX_EVENTS);
  return true;
}

export class Capture {
  constructor(facts) {
    this.facts = facts;
    // Each event number's list and index in it.
    const s = facts.signals;
    this.route = new Map([
      [s.tx, ['uart', 0]],
      [s.rx, ['uart', 1]],
      ...COLOURS.map((c, i) => [s[c], ['pwm', i]]),
      ...COLOURS.map((c, i) => [s[`${c}Start`], ['started', i]]),
    ]);
    this.clear();
    // The simulator's history holds every event after `since` only (the LED channels' state before
    // it comes too): the capture is known from there on.
    this.since = facts.since ?? 0;
  }

  clear() {
    this.since = 0;
    this.pwm = [[], [], []]; // per colour: { at, compare } in time order
    this.started = [null, null, null]; // per colour: when its counter started
    this.uart = [[], []]; // tx, rx: { at, byte } with `at` the end of the stop bit
    this.first = null; // the earliest time from which every line is known
    this.latest = 0;
  }

  // Adds events [kind, at, value] in time order; returns the bytes sent by the board among them.
  add(events) {
    const sent = [];
    for (const [kind, at, value] of events) {
      const route = this.route.get(kind);
      if (!route) continue;
      const [list, i] = route;
      if (list === 'uart') {
        this.uart[i].push({ at, byte: value });
        if (i === 0) sent.push(value);
      } else if (list === 'pwm') {
        this.pwm[i].push({ at, compare: value });
      } else {
        this.started[i] = at;
      }
      if (this.first === null) this.first = Math.max(at, this.since);
      if (at > this.latest) this.latest = at;
    }
    // A line that lost its oldest is known only from its oldest kept on.
    for (const line of [...this.pwm, ...this.uart]) if (trim(line)) this.first = Math.max(this.first, line[0].at);
    return sent;
  }

  get period() {
    return this.facts.pwmPeriodCycles;
  }

  // Cycles of each period during which a compare value keeps the output low.
  lowCycles(compare) {
    const counts = Math.min(compare, this.facts.pwmPeriodCounts);
    return (counts * this.facts.pwmPeriodCycles) / this.facts.pwmPeriodCounts;
  }

  // The compare value of a colour at time t, or null while its channel does not run.
  compareAt(colour, t) {
    const started = this.started[colour];
    if (started === null || t < started) return null;
    const writes = this.pwm[colour];
    const i = lastAtOrBefore(writes, t);
    return i < 0 ? null : writes[i].compare;
  }

  // A colour's compare values over [from, to): the value at `from` (0 before any is set), then
  // [time, value] for each change, as the waveform dump writes them.
  compares(colour, from, to) {
    const writes = this.pwm[colour];
    const i = lastAtOrBefore(writes, from);
    const initial = i < 0 ? 0 : writes[i].compare;
    const changes = [];
    let current = initial;
    for (let j = i + 1; j < writes.length && writes[j].at < to; j++) {
      if (writes[j].compare !== current) {
        current = writes[j].compare;
        changes.push([writes[j].at, current]);
      }
    }
    return { initial, changes };
  }

  // The start of the PWM period of a colour that holds time t (the colour's counter runs).
  periodStart(colour, t) {
    const started = this.started[colour];
    return started + Math.floor((t - started) / this.period) * this.period;
  }

  // The level of an output (1 high, 0 low) at time t.
  level(signal, t) {
    if (signal < 3) {
      const compare = this.compareAt(signal, t);
      if (compare === null) return 1;
      return t - this.periodStart(signal, t) < this.lowCycles(compare) ? 0 : 1;
    }
    const frame = this.frameAt(signal - 3, t);
    if (!frame) return 1;
    const bit = Math.floor((t - frame.start) / this.facts.bitCycles);
    return frameBit(frame.byte, bit);
  }

  // The byte whose frame holds time t on a UART line (0 tx, 1 rx), or null.
  frameAt(line, t) {
    const frames = this.uart[line];
    const length = 10 * this.facts.bitCycles;
    const i = lastAtOrBefore(frames, t + length);
    if (i < 0) return null;
    const end = frames[i].at;
    const start = end - length;
    if (t < start || t >= end) return null;
    return { start, end, byte: frames[i].byte };
  }

  // The frames of a UART line that overlap [from, to).
  frames(line, from, to) {
    const frames = this.uart[line];
    const length = 10 * this.facts.bitCycles;
    const result = [];
    for (let i = Math.max(0, lastAtOrBefore(frames, from)); i < frames.length; i++) {
      const end = frames[i].at;
      const start = end - length;
      if (start >= to) break;
      if (end > from) result.push({ start, end, byte: frames[i].byte });
    }
    return result;
  }

  // The changes of a line in [from, to): its level at `from`, then [time, level] for each change.
  changes(signal, from, to) {
    const initial = this.level(signal, from);
    const out = [];
    let current = initial;
    const push = (t, v) => {
      if (t >= from && t < to && v !== current) {
        out.push([t, v]);
        current = v;
      }
    };
    if (signal < 3) {
      // The level can change only at a period's start, where the counter reaches a compare value in
      // effect during the period, and where a compare value is set.
      const started = this.started[signal];
      if (started !== null && started < to) {
        const period = this.period;
        const writes = this.pwm[signal];
        const candidates = [];
        let next = Math.max(0, lastAtOrBefore(writes, from));
        for (let start = this.periodStart(signal, Math.max(from, started)); start < to; start += period) {
          candidates.push(start);
          const compare = this.compareAt(signal, start);
          if (compare !== null) candidates.push(start + this.lowCycles(compare));
          for (; next < writes.length && writes[next].at < start + period; next++) {
            if (writes[next].at < start) continue;
            candidates.push(writes[next].at, start + this.lowCycles(writes[next].compare));
          }
        }
        candidates.sort((a, b) => a - b);
        for (const t of candidates) push(t, this.level(signal, t));
      }
    } else {
      const bit = this.facts.bitCycles;
      for (const frame of this.frames(signal - 3, from, to)) {
        for (let b = 0; b < 10; b++) push(frame.start + b * bit, frameBit(frame.byte, b));
        push(frame.end, 1);
      }
    }
    return { initial, changes: out };
  }

  // The intervals of [from, to) during which each compare value of a colour holds:
  // [start, end, compare] with compare null while the channel does not run.
  effective(colour, from, to) {
    const writes = this.pwm[colour];
    const started = this.started[colour];
    const spans = [];
    let start = from;
    let compare = this.compareAt(colour, from);
    if (started !== null && started > from && started < to) {
      spans.push([from, started, null]);
      start = started;
      compare = this.compareAt(colour, started);
    }
    for (let i = lastAtOrBefore(writes, start) + 1; i < writes.length && writes[i].at < to; i++) {
      if (writes[i].at > start) {
        spans.push([start, writes[i].at, compare]);
        start = writes[i].at;
      }
      compare = writes[i].compare;
    }
    spans.push([start, to, compare]);
    return spans;
  }

  // The share of [from, to) during which a colour is lit (its output low), from 0 to 1.
  litShare(colour, from, to) {
    if (to <= from) return 0;
    let lit = 0;
    for (const [start, end, compare] of this.effective(colour, from, to)) {
      if (compare !== null) lit += ((end - start) * this.lowCycles(compare)) / this.period;
    }
    return lit / (to - from);
  }
}

// Bit b of an 8N1 frame: the start bit (0), eight data bits from the lowest, the stop bit (1).
export function frameBit(byte, b) {
  if (b <= 0) return 0;
  if (b >= 9) return 1;
  return (byte >> (b - 1)) & 1;
}

// The light of a colour as a display shows it: a lit share (linear light) in sRGB, 0 to 255.
export function srgb(share) {
  const v = share <= 0.0031308 ? 12.92 * share : 1.055 * Math.pow(share, 1 / 2.4) - 0.055;
  return Math.round(255 * Math.min(1, Math.max(0, v)));
}
