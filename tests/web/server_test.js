// The server of corvane-sim --web against plain clients: what it serves, whom it refuses, and that
// a bad or vanishing client is dropped and logged while the board and the other clients carry on.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const net = require('node:net');
const { spawn } = require('node:child_process');
const { startBoard, connect, upgradeStatus, bounded } = require('./board.js');

let board;

test.before(async () => {
  board = await startBoard();
});

test.after(async () => {
  const { code } = await board.stop();
  assert.equal(code, 0, `corvane-sim ends with 0 at Ctrl-C:\n${board.stderr}`);
});

function get(target, headers = {}, method = 'GET') {
  return bounded(
    new Promise((resolve, reject) => {
      const request = http.request(
        { host: '127.0.0.1', port: board.port, path: target, method, headers: { Host: board.host, ...headers } },
        (response) => {
          let body = '';
          response.setEncoding('utf8');
          response.on('data', (chunk) => (body += chunk));
          response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
        },
      );
      request.on('error', reject);
      request.end();
    }),
    `answer to ${method} ${target}`,
  );
}

// Sends raw bytes on a new connection; resolves with all it receives until the server closes.
function raw(bytes, { end = true } = {}) {
  return bounded(
    new Promise((resolve, reject) => {
      const socket = net.connect(board.port, '127.0.0.1', () => {
        socket.write(bytes);
        if (end) socket.end();
      });
      let answer = '';
      socket.setEncoding('latin1');
      socket.on('data', (chunk) => (answer += chunk));
      socket.on('close', () => resolve(answer));
      socket.on('error', reject);
    }),
    'the server to close a raw connection',
  );
}

// A client that works: it types and reads the answer.
async function assertServing(what) {
  const client = connect(board);
  await client.open;
  await client.until(() => (client.state ? true : undefined), 'a state message');
  const from = client.text.length;
  client.type('LEDR status\r');
  await client.waitForText(/LEDR\s+:[\s\S]*pwm\s+: 0x[0-9A-F]{4}\r\n/, from);
  client.ws.close();
  await client.waitForClose();
  assert.ok(true, what);
}

test('the page and its bundle are served, and nothing outside them', async () => {
  const page = await get('/');
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /^text\/html/);
  assert.match(page.body, /<script src="app.js"/);
  assert.match(page.headers['content-security-policy'], /default-src 'self'/);
  for (const [target, type] of [
    ['/app.js', /^text\/javascript/],
    ['/app.css', /^text\/css/],
    ['/?reload=1', /^text\/html/],
  ]) {
    const answer = await get(target);
    assert.equal(answer.status, 200, target);
    assert.match(answer.headers['content-type'], type, target);
  }
  for (const target of [
    '/../../../../etc/passwd',
    '/%2e%2e/%2e%2e/etc/passwd',
    '/app.js/../../../etc/passwd',
    '//etc/passwd',
    '/index.html',
    '/page/app.js',
    '/APP.JS',
    '/app.js%00',
    '/ws',
    'http://127.0.0.1/etc/passwd',
    '/package.json',
    '/node_modules/ws/package.json',
  ]) {
    const answer = await get(target);
    assert.equal(answer.status, 404, target);
    assert.doesNotMatch(answer.body, /root:/, target);
  }
  assert.equal((await get('/', {}, 'POST')).status, 405);
  assert.equal((await get('/', {}, 'PUT')).status, 405);
});

test('a request for another host, or an upgrade from another origin, is refused', async () => {
  const own = `http://${board.host}`;
  const mark = board.stderr.length;
  const cases = [
    // [what, headers, status]
    ['its own page', { Origin: own }, 101],
    ['its own page by name', { Host: `localhost:${board.port}`, Origin: `http://localhost:${board.port}` }, 101],
    ['another origin', { Origin: 'http://evil.example' }, 403],
    ['another port of the same address', { Origin: `http://127.0.0.1:${board.port + 1}` }, 403],
    ['https origin', { Origin: `https://${board.host}` }, 403],
    ['an opaque origin', { Origin: 'null' }, 403],
    ['no origin', {}, 403],
    ['a rebound name', { Host: `evil.example:${board.port}`, Origin: `http://evil.example:${board.port}` }, 403],
    ['another port in Host', { Host: `127.0.0.1:${board.port + 1}`, Origin: `http://127.0.0.1:${board.port + 1}` }, 403],
    ['no port in Host', { Host: '127.0.0.1', Origin: 'http://127.0.0.1' }, 403],
  ];
  for (const [what, headers, status] of cases) {
    assert.equal(await upgradeStatus(board, { Host: board.host, ...headers }), status, what);
  }
  // The page itself is not given to a rebound name either.
  assert.equal((await get('/', { Host: `attacker.example:${board.port}` })).status, 403);
  await board.waitForLog(/refused: WebSocket from origin 'http:\/\/evil.example'/, mark);
  await board.waitForLog(/refused: Host 'evil.example:\d+' is not this server's address/, mark);
  await assertServing('the board carries on');
});

test('an oversized, malformed or binary message drops its client alone', async () => {
  const bystander = connect(board);
  await bystander.open;
  for (const [what, send, log] of [
    ['oversized', (c) => c.ws.send(JSON.stringify({ type: 'input', data: 'x'.repeat(5000) })), /dropped: a message over 4096 bytes/],
    ['malformed', (c) => c.ws.send('{"type": "input", "data": '), /dropped: a malformed message/],
    ['binary', (c) => c.ws.send(Buffer.from([1, 2, 3])), /dropped: a binary message/],
    ['meaningless', (c) => c.send({ type: 'format-flash' }), /dropped: a message of unknown meaning/],
    ['not an object', (c) => c.ws.send('[1, 2]'), /dropped: a malformed message/],
  ]) {
    const client = connect(board);
    await client.open;
    const mark = board.stderr.length;
    const port = client.ws._socket.localPort;
    send(client);
    const code = await client.waitForClose();
    assert.ok([1008, 1009].includes(code), `${what}: closed with ${code}`);
    await board.waitForLog(new RegExp(`:${port}: ${log.source}`), mark);
  }
  // None of the oversized text reached the board's line.
  const received = bystander.messages.filter((m) => m.type === 'events').flatMap((m) => m.events.filter(([k]) => k === 1));
  assert.ok(!received.some(([, , v]) => v === 0x78), 'no x arrived');
  const from = bystander.text.length;
  bystander.type('LEDG status\r');
  await bystander.waitForText(/LEDG\s+:/, from);
  bystander.ws.close();
});

test('twenty clients at once see one board, and any of them types into it', async () => {
  const clients = Array.from({ length: 20 }, () => connect(board));
  await Promise.all(clients.map((c) => c.open));
  await Promise.all(clients.map((c) => c.until(() => (c.state ? true : undefined), 'a state message')));
  const marks = clients.map((c) => c.text.length);
  clients[7].type('LEDB duty 0x1234\rLEDB status\r');
  await Promise.all(clients.map((c, i) => c.waitForText(/LEDB\s+:[\s\S]*pwm\s+: 0x1234\r\n/, marks[i])));
  // Each saw the compare value written: (48000 * 0x1234 + 32768) >> 16.
  const compare = Math.floor((48000 * 0x1234 + 32768) / 65536);
  for (const c of clients) {
    assert.ok(c.messages.some((m) => m.type === 'events' && m.events.some(([k, , v]) => k === 4 && v === compare)));
  }
  clients.forEach((c) => c.ws.close());
  await Promise.all(clients.map((c) => c.waitForClose()));
});

test('a client that vanishes mid-stream is dropped and logged; the others carry on', async () => {
  const bystander = connect(board);
  await bystander.open;
  let mark = board.stderr.length;
  // One vanishes while the board sends it the help screen.
  const vanishing = connect(board);
  await vanishing.open;
  vanishing.type('help\r');
  await vanishing.waitForText(/Corvane Board Shell/, vanishing.text.length);
  const vanishingPort = vanishing.ws._socket.localPort;
  vanishing.ws._socket.destroy();
  // One vanishes in the middle of a frame: a text frame's header announcing 200 bytes, then nothing.
  const halfway = connect(board);
  await halfway.open;
  const halfwayPort = halfway.ws._socket.localPort;
  halfway.ws._socket.write(Buffer.from([0x81, 0xfe, 0x00, 0xc8, 1, 2, 3, 4, 0x41]));
  halfway.ws._socket.destroy();
  await board.waitForLog(new RegExp(`:${vanishingPort}: dropped: the connection ended without a close`), mark);
  await board.waitForLog(new RegExp(`:${halfwayPort}: dropped: the connection ended without a close`), mark);
  // One sends half an HTTP request and goes.
  mark = board.stderr.length;
  assert.equal(await raw('GET / HTTP/1.1\r\nHost: '), '');
  await board.waitForLog(/dropped: partial message/, mark);
  // One sends no HTTP at all.
  mark = board.stderr.length;
  assert.match(await raw('\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n'), /^HTTP\/1.1 400/);
  await board.waitForLog(/dropped: bad method/, mark);
  // The board and the bystander carry on.
  const from = bystander.text.length;
  bystander.type('help\r');
  await bystander.waitForText(/Corvane Board Shell[\s\S]*CMD> /, from);
  await assertServing('a new client is served');
  bystander.ws.close();
});

test('--web refuses a malformed address with status 2 and warns off loopback', async () => {
  const refused = ['abc', '70000', '1.2.3.4:', ':8338', '::1:8338', 'host.example:8338', '127.0.0.1:-1', ''].map(
    (listen) => ['--web', listen],
  );
  refused.push(['--web', '0', '--speed', '3'], ['--web', '0', '--record', '/dev/null'], ['--web', '0', '--at-once']);
  for (const args of refused) {
    const listen = args.join(' ');
    const child = spawn(process.env.CORVANE_SIM, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const code = await bounded(new Promise((resolve) => child.on('exit', resolve)), `exit for '${listen}'`);
    assert.equal(code, 2, `'${listen}': ${stderr}`);
    assert.match(stderr, /--web/, listen);
  }
  const open = await startBoard('0.0.0.0:0');
  assert.match(open.stderr, /warning: .*not on a loopback address: anyone who can reach it can type into the board/);
  assert.equal((await open.stop()).code, 0);
  const fast = await startBoard('127.0.0.1:0', ['--speed', 'max']);
  try {
    const client = connect(fast);
    await client.open;
    // The first state message already carries the starting speed, however early the page connects.
    assert.equal((await client.until(() => client.state ?? undefined, 'a state message')).speed, 'max');
    client.ws.close();
  } finally {
    assert.equal((await fast.stop()).code, 0);
  }
  const quiet = await startBoard('[::1]:0');
  assert.doesNotMatch(quiet.stderr, /warning/);
  assert.match(quiet.url, /^http:\/\/\[::1\]:\d+\/$/);
  assert.equal((await quiet.stop()).code, 0);
});

test('the pace never runs ahead of the wall clock at 1x and 10x, and pause holds the time', async () => {
  const client = connect(board);
  await client.open;
  for (const [speed, factor] of [
    ['10', 10],
    ['1', 1],
  ]) {
    client.send({ type: 'speed', value: speed });
    const start = await client.until(() => (client.state?.speed === speed ? client.state : undefined), speed);
    const wallStart = Date.now();
    const later = await client.until(
      () => (client.state.now > start.now + 48e6 * 0.3 * factor ? client.state : undefined),
      `0.3 s of the pace at ${speed}x`,
    );
    const wall = (Date.now() - wallStart + 150) / 1000; // a state message is at most 100 ms old
    const board_s = (later.now - start.now) / 48e6;
    assert.ok(board_s <= wall * factor * 1.05 + 0.02, `${board_s} s of board time in ${wall} s at ${speed}x`);
  }
  client.send({ type: 'pause' });
  const paused = await client.until(() => (client.state?.paused ? client.messages.length : undefined), 'pause');
  const held = await client.until(() => {
    const states = client.messages.slice(paused).filter((m) => m.type === 'state');
    return states.length >= 3 ? states : undefined;
  }, 'states while paused');
  assert.equal(new Set(held.map((s) => s.now)).size, 1);
  // Typed while paused, it is answered once the board runs again.
  const from = client.text.length;
  client.type('LEDR status\r');
  client.send({ type: 'resume' });
  await client.waitForText(/LEDR\s+:/, from);
  client.ws.close();
});

test('reset powers the board up again: every client is told, and the firmware starts afresh', async () => {
  const watcher = connect(board);
  await watcher.open;
  watcher.type('LEDR on\r');
  await watcher.until(
    () => (watcher.messages.some((m) => m.type === 'events' && m.events.some(([k, , v]) => k === 2 && v === 47999)) ? true : undefined),
    'the red channel on',
  );
  const mark = watcher.messages.length;
  watcher.send({ type: 'reset' });
  await watcher.waitForText(/<reset>\n-+\r\nCorvane Board Shell\r\n[\s\S]*CMD> $/);
  const before = watcher.messages.slice(0, mark).filter((m) => m.type === 'events').flatMap((m) => m.events).at(-1)[1];
  const reset = watcher.messages.findIndex((m, i) => i >= mark && m.type === 'reset');
  const events = watcher.messages.slice(reset).filter((m) => m.type === 'events').flatMap((m) => m.events);
  assert.ok(events.length > 0 && events[0][1] < before, `the time starts again from zero: ${events[0]?.[1]} after ${before}`);
  // The LED channels start again, dark.
  for (const kind of [5, 6, 7]) assert.ok(events.some(([k, at]) => k === kind && at === 0), `counter ${kind - 5} started at 0`);
  for (const kind of [2, 3, 4]) assert.equal(events.filter(([k]) => k === kind).at(-1)[2], 0, `colour ${kind - 2} dark`);
  // A page that joins now sees the new power-up only.
  const late = connect(board);
  await late.open;
  await late.waitForText(/Corvane Board Shell/);
  assert.equal(late.text.match(/Corvane Board Shell/g).length, 1);
  late.ws.close();
  watcher.ws.close();
});
