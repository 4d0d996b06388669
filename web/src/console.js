// The serial terminal's typing: what the keys send to the board, and what the terminal shows of it.
//
// Line mode (the default): the board neither echoes nor edits, and its 32-byte receive buffer loses
// what a paste sends faster than it reads, so the line is edited here (left and right, Home and End,
// Backspace and Delete, up and down through the lines sent before) and sent with the chosen line
// ending at Enter; a paste goes one line at a time, each after the board's prompt.
// Raw mode: every key goes to the board as it is pressed, as on a real serial line. Backspace sends
// DEL (0x7F), which the board keeps in its line like any character; the local echo (off by default)
// shows it as ^? rather than erasing what the board still holds.
// Either mode: Escape then Tab moves the focus out of the terminal (Shift+Tab backwards); Tab alone
// stays in it.

export const PROMPT = 'CMD> ';
// A line that begins with '#' runs without a prompt after it: the next pasted line waits this long in
// board time instead (the shell reads a line every 50 ms).
const SILENT_LINE_SECONDS = 0.2;

// Control characters as the terminal shows them in an echo: ^? for DEL, ^H for Backspace.
function caret(data) {
  return data.replace(/[\x00-\x08\x0b-\x0c\x0e-\x1f\x7f]/g, (c) =>
    c === '\x7f' ? '^?' : `^${String.fromCharCode(c.charCodeAt(0) + 64)}`,
  );
}

export class SerialConsole {
  // `send(text)` hands bytes to the board; `changed()` is called when what the page says of the
  // typing (mode, paste) changes.
  constructor(terminal, send, changed = () => {}) {
    this.terminal = terminal;
    this.send = send;
    this.changed = changed;
    this.mode = 'line';
    this.ending = '\r';
    this.localEcho = false;
    this.history = [];
    this.now = 0;
    this.coreHz = 48e6;
    this.clear();
    this.escape = false;
    terminal.onData((data) => this.typed(data));
    terminal.attachCustomKeyEventHandler((event) => this.key(event));
  }

  // Forgets the line being edited and any paste not yet sent; the board starts afresh.
  clear() {
    this.line = '';
    this.cursor = 0;
    this.browsing = null; // the history entry shown, and the line typed before browsing
    this.queue = [];
    this.tail = '';
    this.waitUntil = null;
    this.shown = false;
  }

  setMode(mode) {
    this.hide();
    this.mode = mode;
    if (mode === 'raw' && this.line) this.line = '';
    this.cursor = this.line.length;
    this.queue = [];
    this.changed();
  }

  // The board's time, for a silent line's wait.
  setNow(now, coreHz) {
    this.now = now;
    this.coreHz = coreHz;
    this.pump();
  }

  // What the board sent: shown above the line being edited.
  fromBoard(bytes) {
    if (!bytes.length) return;
    const edited = this.shown;
    this.hide();
    this.terminal.write(new Uint8Array(bytes));
    this.tail = (this.tail + String.fromCharCode(...bytes.slice(-PROMPT.length))).slice(-PROMPT.length);
    if (edited) this.show();
    this.pump();
  }

  // A key before xterm sees it: false keeps it from the board (Escape, and Tab after Escape).
  key(event) {
    if (event.type !== 'keydown') return true;
    if (['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) return true;
    if (event.key === 'Escape' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      this.escape = true;
      return false;
    }
    const escaped = this.escape;
    this.escape = false;
    if (event.key === 'Tab' && escaped) return false; // the browser moves the focus
    if (escaped && this.mode === 'raw') this.send('\x1b'); // it was an Escape for the board after all
    return true;
  }

  typed(data) {
    if (this.mode === 'raw') {
      this.send(data);
      if (this.localEcho) this.terminal.write(caret(data).replace(/\r/g, '\r\n'));
      return;
    }
    if (data.length > 1 && /[\r\n]/.test(data)) {
      this.paste(data);
      return;
    }
    this.edit(data);
  }

  edit(data) {
    const before = this.line;
    switch (data) {
      case '\r':
        this.enter();
        return;
      case '\x7f':
      case '\b':
        if (this.cursor > 0) {
          this.line = this.line.slice(0, this.cursor - 1) + this.line.slice(this.cursor);
          this.cursor--;
        }
        break;
      case '\x1b[3~':
        this.line = this.line.slice(0, this.cursor) + this.line.slice(this.cursor + 1);
        break;
      case '\x1b[D':
        this.cursor = Math.max(0, this.cursor - 1);
        break;
      case '\x1b[C':
        this.cursor = Math.min(this.line.length, this.cursor + 1);
        break;
      case '\x1b[H':
      case '\x1bOH':
      case '\x01':
        this.cursor = 0;
        break;
      case '\x1b[F':
      case '\x1bOF':
      case '\x05':
        this.cursor = this.line.length;
        break;
      case '\x1b[A':
      case '\x1b[B':
        this.browse(data === '\x1b[A' ? -1 : 1);
        this.redraw();
        return;
      case '\x03': // Ctrl-C: the line and the rest of a paste are dropped
      case '\x15': // Ctrl-U: the line is dropped
        this.line = '';
        this.cursor = 0;
        if (data === '\x03' && this.queue.length) {
          this.queue = [];
          this.changed();
        }
        break;
      default: {
        // Typed text (or an input method's); other keys' sequences and control characters are not text.
        const text = data.startsWith('\x1b') ? '' : data.replace(/[\x00-\x1f\x7f]/g, '');
        this.line = this.line.slice(0, this.cursor) + text + this.line.slice(this.cursor);
        this.cursor += text.length;
      }
    }
    if (this.line !== before) this.browsing = null;
    this.redraw();
  }

  // Up (-1) and down (+1) through the lines sent before; down past the newest gives back the line
  // that was being typed.
  browse(step) {
    if (!this.history.length) return;
    const at = this.browsing ? this.browsing.at : this.history.length;
    const next = Math.min(this.history.length, Math.max(0, at + step));
    if (next === at) return;
    const typed = this.browsing ? this.browsing.typed : this.line;
    this.line = next === this.history.length ? typed : this.history[next];
    this.cursor = this.line.length;
    this.browsing = next === this.history.length ? null : { at: next, typed };
  }

  enter() {
    const line = this.line;
    this.line = '';
    this.cursor = 0;
    this.browsing = null;
    this.submit(line);
  }

  // Sends a line: it stays on the screen where it was typed, the board's answer below it.
  submit(line) {
    this.hide();
    this.terminal.write(`${line}\r\n`);
    if (line && this.history[this.history.length - 1] !== line) this.history.push(line);
    this.send(line + this.ending);
    this.tail = '';
    this.waitUntil = line.startsWith('#') ? this.now + SILENT_LINE_SECONDS * this.coreHz : null;
  }

  // A paste: the text before its first line end completes the line being typed; every complete line
  // waits for its turn, and the text after the last line end is left to edit.
  paste(data) {
    const pieces = data.split(/\r\n|\r|\n/);
    const rest = pieces.pop();
    pieces[0] = this.line.slice(0, this.cursor) + pieces[0] + this.line.slice(this.cursor);
    // An empty line makes the board print nothing, not even a prompt: it is not sent.
    this.queue.push(...pieces.filter((line) => line.length));
    this.hide();
    this.line = rest;
    this.cursor = rest.length;
    this.browsing = null;
    this.changed();
    this.pump();
    this.redraw();
  }

  // Sends the next pasted line once the board is ready for it: its prompt seen, or a silent line's
  // wait over.
  pump() {
    if (!this.queue.length) return;
    const ready = this.waitUntil !== null ? this.now >= this.waitUntil : this.tail === PROMPT;
    if (!ready) return;
    this.submit(this.queue.shift());
    this.show();
    this.changed();
  }

  // The line being edited is drawn after a saved cursor position, so that it can be taken away
  // while the board writes and drawn again below what it wrote.
  show() {
    if (!this.line) {
      this.shown = false;
      return;
    }
    const back = this.line.length - this.cursor;
    this.terminal.write(`\x1b7${this.line}${back ? `\x1b[${back}D` : ''}`);
    this.shown = true;
  }

  hide() {
    if (this.shown) this.terminal.write('\x1b8\x1b[J');
    this.shown = false;
  }

  redraw() {
    this.hide();
    this.show();
  }

  // What the page says of the typing.
  describe() {
    if (this.mode === 'raw') {
      return 'Raw mode: each key goes to the board as you press it. Backspace sends DEL, which the board keeps: it does not erase.';
    }
    const waiting = this.queue.length
      ? ` Pasting: ${this.queue.length} line${this.queue.length > 1 ? 's' : ''} still to send, each after the prompt (Ctrl-C drops them).`
      : '';
    return `Line mode: edit the line here (←/→, ↑/↓ for the lines sent before), Enter sends it.${waiting}`;
  }
}
