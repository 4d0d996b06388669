// The server of corvane-sim --web against plain clients: what it serves, whom it refuses, that a
// bad or vanishing client is dropped and logged while the board and the other clients carry on, and
// that hostile clients (floods, trickles, pages that never read) leave its memory bounded.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startBoard, connect, upgradeStatus, bounded } = require('./board.js');

// The server's limits (boards/host/web/server.h, server.cpp) that the tests reach.
const MAX_MESSAGE_BYTES = 4096;
const INPUT_HOLD_BYTES = 4096;
const HISTORY_BYTES = 2 << 20;
const MAX_REQUESTS_PER_ADDRESS = 32;
const MB = 1 << 20;

// The board process's resident memory, from /proc.
function rss(target) {
  return Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${target.child.pid}/status`, 'utf8'))[1]) * 1024;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let board;

test.before(async () => {
  // AddressSanitizer keeps what is freed in a quarantine of 256 MB; with a small one the process's
  // resident memory is the server's own use.
  const asan = [process.env.ASAN_OPTIONS, 'quarantine_size_mb=4'].filter(Boolean).join(':');
  board = await startBoard('127.0.0.1:0', [], { ASAN_OPTIONS: asan });
});

test.after(async () => {
  const { code } = await board.stop();
  assert.equal(code, 0, `corvane-sim ends with 0 at Ctrl-C:\n${board.stderr}`);
});

function get(target, headers = {}, method = 'GET', localAddress = undefined) {
  return bounded(
    new Promise((resolve, reject) => {
      const request = http.request(
        { host: '127.0.0.1', port: board.port, path: target, method, localAddress, agent: false, headers: { Host: board.host, ...headers } },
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
  for (const method of ['POST', 'PUT', 'DELETE']) {
    const answer = await get('/', {}, method);
    assert.equal(answer.status, 405, method);
    assert.equal(answer.headers.allow, 'GET', method);
  }
});

test('a request names its Host exactly once', async () => {
  const own = `Host: ${board.host}\r\n`;
  for (const [what, head] of [
    ['two, ours first', `GET / HTTP/1.1\r\n${own}Host: evil.example\r\n\r\n`],
    ['two, ours second', `GET / HTTP/1.1\r\nHost: evil.example\r\n${own}\r\n`],
    ['ours twice', `GET / HTTP/1.1\r\n${own}${own}\r\n`],
    ['none', 'GET / HTTP/1.1\r\n\r\n'],
    ['none, HTTP/1.0', 'GET / HTTP/1.0\r\n\r\n'],
  ]) {
    assert.match(await raw(head), /^HTTP\/1.1 400 /, what);
  }
  assert.match(await raw(`GET / HTTP/1.1\r\n${own}Connection: close\r\n\r\n`), /^HTTP\/1.1 200 /);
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

test('--web on an address in use exits 1 and says why', async () => {
  const child = spawn(process.env.CORVANE_SIM, ['--web', board.host], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const code = await bounded(new Promise((resolve) => child.on('exit', resolve)), 'exit on a port in use');
  assert.equal(code, 1, stderr);
  assert.match(stderr, /--web: cannot listen on 127\.0\.0\.1:\d+: Address already in use/);
});

test("the board's events reach every page in batches, in order, none lost", async () => {
  const client = connect(board);
  await client.open;
  await client.until(() => (client.state ? true : undefined), 'a state message');
  const mark = client.messages.length;
  const from = client.text.length;
  client.type('help\r');
  await client.waitForText(/Corvane Board Shell[\s\S]*CMD> $/, from);
  const batches = client.messages.slice(mark).filter((m) => m.type === 'events' && m.events.some(([k]) => k === 0));
  const sent = batches.flatMap((m) => m.events).filter(([k]) => k === 0);
  // One message every few tens of milliseconds carries about a hundred bytes at 38400 baud.
  assert.ok(batches.length * 20 < sent.length, `${sent.length} bytes in ${batches.length} messages`);
  const times = batches.flatMap((m) => m.events).map(([, at]) => at);
  assert.deepEqual(times, [...times].sort((a, b) => a - b), 'in time order');
  assert.equal(String.fromCharCode(...sent.map(([, , v]) => v)), client.text.slice(from));
  client.ws.close();
  await client.waitForClose();
});

// The Rx bytes the board received in the client's messages from `mark` on.
function received(client, mark = 0) {
  return Buffer.from(
    client.messages
      .slice(mark)
      .filter((m) => m.type === 'events')
      .flatMap((m) => m.events.filter(([k]) => k === 1).map(([, , v]) => v)),
  );
}

test("a paste split by the page's own splitter arrives whole, held while the board's input backlog is full", async () => {
  const { inputMessages } = await import(path.join(__dirname, '..', '..', 'web', 'src', 'input.js'));
  const client = connect(board);
  const controller = connect(board);
  await Promise.all([client.open, controller.open]);
  client.send({ type: 'speed', value: '10' });
  await client.until(() => (client.state?.speed === '10' ? true : undefined), '10x');
  for (const [what, paste] of [
    ['4000 bytes of commands', 'LEDR on\r'.repeat(500)],
    ['quotes, backslashes and controls: escaped longer', '"\\\x01\t'.repeat(1500)],
    ['characters of 2 to 4 bytes', 'é€😀x'.repeat(1200)],
  ]) {
    const messages = inputMessages(paste);
    for (const text of messages) assert.ok(Buffer.byteLength(text) <= MAX_MESSAGE_BYTES, `${what}: ${Buffer.byteLength(text)} bytes`);
    assert.equal(messages.map((text) => JSON.parse(text).data).join(''), paste, what);
    const expected = Buffer.from(paste);
    // Pasted while the board is paused, the backlog cannot drain: what reaches the hold is held there.
    // (A held socket is not read at all: another client pauses and resumes.)
    controller.send({ type: 'pause' });
    await client.until(() => (client.state?.paused ? true : undefined), 'paused');
    const mark = client.messages.length;
    messages.forEach((text) => client.ws.send(text));
    if (expected.length >= INPUT_HOLD_BYTES) {
      const held = await client.until(() => (client.state.inputHeld ? client.state : undefined), `${what}: held`);
      assert.ok(held.inputBacklog < expected.length, `${what}: held at ${held.inputBacklog} bytes`);
    } else {
      await client.until(() => (client.state.inputBacklog === expected.length ? true : undefined), `${what}: all read`);
      assert.equal(client.state.inputHeld, false, `${what}: under the hold`);
    }
    controller.send({ type: 'resume' });
    const got = await client.until(() => {
      const bytes = received(client, mark);
      return bytes.length >= expected.length ? bytes : undefined;
    }, `the whole paste (${what})`);
    assert.ok(got.equals(expected), `${what}: the board received the paste as it was typed`);
    const states = client.messages.slice(mark).filter((m) => m.type === 'state');
    const most = Math.max(...states.map((m) => m.inputBacklog));
    assert.ok(most <= INPUT_HOLD_BYTES + MAX_MESSAGE_BYTES, `${what}: a backlog of ${most} bytes at most`);
  }
  assert.equal(client.closed, null, 'the page stays connected');
  client.send({ type: 'speed', value: '1' });
  await client.until(() => (client.state?.speed === '1' ? true : undefined), '1x');
  controller.ws.close();
  client.ws.close();
  await client.waitForClose();
});

test('a client flooding input is no longer read while the board catches up; memory stays put', async () => {
  const bystander = connect(board);
  await bystander.open;
  await bystander.until(() => (bystander.state ? true : undefined), 'a state message');
  const before = rss(board);
  const flooder = connect(board);
  await flooder.open;
  const flood = JSON.stringify({ type: 'input', data: 'x'.repeat(4000) });
  const count = 2048; // 8 MB: hours of serial time at 38400 baud
  for (let i = 0; i < count; i += 1) flooder.ws.send(flood);
  const mark = bystander.messages.length;
  await bystander.until(() => (bystander.state.inputHeld ? true : undefined), 'the input held');
  await sleep(1000);
  const during = rss(board);
  const states = bystander.messages.slice(mark).filter((m) => m.type === 'state');
  assert.ok(states.length >= 5, 'the bystander is still sent the state');
  const most = Math.max(...states.map((m) => m.inputBacklog));
  assert.ok(most <= INPUT_HOLD_BYTES + 2 * MAX_MESSAGE_BYTES, `a backlog of ${most} bytes at most`);
  assert.ok(received(bystander, mark).length > 0, 'the board carries on receiving at its line rate');
  console.log(`flood: ${(before / MB).toFixed(1)} MB before, ${(during - before) / MB} MB more during`);
  assert.ok(during - before < 16 * MB, `the server grew by ${((during - before) / MB).toFixed(1)} MB under the flood`);
  const flooderPort = flooder.ws._socket.localPort;
  const gone = board.stderr.length;
  flooder.ws.terminate();
  // The server sees it go once it reads its socket again; then what it typed drains.
  await board.waitForLog(new RegExp(`:${flooderPort}: dropped`), gone);
  await bystander.until(() => (bystander.state.inputBacklog === 0 ? true : undefined), 'the backlog drained');
  const from = bystander.text.length;
  bystander.type('\rLEDG status\r');
  await bystander.waitForText(/LEDG\s+:/, from);
  bystander.ws.close();
  await bystander.waitForClose();
});

// A connection from `localAddress` that sends a request head one byte every `ms`, never ending it.
function trickle(localAddress, ms = 200) {
  const socket = net.connect({ port: board.port, host: '127.0.0.1', localAddress });
  const client = { socket, sent: 0, answer: '' };
  socket.setEncoding('latin1');
  const head = `GET / HTTP/1.1\r\nHost: ${board.host}\r\nX-Slow: `;
  socket.on('connect', () => {
    socket.write(head);
    client.timer = setInterval(() => {
      socket.write('a');
      client.sent += 1;
    }, ms);
  });
  socket.on('data', (chunk) => (client.answer += chunk));
  socket.on('error', () => {});
  client.closed = bounded(
    new Promise((resolve) => socket.on('close', () => resolve(clearInterval(client.timer)))),
    'the server to close a trickling connection',
  );
  return client;
}

test('slow clients: a deadline a trickle cannot move, a bound per address, 503 when full', async () => {
  const slow = Array.from({ length: MAX_REQUESTS_PER_ADDRESS }, () => trickle('127.0.0.1'));
  await Promise.all(slow.map((c) => new Promise((resolve) => c.socket.once('connect', resolve))));
  await sleep(300);
  // The address is full: one more is told to come back, with a body that says so.
  const refused = await get('/', {}, 'GET', '127.0.0.1');
  assert.equal(refused.status, 503);
  assert.equal(refused.headers['retry-after'], '1');
  // Another address is served every time, while the trickles go on.
  for (let i = 0; i < 10; i += 1) assert.equal((await get('/', {}, 'GET', '127.0.0.2')).status, 200, `try ${i}`);
  // Each trickle is cut off by the deadline long before its head could end (it never does).
  await Promise.all(slow.map((c) => c.closed));
  for (const c of slow) assert.ok(c.sent < 60, `closed after ${c.sent} trickled bytes`);
  // Two hundred at once from one address: each is answered, served or told to come back.
  const answers = await Promise.all(Array.from({ length: 200 }, () => get('/', {}, 'GET', '127.0.0.3')));
  for (const answer of answers) {
    assert.ok([200, 503].includes(answer.status), `answered ${answer.status}`);
    if (answer.status === 503) assert.equal(answer.headers['retry-after'], '1');
  }
  assert.ok(answers.some((a) => a.status === 200));
  await assertServing('the board carries on');
});

test('pages that never read: a late joiner gets a bounded, shared history; stalled pages are dropped and their memory returns', async () => {
  const bystander = connect(board);
  await bystander.open;
  bystander.send({ type: 'speed', value: 'max' });
  await bystander.until(() => (bystander.state?.speed === 'max' ? true : undefined), 'max speed');
  bystander.type('LEDR on\r');
  // Prints help screens until the history has moved well past the red channel's switching on.
  let printing = true;
  const printed = (async () => {
    while (printing) {
      const from = bystander.text.length;
      bystander.type('help\rhelp\rhelp\r');
      await bystander.waitForText(/(CMD> [\s\S]*){3}/, from);
    }
  })();
  try {
    await bystander.until(() => (bystander.text.length > 160000 ? true : undefined), 'a full history');
    await sleep(500);
    await stalledPages();
  } finally {
    printing = false;
    await printed;
  }
  assert.equal(bystander.closed, null, 'the bystander stayed');
  bystander.send({ type: 'speed', value: '1' });
  await bystander.until(() => (bystander.state?.speed === '1' ? true : undefined), '1x');
  const from = bystander.text.length;
  bystander.type('LEDB status\r');
  await bystander.waitForText(/LEDB\s+:/, from);
  bystander.ws.close();
  await bystander.waitForClose();
});

// While the board prints steadily after a long history: a late page, then forty that never read.
async function stalledPages() {
  const before = rss(board);

  // A page that joins now is sent at most the history, and still sees the red channel on.
  const late = connect(board);
  await late.open;
  await late.until(() => (late.state ? true : undefined), 'the state after the history');
  const first = late.messages.findIndex((m) => m.type === 'state');
  const historyBytes = late.messages.slice(0, first).reduce((sum, m) => sum + JSON.stringify(m).length, 0);
  assert.ok(historyBytes <= HISTORY_BYTES + 100000, `a late joiner is sent ${historyBytes} bytes`);
  const lead = late.messages[1];
  assert.ok(lead.events.every(([k]) => k >= 2), "the history starts with the LED channels' state");
  assert.ok(lead.events.some(([k, , v]) => k === 2 && v === 47999), 'red is on before the history');
  // The hello says from when on the history holds every event: before the history's first, after
  // the channels' state.
  const since = late.messages[0].board.since;
  const history = late.messages.slice(2, first).flatMap((m) => m.events);
  assert.ok(since > lead.events.at(-1)[1] && since <= history[0][1], `since ${since}`);
  late.ws.close();

  // Forty pages that never read.
  const mark = board.stderr.length;
  const stalled = [];
  for (let i = 0; i < 40; i += 1) {
    // One after the other: an address has only so many requests under way at once.
    const client = connect(board);
    await client.open;
    client.ws._socket.pause();
    stalled.push(client);
  }
  let most = 0;
  const sampling = setInterval(() => (most = Math.max(most, rss(board))), 250);
  // They cannot see their end (they read nothing): the server's log says it.
  for (const port of stalled.map((c) => c.ws._socket.localPort)) {
    await board.waitForLog(new RegExp(`:${port}: dropped: (its queue has not drained for 10 s|more than 8 MB wait for it)`), mark);
  }
  clearInterval(sampling);
  stalled.forEach((c) => c.ws.terminate());
  await sleep(500);
  const after = rss(board);
  console.log(`stalled pages: ${(before / MB).toFixed(1)} MB before, at most ${((most - before) / MB).toFixed(1)} MB more with 40, ${((after - before) / MB).toFixed(1)} MB more after`);
  assert.ok(most - before < 32 * MB, `40 stalled pages took ${((most - before) / MB).toFixed(1)} MB`);
  assert.ok(after - before < 8 * MB, `${((after - before) / MB).toFixed(1)} MB stayed after they went`);
}
