// The board's page in Debian's Chromium (headless, driven by playwright-core): the layout at a
// phone's, a tablet's and a laptop's widths, the terminal's line and raw modes, the LED, the controls
// and the drawn reset button, the logic analyzer and its VCD against --vcd's, and two tabs on one
// board. Screenshots of the page are kept as web-page-WIDTH.png in the test's build folder.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startBoard, connect, bounded, HANG } = require('./board.js');
const { readVcd } = require('./vcd_reader.js');

const PERIOD_NS = 2000000n; // 48000 counts of the 24 MHz timer clock
const CYCLE_NS = 125 / 6;

let board;
let browser;

test.before(async () => {
  board = await startBoard();
  browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu'],
    timeout: HANG,
  });
});

test.after(async () => {
  await browser?.close();
  const { code } = await board.stop();
  assert.equal(code, 0, board.stderr);
});

async function openPage(width = 1440, height = 1000, on = board) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  const page = await context.newPage();
  page.setDefaultTimeout(HANG);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(on.url);
  await page.locator('#link', { hasText: 'connected' }).waitFor();
  return { page, errors };
}

// The terminal's text as it shows it, one line per row, and its rows' raw text to wait for a change.
async function terminalRows(page) {
  return page.locator('.xterm-rows').evaluate((rows) => ({
    text: Array.from(rows.children, (row) => row.textContent.replace(/\u00a0/g, ' ').trimEnd()).join('\n'),
    raw: rows.textContent,
  }));
}

async function terminalText(page) {
  return (await terminalRows(page)).text;
}

// Waits until the terminal's text satisfies `predicate`, checking it at each change of the rows.
async function waitForTerminal(page, predicate, what) {
  for (;;) {
    const { text, raw } = await terminalRows(page);
    if (predicate(text)) return text;
    try {
      await page.waitForFunction((before) => document.querySelector('.xterm-rows').textContent !== before, raw);
    } catch (error) {
      throw new Error(`the terminal never showed ${what}; it shows:\n${(await terminalRows(page)).text}`);
    }
  }
}

async function type(page, line) {
  await page.locator('#terminal').click();
  await page.keyboard.type(line);
  await page.keyboard.press('Enter');
}

// Pastes text into the terminal as the browser does from the clipboard.
async function paste(page, text) {
  await page.locator('.xterm-helper-textarea').evaluate((area, pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

// A plain client beside the page, to see the bytes the board received.
async function probe(on = board) {
  const client = connect(on);
  await client.open;
  await client.until(() => (client.state ? true : undefined), 'a state message');
  // What it was shown of the past is not what the test sends.
  client.text = '';
  client.received = '';
  return client;
}

// Types a line and waits for the board's prompt after it, as a person waits before the next.
async function command(page, client, line) {
  const before = client.text.length;
  await type(page, line);
  await client.waitForText(/CMD> $/, before);
}

async function select(page, id, value) {
  await page.locator(id).selectOption(value);
  await page.locator('#terminal').click();
}

// The bytes of an 8N1 line from its changes: each start bit's fall, then the bits sampled mid-bit.
function decodeUart(changes, initial, from) {
  const bit = 1252 * CYCLE_NS;
  const levelAt = (t) => {
    let level = initial;
    for (const [when, v] of changes) {
      if (when > t) break;
      level = v;
    }
    return level;
  };
  let text = '';
  let busyUntil = -1;
  // A window that starts inside a start bit starts with that byte.
  for (const [when, v] of initial === '0' ? [[from, '0'], ...changes] : changes) {
    const start = Number(when);
    if (v !== '0' || start < busyUntil) continue;
    let byte = 0;
    for (let i = 0; i < 8; i++) if (levelAt(BigInt(Math.round(start + (1.5 + i) * bit))) === '1') byte |= 1 << i;
    assert.equal(levelAt(BigInt(Math.round(start + 9.5 * bit))), '1', 'a stop bit');
    text += String.fromCharCode(byte);
    busyUntil = start + 9.75 * bit;
  }
  return text;
}

// Waits for the LED to show `fill`; a timeout names what it showed.
async function waitForLed(page, fill) {
  try {
    await page.waitForFunction((f) => document.querySelector('#led-light').getAttribute('fill') === f, fill);
  } catch (error) {
    const shown = await page.locator('#led-light').getAttribute('fill');
    const duties = await page.locator('#led-duties').textContent();
    throw new Error(`the LED never showed ${fill}: it shows ${shown} (${duties})`);
  }
}

const count = (text, pattern) => (text.match(pattern) || []).length;

test('the page shows the board, and in line mode the terminal shows the line typed and the board answers it', async () => {
  const { page, errors } = await openPage();
  await waitForTerminal(page, (t) => t.includes('Corvane Board Shell') && t.includes('CMD>'), 'the help screen');
  assert.equal(await page.locator('#led-light').getAttribute('fill'), 'rgb(0, 0, 0)', 'dark at power-up');
  assert.equal(await page.locator('#mode-badge').textContent(), 'LINE');
  assert.match(await page.locator('#mode-note').textContent(), /^Line mode/);
  assert.match(await page.locator('#sim-time').textContent(), /^\d{1,2}\.\d{3} s$/, 'seconds while under a minute');

  const client = await probe();
  for (const line of ['LEDR duty 50%', 'LEDG on']) await command(page, client, line);
  client.ws.close();
  const shown = await waitForTerminal(page, (t) => /CMD> LEDR duty 50%\nCMD> LEDG on\nCMD> $/.test(t.trimEnd() + ' '), 'the lines sent');

  // Red at 23999 of 48000 counts (the share 0.49998, 188 in sRGB), green at 47999, blue dark.
  await waitForLed(page, 'rgb(188, 255, 0)');
  assert.match(await page.locator('#led-duties').textContent(), /R 50% · G 100% · B 0%/);
  await type(page, 'LEDR status');
  await waitForTerminal(page, (t) => /LEDR status\nLEDR +: *\n +on +: yes\n +pwm +: 0x7FFF/.test(t), "LEDR's status under its line");
  assert.ok(!shown.includes('unknown command'), shown);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('line mode: the line is edited before it goes, the lines sent come back with up and down, Enter sends the chosen ending', async () => {
  const { page } = await openPage();
  await waitForTerminal(page, (t) => t.trimEnd().endsWith('CMD>'), 'the prompt');
  const client = await probe();
  await page.locator('#terminal').click();
  // "LEDB sttus": 'a' put in three places back, a stray 'x' taken by Backspace, one by Delete.
  await page.keyboard.type('LEDB sttusx');
  await page.keyboard.press('Backspace');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowLeft');
  await page.keyboard.type('a');
  await page.keyboard.press('Home');
  await page.keyboard.type('x');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Delete');
  await waitForTerminal(page, (t) => t.trimEnd().endsWith('CMD> LEDB status'), 'the edited line');
  assert.equal(client.received, '', 'nothing goes before Enter');
  await page.keyboard.press('Enter');
  await client.waitForText(/LEDB +: \r\n +on +: no\r\n +pwm +: 0x0000\r\nCMD> $/);
  assert.equal(client.received, 'LEDB status\r');

  await type(page, 'LEDG status');
  await client.waitForText(/LEDG +: \r\n[\s\S]*CMD> $/, client.text.length);
  // Up twice: the line before the last; down once: the last; down again: what was typed before.
  await page.keyboard.type('LEDR');
  for (const [key, line] of [['ArrowUp', 'LEDG status'], ['ArrowUp', 'LEDB status'], ['ArrowUp', 'LEDB status'], ['ArrowDown', 'LEDG status'], ['ArrowDown', 'LEDR']]) {
    await page.keyboard.press(key);
    await waitForTerminal(page, (t) => t.trimEnd().endsWith(`CMD> ${line}`), `${line} after ${key}`);
  }
  await page.keyboard.press('ArrowUp');
  await select(page, '#line-ending', 'crlf');
  const mark = client.text.length;
  await page.keyboard.press('Enter');
  await client.waitForText(/LEDG +: \r\n[\s\S]*CMD> $/, mark);
  assert.equal(client.received, 'LEDB status\rLEDG status\rLEDG status\r\n');
  await select(page, '#line-ending', 'cr');
  client.ws.close();
  await page.context().close();
});

test('line mode: a paste of four lines runs all four, each sent after the prompt', async () => {
  const { page } = await openPage();
  await waitForTerminal(page, (t) => t.trimEnd().endsWith('CMD>'), 'the prompt');
  const client = await probe();
  const lines = ['LEDR duty 10%', 'LEDG duty 20%', 'LEDB duty 30%', 'LEDR status'];
  // 52 bytes at once would overflow the board's 32-byte buffer.
  await paste(page, lines.join('\n') + '\n');
  await client.waitForText(/LEDR +: \r\n +on +: yes\r\n +pwm +: 0x1999\r\nCMD> $/);
  assert.equal(client.received, lines.map((l) => `${l}\r`).join(''));
  assert.equal(count(client.text, /CMD> /g), 4, client.text);
  assert.ok(!client.text.includes('unknown'), client.text);
  await waitForLed(page, 'rgb(89, 124, 149)');
  await waitForTerminal(page, (t) => t.includes(lines.map((l) => `CMD> ${l}`).slice(0, 3).join('\n')), 'each line above its answer');
  // A line that begins with '#' runs without a prompt after it: the next goes after a pause instead.
  client.text = '';
  client.received = '';
  await paste(page, '#LEDG status\nLEDB status\n');
  await client.waitForText(/^LEDG +: \r\n +on +: yes\r\n +pwm +: 0x3333\r\nLEDB +: \r\n +on +: yes\r\n +pwm +: 0x4CCC\r\nCMD> $/);
  assert.equal(client.received, '#LEDG status\rLEDB status\r');
  client.ws.close();
  await page.context().close();
});

test("raw mode: each key goes at once, and Backspace sends DEL, which the board keeps and the echo does not erase", async () => {
  const { page } = await openPage();
  await waitForTerminal(page, (t) => t.trimEnd().endsWith('CMD>'), 'the prompt');
  await select(page, '#typing-mode', 'raw');
  assert.equal(await page.locator('#mode-badge').textContent(), 'RAW');
  assert.match(await page.locator('#mode-note').textContent(), /Backspace sends DEL/);
  const client = await probe();
  await page.keyboard.type('LEDR onx');
  await client.until(() => (client.received === 'LEDR onx' ? true : undefined), 'the keys at once');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
  await client.waitForText(/unknown command: LEDR onx\x7f\r\n/);
  assert.equal(client.received, 'LEDR onx\x7f\r');
  const text = await waitForTerminal(page, (t) => t.includes('unknown command: LEDR onx'), 'the answer');
  assert.ok(!/CMD> LEDR onx/.test(text), 'local echo off: nothing of the typing is shown');

  await page.locator('#local-echo').check();
  await page.locator('#terminal').click();
  await page.keyboard.type('ab');
  await page.keyboard.press('Backspace');
  await waitForTerminal(page, (t) => t.trimEnd().endsWith('CMD> ab^?'), 'the DEL shown, not erased');
  await page.keyboard.press('Enter');
  await client.waitForText(/unknown command: ab\x7f\r\n/);
  await page.locator('#local-echo').uncheck();
  await select(page, '#typing-mode', 'line');
  client.ws.close();
  await page.context().close();
});

test('Tab stays in the terminal; Escape then Tab leaves it, and the board gets neither', async () => {
  const { page } = await openPage();
  const client = await probe();
  const inTerminal = () => page.evaluate(() => document.activeElement.classList.contains('xterm-helper-textarea'));
  for (const mode of ['raw', 'line']) {
    await select(page, '#typing-mode', mode);
    await page.keyboard.press('Tab');
    assert.ok(await inTerminal(), `${mode}: Tab alone`);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    assert.ok(!(await inTerminal()), `${mode}: Escape, Tab`);
    await page.locator('#terminal').click();
    await page.keyboard.press('Escape');
    await page.keyboard.press('Shift+Tab');
    assert.ok(!(await inTerminal()), `${mode}: Escape, Shift+Tab`);
  }
  // Only raw mode's first Tab reached the board, which keeps it in the line.
  await type(page, 'LEDB status');
  await client.waitForText(/unknown command: \tLEDB status\r\n/);
  assert.equal(client.received, '\tLEDB status\r');
  client.ws.close();
  await page.context().close();
});

test('at 390, 800, 1024 and 1280 px nothing is cut off, the panels stack on narrow windows and the terminal fits its panel', async () => {
  for (const width of [390, 800, 1024, 1280]) {
    const { page, errors } = await openPage(width, 900);
    await waitForTerminal(page, (t) => t.includes('CMD>'), `the terminal at ${width} px`);
    const layout = await page.evaluate(() => {
      const box = (e) => e.getBoundingClientRect();
      const visible = [...document.querySelectorAll('button, select, label, section, canvas, #board, .xterm-screen')].filter((e) => box(e).width > 0);
      return {
        scrollWidth: document.documentElement.scrollWidth,
        overflowing: visible.filter((e) => box(e).right > window.innerWidth + 0.5 || box(e).left < -0.5).map((e) => e.id || e.className || e.tagName),
        terminal: box(document.querySelector('#terminal')),
        screen: box(document.querySelector('.xterm-screen')),
        board: box(document.querySelector('#board-panel')),
        columns: Number(document.querySelector('#terminal').dataset.columns),
      };
    });
    assert.equal(layout.scrollWidth, width, `${width} px: no sideways scrolling`);
    assert.deepEqual(layout.overflowing, [], `${width} px: cut off`);
    assert.ok(layout.screen.right <= layout.terminal.right + 0.5 && layout.screen.width >= layout.terminal.width - 32, `${width} px: the terminal fills its panel: ${JSON.stringify(layout)}`);
    assert.ok(layout.columns >= 40, `${width} px: ${layout.columns} columns`);
    if (width < 1100) assert.ok(layout.terminal.top >= layout.board.bottom, `${width} px: the terminal below the board`);
    else assert.ok(layout.terminal.left >= layout.board.right, `${width} px: the terminal beside the board`);
    // Usable: a command typed there is answered there.
    await type(page, 'LEDB status');
    await waitForTerminal(page, (t) => /LEDB status\nLEDB +:/.test(t), `the answer at ${width} px`);
    // The whole page in a window as tall as it (a full-page capture would scroll the terminal back).
    await page.setViewportSize({ width, height: await page.evaluate(() => document.documentElement.scrollHeight) });
    await page.screenshot({ path: path.join(process.env.CORVANE_WEB_OUT, `web-page-${width}.png`) });
    assert.deepEqual(errors, []);
    await page.context().close();
  }
});

test('typing from a second tab reaches the same board, and both see it', async () => {
  const first = await openPage();
  const second = await openPage();
  await waitForTerminal(second.page, (t) => t.includes('CMD>'), 'the history in the new tab');
  const before = count(await terminalText(first.page), /pwm\s+: 0x4CCC/g);
  await type(second.page, 'LEDB status');
  await waitForTerminal(first.page, (t) => count(t, /pwm\s+: 0x4CCC/g) > before, 'the answer in the first tab');
  await waitForTerminal(second.page, (t) => /pwm\s+: 0x4CCC/.test(t), 'the answer in the second tab');
  await first.page.context().close();
  await second.page.context().close();
});

test('pause stops the board time, resume and the speeds run it again', async () => {
  const { page } = await openPage();
  const client = await probe();
  await page.locator('#pause').click();
  await page.locator('#pause', { hasText: 'Resume' }).waitFor();
  await page.locator('#sim-rate', { hasText: 'paused' }).waitFor();
  const stopped = await page.locator('#sim-time').textContent();
  // Three state messages later the board's time is still where it stopped.
  const mark = client.messages.length;
  const pausedStates = await client.until(() => {
    const states = client.messages.slice(mark).filter((m) => m.type === 'state' && m.paused).map((m) => m.now);
    return states.length >= 3 ? states : undefined;
  }, 'state messages while paused');
  assert.equal(new Set(pausedStates).size, 1, `time moved while paused: ${pausedStates}`);
  assert.equal(await page.locator('#sim-time').textContent(), stopped);

  await page.locator('#pause').click();
  await page.locator('#pause', { hasText: 'Pause' }).waitFor();
  await page.waitForFunction((t) => document.querySelector('#sim-time').textContent !== t, stopped);

  await page.locator('#speed').selectOption('max');
  await page.waitForFunction(() => parseFloat(document.querySelector('#sim-rate').textContent) > 10);
  await page.locator('#speed').selectOption('1');
  await page.waitForFunction(() => parseFloat(document.querySelector('#sim-rate').textContent) <= 1.2);
  client.ws.close();
  await page.context().close();
});

// The analyzer's window in core cycles, as it last drew it.
async function analyzerWindow(page) {
  return (await page.locator('#waves').getAttribute('data-window')).split(' ').map(Number);
}

test('the cursor reads the lines, zoom and pan move the window, and Live off keeps the view where it was', async () => {
  const { page } = await openPage();
  const canvas = page.locator('#waves');
  const box = await canvas.boundingBox();
  await page.mouse.click(box.x + box.width * 0.6, box.y + 60);
  // The hint before the first click names the cursor too: wait for the readout itself.
  await page.locator('#cursor-readout', { hasText: /^cursor \d/ }).waitFor();
  assert.match(await page.locator('#cursor-readout').textContent(), /LEDR [01] · LEDG [01] · LEDB [01] · UART0 TX [01]/);
  await page.locator('#follow.on').waitFor();

  // Live: the window moves with the board's time; off, it stays where it was, not at 0.
  const live = await analyzerWindow(page);
  await page.waitForFunction((from) => Number(document.querySelector('#waves').dataset.window.split(' ')[0]) > from, live[0]);
  await page.locator('#follow').click();
  await page.locator('#follow:not(.on)').waitFor();
  const frozen = await analyzerWindow(page);
  assert.ok(frozen[0] > live[0], `the view kept: ${frozen} after ${live}`);
  const time = await page.locator('#sim-time').textContent();
  await page.waitForFunction((t) => document.querySelector('#sim-time').textContent !== t, time);
  await page.waitForFunction((t) => document.querySelector('#sim-time').textContent !== t, await page.locator('#sim-time').textContent());
  assert.deepEqual(await analyzerWindow(page), frozen, 'the view does not follow while Live is off');

  await page.locator('#follow').click();
  await page.locator('#follow.on').waitFor();
  await page.mouse.move(box.x + box.width * 0.5, box.y + 80);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.3, box.y + 80, { steps: 5 });
  await page.mouse.up();
  await page.locator('#follow:not(.on)').waitFor(); // panning leaves the live view
  await page.locator('#follow').click();
  await page.locator('#follow.on').waitFor();
  await page.context().close();
});

test('the page keeps its files and asks whether they changed: the same tag answers 304', async () => {
  const get = (target, headers = {}) =>
    bounded(
      new Promise((resolve, reject) => {
        http
          .get({ host: '127.0.0.1', port: board.port, path: target, headers: { Host: board.host, ...headers } }, (response) => {
            let body = '';
            response.on('data', (chunk) => (body += chunk));
            response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
          })
          .on('error', reject);
      }),
      `answer to ${target}`,
    );
  for (const target of ['/', '/app.js', '/app.css']) {
    const first = await get(target);
    assert.equal(first.status, 200, target);
    assert.equal(first.headers['cache-control'], 'no-cache', target);
    assert.match(first.headers.etag, /^"[0-9a-f]+"$/, target);
    const again = await get(target, { 'If-None-Match': first.headers.etag });
    assert.deepEqual([again.status, again.body, again.headers.etag], [304, '', first.headers.etag], target);
    assert.equal((await get(target, { 'If-None-Match': '"0"' })).status, 200, `${target}: another tag`);
  }
  assert.equal((await get('/nothing')).headers['cache-control'], 'no-store');
});

for (const [what, button] of [
  ['the header', '#reset'],
  ['the board drawing', '#board-reset'],
]) {
  test(`reset on ${what} power-cycles the board: the help screen again, the LED dark, the time and the cursor from zero`, async () => {
    const { page } = await openPage();
    await type(page, 'LEDB on');
    await page.waitForFunction(() => document.querySelector('#led-light').getAttribute('fill').endsWith(', 255)'));
    const box = await page.locator('#waves').boundingBox();
    await page.mouse.click(box.x + box.width * 0.6, box.y + 60);
    await page.locator('#cursor-readout', { hasText: /^cursor \d/ }).waitFor();
    const before = await page.locator('#sim-time').textContent();
    await page.locator(button).click();
    const text = await waitForTerminal(
      page,
      (t) => /the board was reset --[\s\S]*Corvane Board Shell[\s\S]*CMD> $/.test(t.trimEnd() + ' '),
      'the help screen after the reset',
    );
    assert.equal(count(text.slice(text.lastIndexOf('the board was reset')), /Corvane Board Shell/g), 1);
    await waitForLed(page, 'rgb(0, 0, 0)');
    assert.match(await page.locator('#cursor-readout').textContent(), /^Click the waveforms/, 'the cursor is gone with its time');
    const after = await page.locator('#sim-time').textContent();
    assert.ok(parseFloat(after) < parseFloat(before) || /min/.test(before), `${before} then ${after}`);
    await page.context().close();
  });
}

test("the VCD of the whole capture has --vcd's vocabulary and values, and the LED outputs at their 2 ms period", async () => {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-page-')), 'run.vcd');
  const own = await startBoard('127.0.0.1:0', ['--vcd', file]);
  let stopped = false;
  try {
    const { page } = await openPage(1280, 900, own);
    const client = await probe(own);
    for (const line of ['LEDR duty 50%', 'LEDG on', 'LEDG status']) await command(page, client, line);
    client.ws.close();
    await waitForTerminal(page, (t) => /LEDG\s+:[\s\S]*pwm\s+: 0xFFFF\s+CMD>\s*$/.test(t), "LEDG's status");
    // A second of red at 50 %.
    await page.waitForFunction(() => /^([2-9]|\d\d)\./.test(document.querySelector('#sim-time').textContent));
    assert.equal(await page.locator('#vcd-range').inputValue(), 'all', 'the whole capture by default');
    assert.match(await page.locator('#vcd-note').textContent(), /^0\.000 s to \d+\.\d{3} s$/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#download-vcd').click()]);
    assert.match(download.suggestedFilename(), /^corvane-0d00h00m00\.000s-0d00h00m\d\d\.\d{3}s\.vcd$/);
    const text = fs.readFileSync(await download.path(), 'utf8');
    fs.writeFileSync(path.join(process.env.CORVANE_WEB_OUT, 'web-capture.vcd'), text);
    const vcd = readVcd(text);

    // The visible range: the analyzer's window (held still), no more.
    await page.locator('#follow').click();
    await page.locator('#follow:not(.on)').waitFor();
    await page.locator('#vcd-range').selectOption('view');
    const [from, to] = await analyzerWindow(page);
    const [visible] = await Promise.all([page.waitForEvent('download'), page.locator('#download-vcd').click()]);
    const window = readVcd(fs.readFileSync(await visible.path(), 'utf8'));
    const ns = (cycles) => Math.floor((cycles * 125) / 6);
    assert.ok(Math.abs(Number(window.start) - ns(from)) <= 1 && Math.abs(Number(window.end) - ns(to)) <= 1, `${window.start}..${window.end} for ${from}..${to}`);
    // A reset: the board's time starts from 0 again, --vcd's runs on.
    await page.locator('#board-reset').click();
    await waitForTerminal(page, (t) => /the board was reset --[\s\S]*CMD> $/.test(t.trimEnd() + ' '), 'the help screen after the reset');
    await page.context().close();

    stopped = true;
    assert.equal((await own.stop()).code, 0, own.stderr);
    const reference = readVcd(fs.readFileSync(file, 'utf8'));
    assert.deepEqual([vcd.timescale, vcd.scope, vcd.declarations], [reference.timescale, reference.scope, reference.declarations]);
    assert.deepEqual(Object.keys(vcd.signals), ['led_red', 'led_green', 'led_blue', 'red_compare', 'green_compare', 'blue_compare', 'uart0_tx', 'uart0_rx']);
    // Every value the page wrote is the one --vcd wrote for the same time.
    for (const name of Object.keys(vcd.signals)) {
      const changes = reference.signals[name];
      const before = changes.filter(([t]) => t <= vcd.start);
      assert.equal(vcd.initial[name], before.length ? before.at(-1)[1] : reference.initial[name], `${name} at the start`);
      assert.deepEqual(vcd.signals[name], changes.filter(([t]) => t > vcd.start && t < vcd.end), name);
    }
    assert.deepEqual(vcd.signals.red_compare.map(([, v]) => v).slice(-1), [23999]);

    const red = vcd.signals.led_red;
    const falls = red.filter(([, v]) => v === '0').map(([t]) => t);
    assert.ok(falls.length >= 100, `a second or more of red at 50 %: ${falls.length} periods seen`);
    for (let i = 1; i < falls.length; i++) assert.equal(falls[i] - falls[i - 1], PERIOD_NS, `period ${i}`);
    assert.equal(falls[0] % PERIOD_NS, 0n, 'periods start at multiples of the period since power-up');
    // Lit (low) for 23999 counts, two core cycles each, within the nanosecond the stamps round to.
    const lit = 2 * 23999 * CYCLE_NS;
    const rises = red.filter(([, v]) => v === '1').map(([t]) => t);
    for (const fall of falls) {
      const rise = rises.find((t) => t > fall);
      if (rise !== undefined) assert.ok(Math.abs(Number(rise - fall) - lit) <= 1, `lit ${rise - fall} ns`);
    }
    assert.ok(vcd.signals.led_blue.every(([, v]) => v === '1'), 'blue stays high: dark');
    // The serial line's frames, 8N1 at 1252 core cycles a bit, hold all the board sent since power-up.
    const sent = decodeUart(vcd.signals.uart0_tx, vcd.initial.uart0_tx, vcd.start);
    assert.match(sent, /^-+\r\nCorvane Board Shell\r\n[\s\S]*LEDG +: \r\n  on +: yes\r\n  pwm +: 0xFFFF\r\nCMD> $/);
    // --vcd after the reset (the reader refuses a time that goes back): the colours dark from the
    // power-up on, and the help screen once more.
    const powerUp = reference.signals.red_compare.at(-1)[0];
    assert.ok(powerUp > vcd.end, `the reset at ${powerUp} ns, after the page's download up to ${vcd.end}`);
    for (const name of ['red_compare', 'green_compare']) assert.deepEqual(reference.signals[name].at(-1), [powerUp, 0], name);
    assert.ok(reference.signals.led_red.every(([t, v]) => t < powerUp || v === '1'), 'red dark after the reset');
    const again = decodeUart(reference.signals.uart0_tx.filter(([t]) => t >= powerUp), '1', powerUp);
    assert.match(again, /^-+\r\nCorvane Board Shell\r\n[\s\S]*CMD> $/);
  } finally {
    if (!stopped) await own.stop();
  }
});

test('a paste longer than a message arrives whole, and the page says while its typing is held', async () => {
  const { page, errors } = await openPage();
  const probe = connect(board);
  await probe.open;
  const mark = probe.messages.length;
  const logMark = board.stderr.length;
  const paste = 'LEDR on\r'.repeat(1000); // 8000 bytes, more than the board takes ahead
  await select(page, '#typing-mode', 'raw'); // all at once, as the board's own line takes it
  // Pasted as a browser pastes: one clipboard event, which the terminal hands on as one piece.
  await page.locator('.xterm-helper-textarea').evaluate((area, text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, paste);
  await page.locator('#input-held', { hasText: /Typing held: the board has \d+ typed bytes still to receive/ }).waitFor();
  const arrived = () =>
    probe.messages
      .slice(mark)
      .filter((m) => m.type === 'events')
      .flatMap((m) => m.events.filter(([k]) => k === 1).map(([, , v]) => String.fromCharCode(v)))
      .join('');
  await probe.until(() => (arrived().length >= paste.length ? true : undefined), 'the whole paste at the board');
  assert.equal(arrived(), paste);
  await page.locator('#input-held').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#link').textContent(), 'connected', 'the page never lost its connection');
  assert.doesNotMatch(board.stderr.slice(logMark), /dropped/);
  assert.deepEqual(errors, []);
  await select(page, '#typing-mode', 'line');
  probe.ws.close();
  await page.context().close();
});
