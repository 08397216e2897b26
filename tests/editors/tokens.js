// The TextMate grammar and the problem matchers of editors/vscode, as VS Code
// applies them: tokenizes a file with vscode-textmate on vscode-oniguruma, or
// matches diagnostic lines with the problem matchers' patterns.
//   node tokens.js scopes GRAMMAR FILE LINE:COLUMN...  -> "LINE COLUMN scope scope ..." per position
//   node tokens.js matchers PACKAGE_JSON < LINES       -> "NAME|file|line|column|severity|message" per line that matches
'use strict';
const fs = require('fs');
const path = require('path');

async function scopes(grammarPath, file, positions) {
  const oniguruma = require('vscode-oniguruma');
  const textmate = require('vscode-textmate');
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async () => textmate.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath),
  });
  const grammar = await registry.loadGrammar('source.vornu');
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const tokens = [];
  let state = textmate.INITIAL;
  for (const line of lines) {
    const r = grammar.tokenizeLine(line, state);
    tokens.push(r.tokens);
    state = r.ruleStack;
  }
  for (const p of positions) {
    const [l, c] = p.split(':').map(Number);
    const t = tokens[l - 1].find((t) => t.startIndex <= c - 1 && c - 1 < t.endIndex);
    console.log(`${l} ${c} ${t ? t.scopes.join(' ') : '(none)'}`);
  }
}

function matchers(packagePath) {
  const matchers = JSON.parse(fs.readFileSync(packagePath, 'utf8')).contributes.problemMatchers;
  const lines = fs.readFileSync(0, 'utf8').split('\n').filter((l) => l.length);
  for (const line of lines) {
    for (const m of matchers) {
      const found = new RegExp(m.pattern.regexp).exec(line);
      if (!found) continue;
      const at = (k) => (m.pattern[k] ? found[m.pattern[k]] : '');
      console.log([m.name, at('file'), at('line'), at('column'), at('severity') || m.severity || '', at('message')].join('|'));
    }
  }
}

if (process.argv[2] === 'scopes') {
  scopes(process.argv[3], process.argv[4], process.argv.slice(5)).catch((e) => {
    console.error(e);
    process.exit(1);
  });
} else if (process.argv[2] === 'matchers') {
  matchers(process.argv[3]);
} else {
  console.error('usage: node tokens.js scopes GRAMMAR FILE LINE:COLUMN... | matchers PACKAGE_JSON');
  process.exit(2);
}
