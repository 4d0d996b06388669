// Helpers of the web tests: a simulator serving its page on a free port, and WebSocket clients that
// collect what the board sends. Every wait is for an event, bounded only to catch a hang.
'use strict';

const { spawn } = require('node:child_process');
const WebSocket = require('ws');

const HANG = 60000; // ms: a wait this long means something hangs

function bounded(promise, what, ms = HANG) {
  let timer;
  const guard = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no ${what} within ${ms} ms`)), ms);
  });
  return Promise.race([promise, guard]).finally(() => clearTimeout(timer));
}

// Starts corvane-sim --web (on a free loopback port) with more options and environment; resolves
// once it prints its address.
async function startBoard(listen = '127.0.0.1:0', options = [], env = {}) {
  const child = spawn(process.env.CORVANE_SIM, ['--web', listen, ...options], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, ...env },
  });
  const board = { child, stderr: '', watchers: [] };
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  board.exited = exited;
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    board.stderr += text;
    board.watchers = board.watchers.filter((w) => !w());
  });
  // Resolves when standard error from offset `from` on matches `pattern`.
  board.waitForLog = (pattern, from = 0) =>
    bounded(
      new Promise((resolve) => {
        const check = () => {
          const match = pattern.exec(board.stderr.slice(from));
          if (match) resolve(match);
          return Boolean(match);
        };
        if (!check()) board.watchers.push(check);
      }),
      `${pattern} on standard error`,
    );
  const match = await Promise.race([
    board.waitForLog(/page is at (http:\/\/\S+)/),
    exited.then(({ code }) => {
      throw new Error(`corvane-sim exited (${code}) before serving: ${board.stderr}`);
    }),
  ]);
  board.url = match[1];
  board.host = new URL(board.url).host;
  board.port = Number(new URL(board.url).port);
  board.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGINT');
    return bounded(exited, 'exit of corvane-sim');
  };
  return board;
}

// A page's connection as a plain client: collects the messages, the text the board sent and the
// bytes it received. The events' numbers are the ones the hello message names (`signals`).
function connect(board, options = {}) {
  const ws = new WebSocket(`ws://${board.host}/ws`, { origin: `http://${board.host}`, ...options });
  const client = { ws, messages: [], text: '', received: '', signals: null, state: null, waiters: [], closed: null };
  const wake = () => {
    client.waiters = client.waiters.filter((w) => !w());
  };
  ws.on('message', (data) => {
    const message = JSON.parse(data.toString());
    client.messages.push(message);
    if (message.type === 'hello') {
      client.signals = message.board.signals;
    } else if (message.type === 'events') {
      for (const [kind, , value] of message.events) {
        if (kind === client.signals.tx) client.text += String.fromCharCode(value);
        if (kind === client.signals.rx) client.received += String.fromCharCode(value);
      }
    } else if (message.type === 'state') {
      client.state = message;
    } else if (message.type === 'reset') {
      client.text += '\n<reset>\n';
    }
    wake();
  });
  ws.on('close', (code) => {
    client.closed = code;
    wake();
  });
  ws.on('error', () => {});
  // Resolves with the first value of `probe()` that is not undefined, checked at each message.
  client.until = (probe, what) =>
    bounded(
      new Promise((resolve) => {
        const check = () => {
          const value = probe();
          if (value !== undefined) resolve(value);
          return value !== undefined;
        };
        if (!check()) client.waiters.push(check);
      }),
      what,
    );
  client.open = bounded(
    new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('unexpected-response', (_, response) => reject(new Error(`refused: ${response.statusCode}`)));
      ws.once('error', reject);
    }),
    'WebSocket open',
  );
  client.send = (message) => ws.send(JSON.stringify(message));
  client.type = (text) => client.send({ type: 'input', data: text });
  client.waitForText = (pattern, from = 0) =>
    client.until(() => (pattern.test(client.text.slice(from)) ? true : undefined), `${pattern} from the board`);
  client.waitForClose = () => client.until(() => (client.closed === null ? undefined : client.closed), 'close');
  return client;
}

// The WebSocket handshake's answer for the given headers: the HTTP status (101 when accepted).
function upgradeStatus(board, headers) {
  return bounded(
    new Promise((resolve, reject) => {
      const ws = new WebSocket(`ws://${board.host}/ws`, { headers });
      ws.on('open', () => {
        ws.terminate();
        resolve(101);
      });
      ws.on('unexpected-response', (_, response) => {
        response.resume();
        resolve(response.statusCode);
        ws.terminate();
      });
      ws.on('error', reject);
    }),
    'handshake answer',
  );
}

module.exports = { startBoard, connect, upgradeStatus, bounded, HANG };
