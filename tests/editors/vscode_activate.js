// The VS Code extension's activate() against a stub of the `vscode` module
// (VS Code itself is no package here), with the real vscode-languageclient
// of editors/vscode: it must start `VORNU --lsp` as the settings say, hand
// the flags of the settings to the server, and come up with the server.
// Usage: node vscode_activate.js VORNU
'use strict';
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const Module = require('node:module');
const path = require('node:path');

const vornu = process.argv[2];
const extensionDir = path.resolve(__dirname, '..', '..', 'editors', 'vscode');

// Whatever the client asks of VS Code beyond what is given below: a thing
// that may be called, constructed and read further, and is no promise.
function anything(name) {
  const f = function () {};
  return new Proxy(f, {
    get(target, key) {
      if (key === 'then') return undefined;
      if (key === Symbol.iterator) return function* () {};
      if (key === Symbol.toPrimitive) return () => name;
      if (key === 'dispose') return () => {};
      if (!(key in target)) target[key] = anything(name + '.' + String(key));
      return target[key];
    },
    apply: () => anything(name + '()'),
    construct: () => anything('new ' + name),
  });
}
const disposable = { dispose() {} };
const event = () => disposable;
const settings = { 'server.path': vornu, 'server.flags': ['--mcu atmega328p'] };
const asked = [];
const vscode = new Proxy({
  version: '1.82.0',
  workspace: new Proxy({
    getConfiguration(section) {
      asked.push(section);
      return { get: (key, fallback) => (key in settings ? settings[key] : fallback), has: () => false };
    },
    workspaceFolders: undefined,
    textDocuments: [],
    onDidOpenTextDocument: event, onDidChangeTextDocument: event, onDidCloseTextDocument: event,
    onDidSaveTextDocument: event, onWillSaveTextDocument: event, onDidChangeConfiguration: event,
    onDidChangeWorkspaceFolders: event, onDidCreateFiles: event, onDidRenameFiles: event, onDidDeleteFiles: event,
    onWillCreateFiles: event, onWillRenameFiles: event, onWillDeleteFiles: event,
    onDidOpenNotebookDocument: event, onDidChangeNotebookDocument: event, onDidCloseNotebookDocument: event,
    onDidSaveNotebookDocument: event, notebookDocuments: [],
  }, { get: (t, k) => (k in t ? t[k] : anything('workspace.' + String(k))) }),
  window: new Proxy({
    createOutputChannel: (name) => ({ name, append() {}, appendLine() {}, replace() {}, clear() {}, show() {},
                                      hide() {}, dispose() {}, info() {}, warn() {}, error() {}, trace() {} }),
    visibleTextEditors: [], activeTextEditor: undefined,
    onDidChangeVisibleTextEditors: event, onDidChangeActiveTextEditor: event,
    showErrorMessage: async (m) => { throw new Error('VS Code would show: ' + m); },
  }, { get: (t, k) => (k in t ? t[k] : anything('window.' + String(k))) }),
}, { get: (t, k) => (k in t ? t[k] : anything(String(k))) });

const load = Module._load;
Module._load = function (request, parent, isMain) {
  if (request === 'vscode') return vscode;
  return load.call(this, request, parent, isMain);
};
const spawned = [];
const spawn = cp.spawn;
cp.spawn = function (command, args, options) {
  spawned.push({ command, args });
  return spawn.call(this, command, args, options);
};

(async () => {
  const extension = require(extensionDir);
  const context = { subscriptions: [] };
  const client = await Promise.race([
    extension.activate(context),
    new Promise((_, reject) => setTimeout(() => reject(new Error('activate() did not end')), 20000).unref()),
  ]);
  assert.equal(asked[0], 'vornu');  // the extension's settings (the client reads its trace setting there too)
  assert.deepEqual(spawned, [{ command: vornu, args: ['--lsp'] }]);
  assert.deepEqual(client.clientOptions.initializationOptions, { flags: ['--mcu atmega328p'] });
  assert.deepEqual(client.clientOptions.documentSelector, [{ scheme: 'file', language: 'vornu' }]);
  // The server came up and answered initialize.
  assert.equal(client.initializeResult.serverInfo.name, 'vornu');
  assert.equal(client.initializeResult.capabilities.hoverProvider, true);
  assert.equal(context.subscriptions.length, 1);
  await extension.deactivate();
  console.log('vscode extension: every check held');
})().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
