// The VORNU extension: the grammar and the problem matchers (package.json),
// and the language server, vornu --lsp, started through vscode-languageclient
// for every .mac and .inc file.
'use strict';
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

// How the server is started: the vornu of the setting (on the PATH by
// default) with --lsp, its standard input and output the protocol's.
function serverOptions(config) {
  const run = { command: config.get('server.path', 'vornu'), args: ['--lsp'] };
  return { run, debug: run };
}

function clientOptions(config) {
  return {
    documentSelector: [{ scheme: 'file', language: 'vornu' }],
    // The options of every program, before those of a folder's vornu_flags.txt.
    initializationOptions: { flags: config.get('server.flags', []) },
  };
}

async function activate(context) {
  const config = vscode.workspace.getConfiguration('vornu');
  client = new LanguageClient('vornu', 'VORNU language server', serverOptions(config), clientOptions(config));
  context.subscriptions.push({ dispose: () => (client ? client.stop() : undefined) });
  await client.start();
  return client;
}

function deactivate() {
  const c = client;
  client = undefined;
  return c ? c.stop() : undefined;
}

module.exports = { activate, deactivate, serverOptions, clientOptions };
