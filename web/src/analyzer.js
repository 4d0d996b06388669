// The logic analyzer: the three LED outputs and the UART0 lines against the board's time, on a
// canvas. The view follows the newest time (Live) until the user zooms, pans or fits; a click
// places the cursor, which reads every line's level there.

import { SIGNALS, frameBit } from './capture.js';
import { axisLabeller, axisStep, formatTime } from './format.js';

const ROW = 44;
const LABEL = 118;
const AXIS = 26;
const MIN_SPAN = 2000; // cycles: about 40 µs across the whole view
const COLOURS = ['#ff6b5f', '#5fd16b', '#6b9bff', '#e0c060', '#c08be0'];

function printable(byte) {
  if (byte === 13) return '\\r';
  if (byte === 10) return '\\n';
  if (byte >= 32 && byte < 127) return String.fromCharCode(byte);
  return byte.toString(16).padStart(2, '0');
}

export class Analyzer {
  constructor(canvas, capture, readout) {
    this.canvas = canvas;
    this.capture = capture;
    this.readout = readout;
    this.hint = readout.textContent;
    this.span = 5 * capture.facts.pwmPeriodCycles; // 10 ms
    this.start = 0;
    this.follow = true;
    this.cursor = null;
    this.now = 0;
    this.dirty = true;
    this.onFollowChange = () => {};
    this.listen();
  }

  setNow(now) {
    if (now !== this.now) {
      this.now = now;
      this.dirty = true;
    }
  }

  // After a power cycle: no cursor (its time is gone), the live view.
  reset() {
    this.cursor = null;
    this.readout.textContent = this.hint;
    this.setFollow(true);
    this.dirty = true;
  }

  // Live off keeps the window where it is.
  setFollow(on) {
    if (!on && this.follow) this.start = this.window()[0];
    this.follow = on;
    this.onFollowChange(on);
    this.dirty = true;
  }

  // The window shown, in cycles.
  window() {
    const start = this.follow ? Math.max(0, this.now - this.span) : this.start;
    return [start, start + this.span];
  }

  zoom(factor, atX = null) {
    const [from] = this.window();
    const width = this.plotWidth();
    const fraction = atX === null ? (this.follow ? 1 : 0.5) : Math.min(1, Math.max(0, (atX - LABEL) / width));
    const anchor = from + fraction * this.span;
    const maxSpan = Math.max(this.now, MIN_SPAN) * 1.05;
    this.span = Math.min(maxSpan, Math.max(MIN_SPAN, this.span * factor));
    if (!this.follow) this.start = Math.max(0, anchor - fraction * this.span);
    this.dirty = true;
  }

  fit() {
    const first = this.capture.first ?? 0;
    this.setFollow(false);
    this.start = first;
    this.span = Math.max(MIN_SPAN, this.now - first);
    this.dirty = true;
  }

  plotWidth() {
    return Math.max(1, this.canvas.clientWidth - LABEL);
  }

  listen() {
    const canvas = this.canvas;
    let drag = null;
    canvas.addEventListener('wheel', (e) => {
      e.preventDefault();
      this.zoom(e.deltaY > 0 ? 1.25 : 0.8, e.offsetX);
    });
    canvas.addEventListener('pointerdown', (e) => {
      canvas.setPointerCapture(e.pointerId);
      drag = { x: e.offsetX, start: this.window()[0], moved: false };
    });
    canvas.addEventListener('pointermove', (e) => {
      if (!drag) return;
      const dx = e.offsetX - drag.x;
      if (Math.abs(dx) > 3) drag.moved = true;
      if (drag.moved) {
        if (this.follow) this.setFollow(false);
        this.start = Math.max(0, drag.start - (dx * this.span) / this.plotWidth());
        this.dirty = true;
      }
    });
    canvas.addEventListener('pointerup', (e) => {
      if (drag && !drag.moved && e.offsetX >= LABEL) {
        const [from] = this.window();
        this.cursor = from + ((e.offsetX - LABEL) / this.plotWidth()) * this.span;
        this.dirty = true;
      }
      drag = null;
    });
    new ResizeObserver(() => {
      this.dirty = true;
    }).observe(canvas);
  }

  draw() {
    if (!this.dirty) return;
    this.dirty = false;
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const cssWidth = canvas.clientWidth;
    const cssHeight = AXIS + ROW * SIGNALS.length;
    if (canvas.width !== Math.round(cssWidth * ratio) || canvas.height !== Math.round(cssHeight * ratio)) {
      canvas.width = Math.round(cssWidth * ratio);
      canvas.height = Math.round(cssHeight * ratio);
      canvas.style.height = `${cssHeight}px`;
    }
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.fillStyle = '#101418';
    ctx.fillRect(0, 0, cssWidth, cssHeight);
    const [from, to] = this.window();
    canvas.dataset.window = `${Math.round(from)} ${Math.round(to)}`; // for whoever reads the page
    const width = this.plotWidth();
    const x = (t) => LABEL + ((t - from) / (to - from)) * width;
    this.drawAxis(ctx, from, to, x, width);
    SIGNALS.forEach((signal, i) => {
      const top = AXIS + i * ROW;
      ctx.fillStyle = '#c8d0d8';
      ctx.font = '12px system-ui, sans-serif';
      ctx.fillText(signal.name, 8, top + 18);
      ctx.fillStyle = '#7c8792';
      ctx.fillText(signal.pin, 8, top + 33);
      ctx.strokeStyle = '#222a32';
      ctx.beginPath();
      ctx.moveTo(0, top + ROW - 0.5);
      ctx.lineTo(cssWidth, top + ROW - 0.5);
      ctx.stroke();
      ctx.save();
      ctx.beginPath();
      ctx.rect(LABEL, top, width, ROW);
      ctx.clip();
      this.drawSignal(ctx, i, from, to, x, top, width);
      ctx.restore();
    });
    // What lies after the newest time is not known yet.
    if (this.now < to) {
      ctx.fillStyle = 'rgba(16, 20, 24, 0.75)';
      const left = Math.max(LABEL, x(this.now));
      ctx.fillRect(left, AXIS, LABEL + width - left, ROW * SIGNALS.length);
    }
    this.drawCursor(ctx, from, to, x, cssHeight);
  }

  drawAxis(ctx, from, to, x, width) {
    const coreHz = this.capture.facts.coreHz;
    const seconds = axisStep(((to - from) / coreHz / width) * 110);
    const step = seconds * coreHz;
    const label = axisLabeller(seconds, to / coreHz);
    ctx.font = '11px system-ui, sans-serif';
    ctx.strokeStyle = '#28313a';
    ctx.fillStyle = '#8a96a2';
    for (let t = Math.ceil(from / step) * step; t <= to; t += step) {
      const px = Math.round(x(t)) + 0.5;
      ctx.beginPath();
      ctx.moveTo(px, AXIS - 6);
      ctx.lineTo(px, AXIS + ROW * SIGNALS.length);
      ctx.stroke();
      ctx.fillText(label(t / coreHz), px + 3, 14);
    }
  }

  drawSignal(ctx, i, from, to, x, top, width) {
    const high = top + 8;
    const low = top + ROW - 10;
    ctx.strokeStyle = COLOURS[i];
    ctx.fillStyle = COLOURS[i] + '55';
    ctx.lineWidth = 1.5;
    const cyclesPerPixel = (to - from) / width;
    const capture = this.capture;
    if (i < 3) {
      if (capture.period / cyclesPerPixel < 3) {
        // Periods narrower than a few pixels: a band where the output toggles, a line where it does not.
        for (const [start, end, compare] of capture.effective(i, from, to)) {
          const toggles = compare !== null && compare > 0 && compare < capture.facts.pwmPeriodCounts;
          const x0 = x(start);
          const x1 = x(end);
          if (toggles) {
            ctx.fillRect(x0, high, x1 - x0, low - high);
          } else {
            const y = compare !== null && compare > 0 ? low : high;
            ctx.beginPath();
            ctx.moveTo(x0, y);
            ctx.lineTo(x1, y);
            ctx.stroke();
          }
        }
        return;
      }
    } else if (capture.facts.bitCycles / cyclesPerPixel < 1.5) {
      // Bits narrower than a pixel or two: each byte as a box, with its character when it fits.
      ctx.beginPath();
      ctx.moveTo(x(from), high);
      ctx.lineTo(x(to), high);
      ctx.stroke();
      for (const frame of capture.frames(i - 3, from, to)) {
        const x0 = x(frame.start);
        const x1 = Math.max(x0 + 1, x(frame.end));
        ctx.fillRect(x0, high, x1 - x0, low - high);
        this.label(ctx, frame.byte, x0, x1, top);
      }
      return;
    }
    const { initial, changes } = capture.changes(i, from, to);
    const y = (v) => (v ? high : low);
    ctx.beginPath();
    ctx.moveTo(x(from), y(initial));
    let level = initial;
    for (const [t, v] of changes) {
      const px = x(t);
      ctx.lineTo(px, y(level));
      ctx.lineTo(px, y(v));
      level = v;
    }
    ctx.lineTo(x(to), y(level));
    ctx.stroke();
    if (i >= 3) {
      for (const frame of capture.frames(i - 3, from, to)) this.label(ctx, frame.byte, x(frame.start), x(frame.end), top);
    }
  }

  label(ctx, byte, x0, x1, top) {
    const text = printable(byte);
    ctx.font = '11px ui-monospace, monospace';
    const w = ctx.measureText(text).width;
    if (x1 - x0 < w + 4) return;
    const fill = ctx.fillStyle;
    ctx.fillStyle = '#f4f7fa';
    ctx.fillText(text, (x0 + x1 - w) / 2, top + ROW / 2 + 3);
    ctx.fillStyle = fill;
  }

  drawCursor(ctx, from, to, x, height) {
    const coreHz = this.capture.facts.coreHz;
    if (this.cursor === null) return;
    if (this.cursor >= from && this.cursor <= to) {
      const px = Math.round(x(this.cursor)) + 0.5;
      ctx.strokeStyle = '#ffffff';
      ctx.setLineDash([4, 3]);
      ctx.beginPath();
      ctx.moveTo(px, AXIS - 4);
      ctx.lineTo(px, height);
      ctx.stroke();
      ctx.setLineDash([]);
    }
    const parts = SIGNALS.map((signal, i) => {
      let text = `${signal.name} ${this.capture.level(i, this.cursor)}`;
      if (i >= 3) {
        const frame = this.capture.frameAt(i - 3, this.cursor);
        if (frame) {
          const bit = Math.floor((this.cursor - frame.start) / this.capture.facts.bitCycles);
          const name = bit === 0 ? 'start' : bit === 9 ? 'stop' : `bit ${bit - 1}`;
          text += ` (${printable(frame.byte)} ${name}=${frameBit(frame.byte, bit)})`;
        }
      }
      return text;
    });
    this.readout.textContent = `cursor ${formatTime(this.cursor, coreHz)} · ${parts.join(' · ')}`;
  }
}
