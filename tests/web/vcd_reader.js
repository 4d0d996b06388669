// A strict reader of value change dumps, as far as the tests need: the header's declarations, then
// time stamps that never go back and value changes of declared variables (one-bit values, or binary
// vectors that fit their width). Anything else is an error, so a file it reads is one a waveform
// viewer reads too. Vector values are read as numbers.
'use strict';

function readVcd(text) {
  const tokens = text.split(/\s+/).filter(Boolean);
  let i = 0;
  const next = () => {
    if (i >= tokens.length) throw new Error('the dump ends inside a declaration');
    return tokens[i++];
  };
  const untilEnd = () => {
    const words = [];
    for (let word = next(); word !== '$end'; word = next()) words.push(word);
    return words;
  };
  const byCode = {};
  const signals = {};
  const widths = {};
  const declarations = [];
  const scope = [];
  let timescale = null;
  let scopes = 0;
  for (let defined = false; !defined; ) {
    const keyword = next();
    switch (keyword) {
      case '$date':
      case '$version':
      case '$comment':
        untilEnd();
        break;
      case '$timescale':
        timescale = untilEnd().join('');
        if (!/^(1|10|100)(s|ms|us|ns|ps|fs)$/.test(timescale)) throw new Error(`bad timescale ${timescale}`);
        break;
      case '$scope': {
        const words = untilEnd();
        if (words.length !== 2) throw new Error('bad $scope');
        scope.push(words.join(' '));
        scopes++;
        break;
      }
      case '$upscope':
        untilEnd();
        scopes--;
        break;
      case '$var': {
        const words = untilEnd();
        const [type, size, code, name, ...rest] = words;
        const width = Number(size);
        const range = width > 1 ? [`[${width - 1}:0]`] : [];
        if (rest.join() !== range.join() || !['wire', 'reg'].includes(type) || !(width >= 1) || !code || !name) {
          throw new Error(`bad $var ${words.join(' ')}`);
        }
        if (byCode[code]) throw new Error(`code ${code} declared twice`);
        byCode[code] = name;
        signals[name] = [];
        widths[name] = width;
        declarations.push(`$var ${words.join(' ')} $end`);
        break;
      }
      case '$enddefinitions':
        untilEnd();
        defined = true;
        break;
      default:
        throw new Error(`unexpected ${keyword} in the header`);
    }
  }
  if (scopes !== 0) throw new Error('unbalanced scopes');
  let time = null;
  let start = null;
  let dumping = false;
  const initial = {};
  for (; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.startsWith('#')) {
      if (!/^#\d+$/.test(token)) throw new Error(`bad time ${token}`);
      const t = BigInt(token.slice(1));
      if (time !== null && t < time) throw new Error(`time goes back at ${token}`);
      time = t;
      if (start === null) start = t;
    } else if (token === '$dumpvars') {
      dumping = true;
    } else if (token === '$end' && dumping) {
      dumping = false;
    } else if (/^[01xz]/.test(token) || /^b[01]+$/.test(token)) {
      const vector = token[0] === 'b';
      const name = byCode[vector ? tokens[++i] : token.slice(1)];
      // The initial values may come before the first time stamp (time 0).
      if (!name || (time === null && !dumping)) throw new Error(`value change ${token} of no variable or before any time`);
      if (vector !== widths[name] > 1 || (vector && token.length - 1 > widths[name])) throw new Error(`${token} does not fit ${name}`);
      const value = vector ? parseInt(token.slice(1), 2) : token[0];
      if (dumping) initial[name] = value;
      else signals[name].push([time, value]);
    } else {
      throw new Error(`unexpected ${token}`);
    }
  }
  for (const name of Object.keys(signals)) if (!(name in initial)) throw new Error(`${name} has no initial value`);
  return { timescale, scope, declarations, start, end: time, signals, initial };
}

module.exports = { readVcd };
