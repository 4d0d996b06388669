// The board's page: one WebSocket to the simulator, which sends what happens on the board's lines
// and its state, and takes what is typed and the controls. Every page open on the simulator sees the
// same board.

import '@xterm/xterm/css/xterm.css';
import './style.css';
import { Terminal } from '@xterm/xterm';
import { Capture } from './capture.js';
import { Analyzer, formatTime } from './analyzer.js';
import { Led } from './board.js';
import { toVcd } from './vcd.js';

const $ = (id) => document.getElementById(id);

const state = {
  socket: null,
  capture: null,
  analyzer: null,
  now: 0,
  rate: 0,
  paused: false,
  speed: '1',
};

const terminal = new Terminal({
  cols: 100,
  rows: 26,
  scrollback: 5000,
  cursorBlink: true,
  fontFamily: 'ui-monospace, "DejaVu Sans Mono", monospace',
  fontSize: 13,
  theme: { background: '#0b0f12', foreground: '#d6dde4' },
});
terminal.open($('terminal'));

const led = new Led($('board'));
const localEcho = $('local-echo');

function send(message) {
  if (state.socket && state.socket.readyState === WebSocket.OPEN) state.socket.send(JSON.stringify(message));
}

// What the terminal shows of the user's own typing when local echo is on: Enter as a new line,
// Backspace and Delete as an erase.
function echoOf(data) {
  return data.replace(/\r/g, '\r\n').replace(/[\x7f\b]/g, '\b \b');
}

terminal.onData((data) => {
  send({ type: 'input', data });
  if (localEcho.checked) terminal.write(echoOf(data));
});

localEcho.addEventListener('change', () => {
  $('echo-note').textContent = localEcho.checked
    ? 'Local echo is on: this page shows what you type; the board itself does not echo.'
    : 'Local echo is off: the board does not echo what you type.';
  terminal.focus();
});

$('reset').addEventListener('click', () => send({ type: 'reset' }));
$('pause').addEventListener('click', () => send({ type: state.paused ? 'resume' : 'pause' }));
$('speed').addEventListener('change', (e) => send({ type: 'speed', value: e.target.value }));
$('zoom-in').addEventListener('click', () => state.analyzer?.zoom(0.5));
$('zoom-out').addEventListener('click', () => state.analyzer?.zoom(2));
$('zoom-fit').addEventListener('click', () => state.analyzer?.fit());
$('follow').addEventListener('click', () => state.analyzer?.setFollow(!state.analyzer.follow));
$('download-vcd').addEventListener('click', () => {
  if (!state.analyzer) return;
  const [from, to] = state.analyzer.window();
  const vcd = toVcd(state.capture, from, Math.min(to, state.now));
  const url = URL.createObjectURL(new Blob([vcd.text], { type: 'text/plain' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = `corvane-${vcd.from}-${vcd.to}.vcd`;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
});

function showState() {
  $('sim-time').textContent = formatTime(state.now, state.capture ? state.capture.facts.coreHz : 48e6, 3);
  $('sim-rate').textContent = state.paused ? 'paused' : `${state.rate.toFixed(state.rate >= 100 ? 0 : 2)}×`;
  $('pause').textContent = state.paused ? 'Resume' : 'Pause';
  $('pause').classList.toggle('on', state.paused);
  if ($('speed').value !== state.speed) $('speed').value = state.speed;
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
      break;
    case 'events': {
      const sent = state.capture.add(message.events);
      if (sent.length) terminal.write(new Uint8Array(sent));
      state.now = Math.max(state.now, state.capture.latest);
      break;
    }
    case 'state':
      state.now = Math.max(message.now, state.capture ? state.capture.latest : 0);
      state.rate = message.rate;
      state.paused = message.paused;
      state.speed = message.speed;
      showState();
      break;
    case 'reset':
      state.capture.clear();
      state.now = 0;
      state.analyzer.reset();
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
  }
  requestAnimationFrame(frame);
}

connect();
requestAnimationFrame(frame);
terminal.focus();
