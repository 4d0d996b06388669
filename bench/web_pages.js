// The web server's cost with N pages open while the board prints steadily: for each N, starts
// corvane-sim --web on a free port, opens N WebSocket clients, keeps the board printing its help
// screen (typed again each time its prompt comes back) and prints, over a measured window, the board's
// output rate, the messages each page receives per second, and the CPU of the server's thread (every
// thread but the board's) and of the whole process, in percent of one core.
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

async function measure(pages) {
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
  const host = new URL(url).host;
  const clients = [];
  for (let i = 0; i < pages; i += 1) {
    const ws = new WebSocket(`ws://${host}/ws`, { origin: `http://${host}` });
    const client = { ws, messages: 0, bytes: 0, tail: '' };
    ws.on('message', (data) => {
      client.messages += 1;
      const message = JSON.parse(data.toString());
      if (message.type !== 'events') return;
      for (const [kind, , value] of message.events) {
        if (kind !== 0) continue;
        client.bytes += 1;
        client.tail = (client.tail + String.fromCharCode(value)).slice(-5);
      }
      if (i === 0 && client.tail === 'CMD> ') {
        client.tail = '';
        ws.send(JSON.stringify({ type: 'input', data: 'help\r' }));
      }
    });
    await new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    });
    clients.push(client);
  }
  clients[0].ws.send(JSON.stringify({ type: 'input', data: 'help\r' }));
  await sleep(WARM_UP_MS);
  const before = cpuTicks(child.pid);
  const start = clients.map((c) => ({ messages: c.messages, bytes: c.bytes }));
  const startMs = Date.now();
  await sleep(SECONDS * 1000);
  const after = cpuTicks(child.pid);
  const wall = (Date.now() - startMs) / 1000;
  const output = (clients[0].bytes - start[0].bytes) / wall;
  const messages = clients.reduce((sum, c, i) => sum + c.messages - start[i].messages, 0) / pages / wall;
  const percent = (ticks) => ((100 * ticks) / TICKS / wall).toFixed(1);
  console.log(
    `${String(pages).padStart(3)} pages: board output ${output.toFixed(0)} B/s, ${messages.toFixed(1)} messages/s a page, ` +
      `server thread ${percent(after.server - before.server)} % of a core, process ${percent(after.process - before.process)} %`,
  );
  clients.forEach((c) => c.ws.terminate());
  child.kill('SIGINT');
  await new Promise((resolve) => child.on('exit', resolve));
}

(async () => {
  if (!sim) {
    console.error('usage: node bench/web_pages.js CORVANE_SIM [PAGES...]');
    process.exit(2);
  }
  for (const pages of counts.length ? counts : [1, 10, 50]) await measure(pages);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
