// vornu --lsp driven by a real client: vscode-jsonrpc with the types of
// vscode-languageserver-protocol, as VS Code's own client speaks. Usage:
//   node lsp_client.js VORNU FOLDER
// It writes a small program into FOLDER, opens it, edits it, and checks
// each answer against what the rules of the language give, worked out by
// hand below. Exits 1 with the first difference.
'use strict';
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const rpc = require('vscode-jsonrpc/node');
const lsp = require('vscode-languageserver-protocol');

const [vornu, folder] = process.argv.slice(2);
const main = path.join(folder, 'main.mac');
const lib = path.join(folder, 'lib.inc');
const uri = (p) => 'file://' + p.split('/').map(encodeURIComponent).join('/');

// lib.inc comes first in the image: shared = 0, add r2,r1 at 0, rts at 2.
fs.writeFileSync(lib, [
  'shared::',             // 0
  '        add.b   r1,r2', // 1  add r2,r1: 0000 11rd dddd rrrr = 0c21
  '        rts',           // 2
  ''].join('\n'));
const mainLines = [
  '        include "lib.inc"',   // 0
  'start:  move.b  #3,r16',      // 1  start = 4: ldi r16,3 = e003
  '_loop:  dec.b   r16',         // 2  _loop = 6: dec r16 = 950a
  '        bne.b   _loop',       // 3  at 8, to 6: k = -2: f7f1
  '        bsr.w   shared',      // 4  at 10, to 0: k = -6: dffa
  'other:  move.b  r16,(sp)-',   // 5  other = 12: push r16 = 930f
  '_loop:  br.w    _loop',       // 6  the second _loop = 14: rjmp .-2 = cfff
  '        macro   twice',       // 7
  't\\@:    nop',                 // 8  t_000001 = 16
  '        br.w    t\\@',         // 9  at 18, to 16: cffe
  '        endm',                // 10
  '        twice',               // 11
  '        dc.b    "äö",nowhere', // 12 an undefined name after two 2-byte characters
  '        include "atmega328p.inc"', // 13 (12 once line 12 is gone): the registers of the device
  '        move.b  r16,?portb',   // 14 (13): out 0x05,r16: 1011 1AAr rrrr AAAA = b905
  '        move.b  ucsr0a,r17',   // 15 (14): lds r17,0xc0: 1001 000d dddd 0000 = 9110, then 00c0
  ''];
fs.writeFileSync(main, mainLines.join('\n'));
fs.writeFileSync(path.join(folder, 'vornu_flags.txt'), '--mcu atmega328p\n');

async function session(capabilities, initializationOptions) {
  const child = cp.spawn(vornu, ['--lsp'], {stdio: ['pipe', 'pipe', 'inherit']});
  const connection = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout),
                                                 new rpc.StreamMessageWriter(child.stdin));
  const published = [];
  const waiting = [];
  connection.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => {
    published.push(p);
    for (const w of waiting.splice(0)) w();
  });
  connection.listen();
  const init = await connection.sendRequest(lsp.InitializeRequest.type,
                                            {processId: process.pid, rootUri: uri(folder), capabilities,
                                             initializationOptions});
  await connection.sendNotification(lsp.InitializedNotification.type, {});
  // The diagnostics of `file` at `version`, once they come.
  const diagnostics = async (file, version) => {
    for (;;) {
      const p = published.find((x) => x.uri === uri(file) && (version === undefined || x.version === version));
      if (p) return p.diagnostics;
      await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no diagnostics for ' + file + ' at version ' + version)), 20000);
        waiting.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  };
  const end = async () => {
    assert.equal(await connection.sendRequest(lsp.ShutdownRequest.type), null);
    await connection.sendNotification(lsp.ExitNotification.type);
    const status = await new Promise((resolve) => child.on('exit', resolve));
    connection.dispose();
    assert.equal(status, 0, 'exit status after shutdown and exit');
  };
  return {connection, init, diagnostics, published, end};
}

const at = (file, line, character) => ({textDocument: {uri: uri(file)}, position: {line, character}});
const range = (l1, c1, l2, c2) => ({start: {line: l1, character: c1}, end: {line: l2, character: c2}});

async function utf16Session() {
  const s = await session({});
  const c = s.connection;
  assert.equal(s.init.capabilities.positionEncoding, 'utf-16');
  assert.equal(s.init.capabilities.textDocumentSync.change, lsp.TextDocumentSyncKind.Incremental);
  await c.sendNotification(lsp.DidOpenTextDocumentNotification.type,
                           {textDocument: {uri: uri(main), languageId: 'vornu', version: 1, text: mainLines.join('\n')}});
  // "nowhere" begins at byte 23 of line 12, after 8 + 8 blanks, a quote, two
  // characters of two bytes each, a quote and a comma: UTF-16 unit 21.
  let d = await s.diagnostics(main, 1);
  assert.equal(d.length, 1, JSON.stringify(d));
  assert.equal(d[0].severity, lsp.DiagnosticSeverity.Error);
  assert.equal(d[0].code, 94);
  assert.match(d[0].message, /nowhere/);
  assert.deepEqual(d[0].range, range(12, 21, 12, 28));

  // Edits as typed: the line taken out, then an immediate too large; the
  // versions come in order and the last is the one left.
  const change = (version, r, text) => c.sendNotification(lsp.DidChangeTextDocumentNotification.type,
      {textDocument: {uri: uri(main), version}, contentChanges: [{range: r, text}]});
  await change(2, range(12, 0, 13, 0), '');
  await change(3, range(1, 16, 1, 18), '#300');
  await change(4, range(1, 16, 1, 20), '#30');
  await change(5, range(1, 16, 1, 19), '#300');
  d = await s.diagnostics(main, 5);
  // "value 300 does not fit an immediate byte (-128..255) [75]" at "#300".
  assert.equal(d.length, 1, JSON.stringify(d));
  assert.equal(d[0].code, 75);
  assert.match(d[0].message, /value 300 does not fit an immediate byte/);
  assert.deepEqual(d[0].range, range(1, 16, 1, 20));
  const versions = s.published.filter((p) => p.uri === uri(main)).map((p) => p.version);
  assert.deepEqual(versions, [...versions].sort((a, b) => a - b), 'no older diagnostics after newer ones');
  await change(6, range(1, 16, 1, 20), '#3');
  assert.deepEqual(await s.diagnostics(main, 6), []);

  // Definitions: each local label finds the one of its scope; a global
  // label of another file; a macro's \@ label; the file of an include.
  const def = async (line, character) => (await c.sendRequest(lsp.DefinitionRequest.type, at(main, line, character)));
  assert.deepEqual(await def(3, 18), [{uri: uri(main), range: range(2, 0, 2, 5)}]);
  assert.deepEqual(await def(6, 17), [{uri: uri(main), range: range(6, 0, 6, 5)}]);
  assert.deepEqual(await def(4, 18), [{uri: uri(lib), range: range(0, 0, 0, 6)}]);
  assert.deepEqual(await def(9, 17), [{uri: uri(main), range: range(8, 0, 8, 3)}]);
  assert.deepEqual(await def(11, 10), [{uri: uri(main), range: range(7, 16, 7, 21)}]);
  assert.deepEqual(await def(0, 20), [{uri: uri(lib), range: range(0, 0, 0, 0)}]);

  // References of shared: its definition in lib.inc and its use in main.mac.
  const refs = await c.sendRequest(lsp.ReferencesRequest.type, {...at(lib, 0, 2), context: {includeDeclaration: true}});
  assert.deepEqual(refs.sort((a, b) => a.uri.localeCompare(b.uri)),
                   [{uri: uri(lib), range: range(0, 0, 0, 6)}, {uri: uri(main), range: range(4, 16, 4, 22)}]);
  const uses = await c.sendRequest(lsp.ReferencesRequest.type, {...at(main, 2, 1), context: {includeDeclaration: false}});
  assert.deepEqual(uses, [{uri: uri(main), range: range(3, 16, 3, 21)}]);

  // Hovers: an instruction's avr-as form, words and cycles on the
  // ATmega328P (avr5); a symbol's kind, value and place.
  const hover = async (file, line, character) => {
    const h = await c.sendRequest(lsp.HoverRequest.type, at(file, line, character));
    return h ? h.contents.value : '';
  };
  let h = await hover(main, 1, 10);
  assert.match(h, /ldi r16, 0x03/);
  assert.match(h, /e003/);
  assert.match(h, /1 cycle/);
  assert.match(h, /atmega328p/);
  h = await hover(main, 4, 9);  // rcall: 3 cycles on the classic core with a 16-bit PC
  assert.match(h, /rcall/);
  assert.match(h, /dffa/);
  assert.match(h, /\b3 cycles/);
  h = await hover(main, 5, 9);  // push: 2 cycles on the classic core
  assert.match(h, /push r16/);
  assert.match(h, /930f/);
  assert.match(h, /\b2 cycles/);
  h = await hover(main, 3, 18);
  assert.match(h, /local label/);
  assert.match(h, /\$6 \(6\)/);
  assert.match(h, /main\.mac:3/);
  h = await hover(main, 11, 9);  // the call: its expansion and its code
  assert.match(h, /t_000001:\s+nop/);
  assert.match(h, /cffe/);
  // A register of the definition file: PORTB is I/O register 0x05, data
  // address 0x25 (avr-libc's <avr/iom328p.h>).
  h = await hover(main, 13, 22);
  assert.match(h, /portb/);
  assert.match(h, /I\/O address \$05, data address \$25/);
  assert.match(h, /atmega328p\.inc/);
  h = await hover(main, 13, 9);
  assert.match(h, /out 0x05, r16/);
  assert.match(h, /b905/);
  h = await hover(main, 14, 18);  // UCSR0A: data address 0xC0
  assert.match(h, /register ucsr0a: data address \$c0/);
  h = await hover(main, 14, 9);
  assert.match(h, /lds r17, 0x00C0/i);
  assert.match(h, /9110 00c0/);
  h = await hover(lib, 1, 10);
  assert.match(h, /add r2, r1/);
  assert.match(h, /0c21/);

  // Completion: the words with their suffixes, the registers and pairs,
  // the names, the macros; one _loop, the one of the scope.
  const items = await c.sendRequest(lsp.CompletionRequest.type, at(main, 3, 8));
  const labels = items.map((i) => i.label);
  for (const w of ['move.b', 'add.b', 'dc.w', 'blk.b', 'include', 'macro', 'r31', 'r25|r24', 'shared', 'start', 'twice',
                   'portb', 'ucsr0a'])
    assert.ok(labels.includes(w), w + ' among the completions');
  assert.equal(labels.filter((l) => l === '_loop').length, 1);

  // The outline: the labels, each with its local labels, and the macro.
  const outline = await c.sendRequest(lsp.DocumentSymbolRequest.type, {textDocument: {uri: uri(main)}});
  const names = outline.map((o) => o.name);
  assert.deepEqual(names, ['start', 'other', 'twice']);
  assert.deepEqual(outline[0].children.map((o) => o.name), ['_loop']);
  assert.equal(outline[0].children[0].range.start.line, 2);
  assert.equal(outline[1].children[0].range.start.line, 6);

  // Rename: shared in both files; the local label of one scope only; a
  // local label cannot lose its underscore.
  let edit = await c.sendRequest(lsp.RenameRequest.type, {...at(main, 4, 18), newName: 'common'});
  assert.deepEqual(edit.changes[uri(lib)], [{range: range(0, 0, 0, 6), newText: 'common'}]);
  assert.deepEqual(edit.changes[uri(main)], [{range: range(4, 16, 4, 22), newText: 'common'}]);
  edit = await c.sendRequest(lsp.RenameRequest.type, {...at(main, 6, 1), newName: '_again'});
  assert.deepEqual(edit.changes[uri(main)], [{range: range(6, 0, 6, 5), newText: '_again'},
                                             {range: range(6, 16, 6, 21), newText: '_again'}]);
  await assert.rejects(c.sendRequest(lsp.RenameRequest.type, {...at(main, 6, 1), newName: 'again'}),
                       (e) => e.code === -32803);

  // An included file open with unsaved text: the program reads the buffer,
  // and the error in it is published for it, with the include that led there.
  const libText = fs.readFileSync(lib, 'utf8');
  await c.sendNotification(lsp.DidOpenTextDocumentNotification.type,
      {textDocument: {uri: uri(lib), languageId: 'vornu', version: 1, text: libText + '        move.b  #999,r16\n'}});
  d = await s.diagnostics(lib, 1);
  assert.equal(d.length, 1, JSON.stringify(d));
  assert.equal(d[0].code, 75);
  assert.deepEqual(d[0].range, range(3, 16, 3, 20));
  assert.deepEqual(d[0].relatedInformation.map((r) => [r.location.uri, r.location.range.start.line, r.message]),
                   [[uri(main), 0, 'included from here']]);
  assert.equal(fs.readFileSync(lib, 'utf8'), libText, 'the server wrote no file');
  await c.sendNotification(lsp.DidCloseTextDocumentNotification.type, {textDocument: {uri: uri(lib)}});
  // Closed, the file is read from the disk again, which has no error.
  const count = s.published.length;
  await s.diagnostics(main, undefined);
  for (let tries = 0; s.published.slice(count).filter((p) => p.uri === uri(lib)).length === 0 && tries < 200; ++tries)
    await new Promise((resolve) => setTimeout(resolve, 50));
  assert.deepEqual(s.published.slice(count).filter((p) => p.uri === uri(lib)).pop().diagnostics, []);

  // An error in a macro's body: at the body's line, with the call as related information.
  const macroFile = path.join(folder, 'macro.mac');
  fs.writeFileSync(macroFile, '        macro   bad\n        move.b  #300,r16\n        endm\n        bad\n');
  await c.sendNotification(lsp.DidOpenTextDocumentNotification.type, {textDocument: {uri: uri(macroFile),
      languageId: 'vornu', version: 1, text: fs.readFileSync(macroFile, 'utf8')}});
  d = await s.diagnostics(macroFile, 1);
  assert.equal(d.length, 1, JSON.stringify(d));
  assert.deepEqual(d[0].range, range(1, 16, 1, 20));
  assert.deepEqual(d[0].relatedInformation.map((r) => [r.location.uri, r.location.range.start, r.message]),
                   [[uri(macroFile), {line: 3, character: 8}, "in expansion of macro 'bad'"]]);

  // A method the server does not have.
  await assert.rejects(c.sendRequest('vornu/nothing', {}), (e) => e.code === rpc.ErrorCodes.MethodNotFound);
  await s.end();
}

async function utf8Session() {
  // The client's flags come after the folder's: the device is an ATxmega32A4 (avrxmega2).
  const s = await session({general: {positionEncodings: ['utf-8', 'utf-16']}}, {flags: ['--mcu atxmega32a4']});
  assert.equal(s.init.capabilities.positionEncoding, 'utf-8');
  await s.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
      {textDocument: {uri: uri(main), languageId: 'vornu', version: 7, text: mainLines.join('\n')}});
  const d = await s.diagnostics(main, 7);
  assert.deepEqual(d[0].range, range(12, 23, 12, 30));  // bytes
  // On the xmega core PUSH takes 1 cycle and RCALL 2 (the manual's AVRxm column).
  const hover = async (line, character) =>
    (await s.connection.sendRequest(lsp.HoverRequest.type, at(main, line, character))).contents.value;
  let h = await hover(5, 9);
  assert.match(h, /push r16/);
  assert.match(h, /; 1 cycle\b/);
  assert.match(h, /atxmega32a4/);
  h = await hover(4, 9);
  assert.match(h, /rcall/);
  assert.match(h, /; 2 cycles/);
  // A rename prepared: the name under the cursor; none on a word.
  const prepared = await s.connection.sendRequest(lsp.PrepareRenameRequest.type, at(main, 4, 18));
  assert.deepEqual(prepared, {range: range(4, 16, 4, 22), placeholder: 'shared'});
  await assert.rejects(s.connection.sendRequest(lsp.PrepareRenameRequest.type, at(main, 4, 9)),
                       (e) => e.code === -32803);
  // The outline of a program with sections: each switch, and the labels in each.
  const sections = path.join(folder, 'sections.mac');
  fs.writeFileSync(sections, '        section eeprom\ntable:  dc.b    1,2\n        section code\ngo:     nop\n');
  await s.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {textDocument: {uri: uri(sections),
      languageId: 'vornu', version: 1, text: fs.readFileSync(sections, 'utf8')}});
  assert.deepEqual(await s.diagnostics(sections, 1), []);
  const outline = await s.connection.sendRequest(lsp.DocumentSymbolRequest.type, {textDocument: {uri: uri(sections)}});
  assert.deepEqual(outline.map((o) => [o.name, o.kind, o.range.start.line]),
                   [['section eeprom', lsp.SymbolKind.Module, 0], ['table', lsp.SymbolKind.Function, 1],
                    ['section code', lsp.SymbolKind.Module, 2], ['go', lsp.SymbolKind.Function, 3]]);
  await s.end();
}

(async () => {
  await utf16Session();
  await utf8Session();
  console.log('lsp client: every check held');
})().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
