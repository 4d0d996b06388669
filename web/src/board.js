// The LED of the board drawing, lit as the eye sees it: the share of time each colour's output is
// low, averaged over the last moment of the board's time (what a glance integrates), at least one
// PWM period, so that a duty step shows at once and nothing flickers at the PWM rate.

import { srgb } from './capture.js';

const GLANCE_SECONDS = 1 / 30;

export class Led {
  constructor(svg) {
    this.group = svg.querySelector('#led');
    this.light = svg.querySelector('#led-light');
    this.glow = svg.querySelector('#led-glow');
    this.glowInner = svg.querySelector('#led-glow-inner');
    this.duties = svg.querySelector('#led-duties');
    this.shown = '';
  }

  // `rate`: board seconds per wall second, for the glance's length in board time.
  update(capture, now, rate) {
    const facts = capture.facts;
    const glance = Math.max(facts.pwmPeriodCycles, Math.min(rate, 1e6) * GLANCE_SECONDS * facts.coreHz);
    const from = Math.max(0, now - glance);
    const shares = [0, 1, 2].map((colour) => (now > from ? capture.litShare(colour, from, now) : 0));
    const [r, g, b] = shares.map(srgb);
    const colour = `rgb(${r}, ${g}, ${b})`;
    const percents = shares.map((s) => Math.round(s * 100));
    const key = `${colour} ${percents}`;
    if (key === this.shown) return;
    this.shown = key;
    // The lens takes the colour as it lights; dark, it shows its own.
    this.light.setAttribute('fill', colour);
    this.light.setAttribute('opacity', (srgb(Math.max(...shares)) / 255).toFixed(3));
    this.glowInner.setAttribute('stop-color', colour);
    this.glow.setAttribute('opacity', Math.max(...shares).toFixed(3));
    this.group.dataset.red = shares[0].toFixed(4);
    this.group.dataset.green = shares[1].toFixed(4);
    this.group.dataset.blue = shares[2].toFixed(4);
    this.duties.textContent = `R ${percents[0]}% · G ${percents[1]}% · B ${percents[2]}%`;
  }
}
