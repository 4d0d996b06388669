// A strict reader of value change dumps, as far as the tests need: the header's declarations, then
// time stamps that never go back and one-bit value changes of declared variables. Anything else is an
// error, so a file it reads is one a waveform viewer reads too.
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
      case '$scope':
        if (untilEnd().length !== 2) throw new Error('bad $scope');
        scopes++;
        break;
      case '$upscope':
        untilEnd();
        scopes--;
        break;
      case '$var': {
        const [type, size, code, name, ...rest] = untilEnd();
        if (rest.length || !['wire', 'reg'].includes(type) || size !== '1' || !code || !name) throw new Error('bad $var');
        if (byCode[code]) throw new Error(`code ${code} declared twice`);
        byCode[code] = name;
        signals[name] = [];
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
    } else if (/^[01xz]/.test(token)) {
      const name = byCode[token.slice(1)];
      if (!name || time === null) throw new Error(`value change ${token} of no variable or before any time`);
      if (dumping) initial[name] = token[0];
      else signals[name].push([time, token[0]]);
    } else {
      throw new Error(`unexpected ${token}`);
    }
  }
  for (const name of Object.keys(signals)) if (!(name in initial)) throw new Error(`${name} has no initial value`);
  return { timescale, start, signals, initial };
}

module.exports = { readVcd };
