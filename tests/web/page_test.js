// The board's page in Debian's Chromium (headless, driven by playwright-core): the terminal, the
// LED, the controls, the logic analyzer's VCD, and two tabs on one board. A screenshot of the page is
// kept as web-page.png in the test's build folder.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startBoard, connect, HANG } = require('./board.js');
const { readVcd } = require('./vcd_reader.js');

const PERIOD_PS = 2000000000n; // 48000 counts of the 24 MHz timer clock
const CYCLE_PS = 62500 / 3;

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

async function openPage() {
  const context = await browser.newContext({ viewport: { width: 1440, height: 1000 }, acceptDownloads: true });
  const page = await context.newPage();
  page.setDefaultTimeout(HANG);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(board.url);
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

// The bytes of an 8N1 line from its changes: each start bit's fall, then the bits sampled mid-bit.
function decodeUart(changes, initial, from) {
  const bit = (1252 * 62500) / 3; // ps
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

test('the page shows the board, and the terminal and the LED answer the commands typed', async () => {
  const { page, errors } = await openPage();
  await waitForTerminal(page, (t) => t.includes('Corvane Board Shell') && t.includes('CMD>'), 'the help screen');
  assert.equal(await page.locator('#led-light').getAttribute('fill'), 'rgb(0, 0, 0)', 'dark at power-up');
  assert.match(await page.locator('#echo-note').textContent(), /off.*does not echo/);

  const before = count(await terminalText(page), /CMD> /g);
  await type(page, 'LEDR duty 50%');
  await type(page, 'LEDG on');
  const answered = await waitForTerminal(page, (t) => count(t, /CMD> /g) >= before + 2, 'two prompts more');
  assert.ok(!answered.includes('LEDR duty'), 'the board does not echo and local echo is off');

  // Red at 23999 of 48000 counts (the share 0.49998, 188 in sRGB), green at 47999, blue dark.
  await waitForLed(page, 'rgb(188, 255, 0)');
  assert.match(await page.locator('#led-duties').textContent(), /R 50% · G 100% · B 0%/);

  await type(page, 'LEDR status');
  await waitForTerminal(page, (t) => /pwm\s+: 0x7FFF/.test(t), "LEDR's status");

  await page.locator('#local-echo').check();
  assert.match(await page.locator('#echo-note').textContent(), /on/);
  await type(page, 'LEDB status');
  const echoed = await waitForTerminal(page, (t) => /LEDB status[\s\S]*pwm\s+: 0x0000/.test(t), 'the echo and the answer');
  assert.ok(echoed.includes('LEDB status'));
  await page.locator('#local-echo').uncheck();

  // The whole capture in the analyzer for the screenshot: the LED outputs and the serial line's bytes.
  await page.locator('#zoom-fit').click();
  await page.locator('#follow:not(.on)').waitFor();
  fs.mkdirSync(process.env.CORVANE_WEB_OUT, { recursive: true });
  await page.screenshot({ path: path.join(process.env.CORVANE_WEB_OUT, 'web-page.png'), fullPage: true });
  assert.deepEqual(errors, []);
  await page.context().close();
});

test('the VCD download holds the LED outputs at their 2 ms period and the serial line', async () => {
  const { page } = await openPage();
  // The duties of the first test hold: red 23999 counts lit, green 47999, blue off.
  await type(page, 'LEDG status');
  await waitForTerminal(page, (t) => /LEDG\s+:[\s\S]*pwm\s+: 0xFFFF\s+CMD>\s*$/.test(t), "LEDG's status");
  await page.locator('#zoom-fit').click(); // everything since power-up
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#download-vcd').click()]);
  const vcd = readVcd(fs.readFileSync(await download.path(), 'utf8'));
  fs.copyFileSync(await download.path(), path.join(process.env.CORVANE_WEB_OUT, 'web-window.vcd'));

  assert.equal(vcd.timescale, '1ps');
  assert.deepEqual(Object.keys(vcd.signals).sort(), ['ledb_ptd1', 'ledg_ptb19', 'ledr_ptb18', 'uart0_rx_pta1', 'uart0_tx_pta2']);
  const red = vcd.signals.ledr_ptb18;
  const falls = red.filter(([, v]) => v === '0').map(([t]) => t);
  const rises = red.filter(([, v]) => v === '1').map(([t]) => t);
  assert.ok(falls.length >= 100, `a second or more of red at 50 %: ${falls.length} periods seen`);
  for (let i = 1; i < falls.length; i++) assert.equal(falls[i] - falls[i - 1], PERIOD_PS, `period ${i}`);
  assert.equal(falls[0] % PERIOD_PS, 0n, 'periods start at multiples of the period since power-up');
  // Lit (low) for 23999 counts, two core cycles each.
  const lit = BigInt(Math.round(2 * 23999 * CYCLE_PS));
  for (const fall of falls) {
    const rise = rises.find((t) => t > fall);
    if (rise !== undefined) assert.ok(rise - fall - lit <= 1n && lit - (rise - fall) <= 1n, `lit ${rise - fall} ps`);
  }
  // Green lit all but one count of each period, blue never.
  const green = vcd.signals.ledg_ptb19.filter(([, v]) => v === '1').map(([t]) => t);
  for (let i = 1; i < green.length; i++) assert.equal(green[i] - green[i - 1], PERIOD_PS);
  assert.ok(vcd.signals.ledb_ptd1.every(([, v]) => v === '1'), 'blue stays high: dark');
  // The serial line's frames, 8N1 at 1252 core cycles a bit, hold all the board sent since power-up.
  const sent = decodeUart(vcd.signals.uart0_tx_pta2, vcd.initial.uart0_tx_pta2, vcd.start);
  assert.match(sent, /^-+\r\nCorvane Board Shell\r\n[\s\S]*LEDG +: \r\n  on +: yes\r\n  pwm +: 0xFFFF\r\nCMD> $/);
  await page.context().close();
});

test('typing from a second tab reaches the same board, and both see it', async () => {
  const first = await openPage();
  const second = await openPage();
  await waitForTerminal(second.page, (t) => t.includes('CMD>'), 'the history in the new tab');
  const before = count(await terminalText(first.page), /pwm\s+: 0x0000/g);
  await type(second.page, 'LEDB status');
  await waitForTerminal(first.page, (t) => count(t, /pwm\s+: 0x0000/g) > before, 'the answer in the first tab');
  await waitForTerminal(second.page, (t) => /pwm\s+: 0x0000/.test(t), 'the answer in the second tab');
  await first.page.context().close();
  await second.page.context().close();
});

test('pause stops the board time, resume and the speeds run it again', async () => {
  const { page } = await openPage();
  const probe = connect(board);
  await probe.open;
  await page.locator('#pause').click();
  await page.locator('#pause', { hasText: 'Resume' }).waitFor();
  await page.locator('#sim-rate', { hasText: 'paused' }).waitFor();
  const stopped = await page.locator('#sim-time').textContent();
  // Three state messages later the board's time is still where it stopped.
  const mark = probe.messages.length;
  const pausedStates = await probe.until(() => {
    const states = probe.messages.slice(mark).filter((m) => m.type === 'state' && m.paused).map((m) => m.now);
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
  probe.ws.close();
  await page.context().close();
});

test('the cursor reads the lines, and zoom and pan move the window', async () => {
  const { page } = await openPage();
  const canvas = page.locator('#waves');
  const box = await canvas.boundingBox();
  await page.mouse.click(box.x + box.width * 0.6, box.y + 60);
  // The hint before the first click names the cursor too: wait for the readout itself.
  await page.locator('#cursor-readout', { hasText: /^cursor \d/ }).waitFor();
  assert.match(await page.locator('#cursor-readout').textContent(), /LEDR [01] · LEDG [01] · LEDB 1 · UART0 TX [01]/);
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

test('reset power-cycles the board: the help screen again, the LED dark, the time from zero', async () => {
  const { page } = await openPage();
  await type(page, 'LEDB on');
  await page.waitForFunction(() => document.querySelector('#led-light').getAttribute('fill').endsWith(', 255)'));
  const before = await page.locator('#sim-time').textContent();
  await page.locator('#reset').click();
  const text = await waitForTerminal(
    page,
    (t) => /the board was reset --[\s\S]*Corvane Board Shell[\s\S]*CMD> $/.test(t.trimEnd() + ' '),
    'the help screen after the reset',
  );
  assert.equal(count(text.slice(text.indexOf('the board was reset')), /Corvane Board Shell/g), 1);
  await waitForLed(page, 'rgb(0, 0, 0)');
  const after = await page.locator('#sim-time').textContent();
  assert.ok(parseFloat(after) < parseFloat(before) || /ms$/.test(after), `${before} then ${after}`);
  await page.context().close();
});
