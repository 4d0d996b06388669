// The web server's cost with N pages open while the board prints steadily: for each N, starts
// corvane-sim --web on a free port, opens N WebSocket clients, keeps the board printing its help
// screen (typed again each time its prompt comes back) and prints, over a measured window, the board's
// output rate, the messages each page receives per second, and the CPU of the server's thread (every
// thread but the board's) and of the whole process, in percent of one core. Then its memory: the
// process's resident size with a full history (the board printing as fast as possible), at most while
// 40 pages that never read are open for 15 s, and 3 s after they went.
//
//   NODE_PATH=build/run/web/node_modules node bench/web_pages.js build/run/corvane-sim [PAGES...]
//   (default pages: 1 10 50; SECONDS=N sets the measured window, default 10)
'use strict';

const fs = require('node:fs');
const { spawn } = require('node:child_process');
const WebSocket = require('ws');

const sim = process.argv[2];
const counts = process.argv.slice(3).map(Number);
const SECONDS = Number(process.env.SECONDS || 10);
const WARM_UP_MS = 2000;
const TICKS = 100; // clock ticks per second of /proc's times (USER_HZ)

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// User plus system time, in ticks, of the process and of its threads other than the main one.
function cpuTicks(pid) {
  const fields = (path) => {
    const text = fs.readFileSync(path, 'utf8');
    const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return Number(rest[11]) + Number(rest[12]); // utime, stime
  };
  let others = 0;
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    if (Number(tid) !== pid) others += fields(`/proc/${pid}/task/${tid}/stat`);
  }
  return { process: fields(`/proc/${pid}/stat`), server: others };
}

function rssMB(pid) {
  return Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
}

async function startSim() {
  const child = spawn(sim, ['--web', '127.0.0.1:0'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  const url = await new Promise((resolve, reject) => {
    child.stderr.on('data', (data) => {
      stderr += data;
      const match = /page is at (http:\/\/\S+)/.exec(stderr);
      if (match) resolve(match[1]);
    });
    child.on('exit', (code) => reject(new Error(`corvane-sim exited (${code}): ${stderr}`)));
  });
  const stop = async () => {
    child.kill('SIGINT');
    await new Promise((resolve) => child.on('exit', resolve));
  };
  return { child, host: new URL(url).host, stop };
}

// A page's socket that counts the messages and the board's output (Tx, signal 0); a printer types the
// help screen again each time the prompt comes back.
async function openPage(host, printer = false) {
  const ws = new WebSocket(`ws://${host}/ws`, { origin: `http://${host}` });
  const client = { ws, messages: 0, bytes: 0, tail: '' };
  const help = () => ws.send(JSON.stringify({ type: 'input', data: 'help\r' }));
  ws.on('error', () => {});
  ws.on('message', (data) => {
    client.messages += 1;
    const message = JSON.parse(data.toString());
    if (message.type !== 'events') return;
    for (const [kind, , value] of message.events) {
      if (kind !== 0) continue;
      client.bytes += 1;
      client.tail = (client.tail + String.fromCharCode(value)).slice(-5);
    }
    if (printer && client.tail === 'CMD> ') {
      client.tail = '';
      help();
    }
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  if (printer) help();
  return client;
}

async function measure(pages) {
  const board = await startSim();
  const clients = [await openPage(board.host, true)];
  while (clients.length < pages) clients.push(await openPage(board.host));
  await sleep(WARM_UP_MS);
  const before = cpuTicks(board.child.pid);
  const start = clients.map((c) => ({ messages: c.messages, bytes: c.bytes }));
  const startMs = Date.now();
  await sleep(SECONDS * 1000);
  const after = cpuTicks(board.child.pid);
  const wall = (Date.now() - startMs) / 1000;
  const output = (clients[0].bytes - start[0].bytes) / wall;
  const messages = clients.reduce((sum, c, i) => sum + c.messages - start[i].messages, 0) / pages / wall;
  const percent = (ticks) => ((100 * ticks) / TICKS / wall).toFixed(1);
  console.log(
    `${String(pages).padStart(3)} pages: board output ${output.toFixed(0)} B/s, ${messages.toFixed(1)} messages/s a page, ` +
      `server thread ${percent(after.server - before.server)} % of a core, process ${percent(after.process - before.process)} %`,
  );
  clients.forEach((c) => c.ws.terminate());
  await board.stop();
}

async function measureMemory(stalledPages = 40) {
  const board = await startSim();
  const printer = await openPage(board.host, true);
  printer.ws.send(JSON.stringify({ type: 'speed', value: 'max' }));
  while (printer.bytes < 400000) await sleep(100); // more than any history the server keeps
  const full = rssMB(board.child.pid);
  const stalled = [];
  for (let i = 0; i < stalledPages; i += 1) {
    const client = await openPage(board.host);
    client.ws._socket.pause(); // reads nothing more
    stalled.push(client);
  }
  let most = 0;
  for (let i = 0; i < 60; i += 1) {
    await sleep(250);
    most = Math.max(most, rssMB(board.child.pid));
  }
  stalled.forEach((c) => c.ws.terminate());
  await sleep(3000);
  console.log(
    `memory: ${full.toFixed(1)} MB with a full history, at most ${most.toFixed(1)} MB with ${stalledPages} pages that ` +
      `never read (15 s), ${rssMB(board.child.pid).toFixed(1)} MB 3 s after they went`,
  );
  await board.stop();
}

(async () => {
  if (!sim) {
    console.error('usage: node bench/web_pages.js CORVANE_SIM [PAGES...]');
    process.exit(2);
  }
  for (const pages of counts.length ? counts : [1, 10, 50]) await measure(pages);
  await measureMemory();
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
