// The board's page: one WebSocket to the simulator, which sends what happens on the board's lines
// and its state, and takes what is typed and the controls. Every page open on the simulator sees the
// same board.

import '@xterm/xterm/css/xterm.css';
import './style.css';
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { Capture } from './capture.js';
import { Analyzer } from './analyzer.js';
import { Led } from './board.js';
import { SerialConsole } from './console.js';
import { fileTime, formatBoardTime } from './format.js';
import { MAX_VCD_SECONDS, dumpRange, toVcd } from './vcd.js';
import { inputMessages } from './input.js';

const $ = (id) => document.getElementById(id);

const state = {
  socket: null,
  capture: null,
  analyzer: null,
  now: 0,
  rate: 0,
  paused: false,
  speed: '1',
  inputBacklog: 0,
  inputHeld: false,
};

// The terminal takes its panel's width: as many columns as fit (a narrow window wraps the board's
// longer lines rather than cutting them off).
const terminal = new Terminal({
  rows: 24,
  scrollback: 5000,
  cursorBlink: true,
  fontFamily: 'ui-monospace, "DejaVu Sans Mono", monospace',
  fontSize: window.innerWidth < 600 ? 12 : 13,
  theme: { background: '#0b0f12', foreground: '#d6dde4' },
});
const fit = new FitAddon();
terminal.loadAddon(fit);
terminal.open($('terminal'));
new ResizeObserver(() => fit.fit()).observe($('terminal'));
terminal.onResize(({ cols }) => {
  $('terminal').dataset.columns = cols;
});
$('terminal').dataset.columns = terminal.cols;

const led = new Led($('board'));
const localEcho = $('local-echo');

function sendText(text) {
  if (state.socket && state.socket.readyState === WebSocket.OPEN) state.socket.send(text);
}

function send(message) {
  sendText(JSON.stringify(message));
}

// What is typed goes in messages under the server's limit. The server stops reading a page while the
// board still has a few KB of typing to receive; the page holds its own typing then (and while the
// board is paused), one message per state message at most, so that its controls never wait behind it.
const pendingInput = [];

function sendInput(data) {
  pendingInput.push(...inputMessages(data));
  flushInput();
}

function flushInput() {
  if (pendingInput.length && !state.inputHeld && !state.paused && state.socket?.readyState === WebSocket.OPEN) {
    sendText(pendingInput.shift());
    state.inputHeld = pendingInput.length > 0; // the next state message says whether the board has room
  }
  showState();
}

const ENDINGS = { cr: '\r', lf: '\n', crlf: '\r\n' };
const serial = new SerialConsole(terminal, sendInput, showTyping);

function showTyping() {
  const raw = serial.mode === 'raw';
  $('mode-badge').textContent = raw ? 'RAW' : 'LINE';
  $('mode-badge').classList.toggle('raw', raw);
  $('mode-note').textContent = serial.describe();
  $('echo-choice').hidden = !raw;
  $('ending-choice').hidden = raw;
  $('echo-note').textContent = !raw
    ? ''
    : localEcho.checked
      ? 'Local echo is on: the page shows what you type, control keys as ^X.'
      : 'Local echo is off: you see only what the board sends.';
}

$('typing-mode').addEventListener('change', (e) => {
  serial.setMode(e.target.value);
  terminal.focus();
});
$('line-ending').addEventListener('change', (e) => {
  serial.ending = ENDINGS[e.target.value];
  terminal.focus();
});
localEcho.addEventListener('change', () => {
  serial.localEcho = localEcho.checked;
  showTyping();
  terminal.focus();
});
showTyping();

const reset = () => send({ type: 'reset' });
$('reset').addEventListener('click', reset);
// The drawn button presses as a button does: by the pointer, or by Enter or Space once focused.
const boardReset = $('board-reset');
boardReset.addEventListener('click', reset);
boardReset.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    reset();
  }
});
boardReset.addEventListener('pointerdown', () => boardReset.classList.add('pressed'));
for (const end of ['pointerup', 'pointerleave']) boardReset.addEventListener(end, () => boardReset.classList.remove('pressed'));
$('pause').addEventListener('click', () => send({ type: state.paused ? 'resume' : 'pause' }));
$('speed').addEventListener('change', (e) => send({ type: 'speed', value: e.target.value }));
$('zoom-in').addEventListener('click', () => state.analyzer?.zoom(0.5));
$('zoom-out').addEventListener('click', () => state.analyzer?.zoom(2));
$('zoom-fit').addEventListener('click', () => state.analyzer?.fit());
$('follow').addEventListener('click', () => state.analyzer?.setFollow(!state.analyzer.follow));
// What the download holds: the whole capture (from its first event) or the window shown, up to the
// newest time known.
function vcdRange() {
  const [from, to] = $('vcd-range').value === 'view' ? state.analyzer.window() : [state.capture.first ?? 0, state.now];
  return dumpRange(state.capture.facts, from, Math.min(to, state.now));
}

function showVcdRange() {
  const hz = state.capture.facts.coreHz;
  const { from, to, limited } = vcdRange();
  // A page that joined late was sent only the simulator's recent history: its capture starts there.
  const late = !limited && $('vcd-range').value === 'all' && state.capture.since > 0;
  const text = limited
    ? `only the last ${MAX_VCD_SECONDS / 60} min (the download's limit): from ${formatBoardTime(from, hz)}`
    : `${formatBoardTime(from, hz)} to ${formatBoardTime(to, hz)}${late ? ' (the capture starts where the history sent to this page did)' : ''}`;
  if ($('vcd-note').textContent !== text) $('vcd-note').textContent = text;
  $('vcd-note').classList.toggle('limited', limited || late);
}

$('download-vcd').addEventListener('click', () => {
  if (!state.analyzer) return;
  const { from, to } = vcdRange();
  const vcd = toVcd(state.capture, from, to);
  const hz = state.capture.facts.coreHz;
  const url = URL.createObjectURL(new Blob([vcd.text], { type: 'text/plain' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = `corvane-${fileTime(vcd.from, hz)}-${fileTime(vcd.to, hz)}.vcd`;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
});

function showState() {
  $('sim-time').textContent = formatBoardTime(state.now, state.capture ? state.capture.facts.coreHz : 48e6);
  $('sim-rate').textContent = state.paused ? 'paused' : `${state.rate.toFixed(state.rate >= 100 ? 0 : 2)}×`;
  $('pause').textContent = state.paused ? 'Resume' : 'Pause';
  $('pause').classList.toggle('on', state.paused);
  if ($('speed').value !== state.speed) $('speed').value = state.speed;
  const waiting = pendingInput.reduce((sum, text) => sum + text.length, 0);
  $('input-held').hidden = !state.inputHeld && waiting === 0;
  $('input-held').textContent = `Typing held: the board has ${state.inputBacklog} typed bytes still to receive` +
    (waiting ? `, about ${waiting} more wait here` : '');
}

function setLink(up, text) {
  const element = $('link');
  element.textContent = text;
  element.classList.toggle('down', !up);
}

function handle(message) {
  switch (message.type) {
    case 'hello':
      state.capture = new Capture(message.board);
      state.now = 0;
      if (!state.analyzer) {
        state.analyzer = new Analyzer($('waves'), state.capture, $('cursor-readout'));
        state.analyzer.onFollowChange = (on) => $('follow').classList.toggle('on', on);
      } else {
        state.analyzer.capture = state.capture;
        state.analyzer.reset();
      }
      terminal.reset();
      serial.clear();
      break;
    case 'events': {
      const sent = state.capture.add(message.events);
      state.now = Math.max(state.now, state.capture.latest);
      serial.setNow(state.now, state.capture.facts.coreHz);
      serial.fromBoard(sent);
      break;
    }
    case 'state':
      state.now = Math.max(message.now, state.capture ? state.capture.latest : 0);
      state.rate = message.rate;
      state.paused = message.paused;
      state.speed = message.speed;
      if (state.capture) serial.setNow(state.now, state.capture.facts.coreHz);
      state.inputBacklog = message.inputBacklog;
      state.inputHeld = message.inputHeld;
      flushInput();
      break;
    case 'reset':
      state.capture.clear();
      state.now = 0;
      state.analyzer.reset();
      serial.hide();
      serial.clear();
      showTyping();
      terminal.write('\r\n\x1b[2m-- the board was reset --\x1b[0m\r\n');
      break;
    default:
      break;
  }
}

function connect() {
  const socket = new WebSocket(`ws://${location.host}/ws`);
  state.socket = socket;
  socket.addEventListener('open', () => setLink(true, 'connected'));
  socket.addEventListener('message', (e) => handle(JSON.parse(e.data)));
  socket.addEventListener('close', () => {
    setLink(false, 'disconnected: retrying…');
    setTimeout(connect, 1000);
  });
}

function frame() {
  if (state.capture) {
    state.analyzer.setNow(state.now);
    state.analyzer.draw();
    led.update(state.capture, state.now, state.paused ? 0 : state.rate);
    showVcdRange();
  }
  requestAnimationFrame(frame);
}

connect();
requestAnimationFrame(frame);
terminal.focus();
