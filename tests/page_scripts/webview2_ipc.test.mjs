// The Windows edition's `window.ipc` under Node: what it hands to the engine's channel, what it refuses itself,
// and that a page which later replaces the channel sees nothing. NUBO_WIN32_IPC_SCRIPT names a build's minified
// copy; by default the readable source runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const source = readFileSync(
  process.env.NUBO_WIN32_IPC_SCRIPT || path.join(import.meta.dirname, '../../src/platform/win32/ipc.js'),
  'utf8',
);

/// A window with WebView2's channel (or without it), the script run in it with `maxText` and `tooLarge`.
function makePage({ maxText = 8, tooLarge = 'too large', channel = true } = {}) {
  const posted = [];
  const errors = [];
  const tasks = [];
  const window = {
    setTimeout: (f) => tasks.push(f),
    chrome: channel ? { webview: { postMessage: (message) => posted.push(message) } } : undefined,
  };
  const context = vm.createContext({ window, console: { error: (...args) => errors.push(args.join(' ')) } });
  vm.runInContext(`(${source.trim().replace(/;$/, '')})(${JSON.stringify(maxText)}, ${JSON.stringify(tooLarge)});`, context);
  const runTasks = () => tasks.splice(0).forEach((f) => f());
  return { window, posted, errors, runTasks };
}

test('window.ipc hands every message to the channel taken at document start', () => {
  const page = makePage({ maxText: 64 });
  // A page that replaces the channel afterwards sees none of what is sent.
  const seen = [];
  page.window.chrome.webview.postMessage = (message) => seen.push(message);
  page.window.ipc.postMessage('{"cmd":1}');
  page.window.__VELIX_NATIVE_POST__('{"cmd":2}');
  const object = { not: 'text' };
  page.window.ipc.postMessage(object);
  assert.deepEqual(page.posted, ['{"cmd":1}', '{"cmd":2}', object]);
  assert.deepEqual(seen, []);
  assert.ok(Object.isFrozen(page.window.ipc));
  for (const name of ['ipc', '__VELIX_NATIVE_POST__']) {
    const descriptor = Object.getOwnPropertyDescriptor(page.window, name);
    assert.equal(descriptor.writable, false, name);
    assert.equal(descriptor.configurable, false, name);
  }
});

test('a text longer than the limit is refused in the page, its console error from a later task', () => {
  const page = makePage({ maxText: 8, tooLarge: 'request body exceeds the limit of 8 bytes' });
  page.window.ipc.postMessage('12345678');
  page.window.ipc.postMessage('123456789');
  assert.deepEqual(page.posted, ['12345678']);
  assert.deepEqual(page.errors, [], 'not while the page is still in its own call');
  page.runTasks();
  assert.deepEqual(page.errors, ['request body exceeds the limit of 8 bytes']);

  const unlimited = makePage({ maxText: null });
  unlimited.window.ipc.postMessage('x'.repeat(100));
  assert.equal(unlimited.posted.length, 1);
});

test('without the engine channel there is no window.ipc', () => {
  const page = makePage({ channel: false });
  assert.equal(page.window.ipc, undefined);
  assert.equal(page.window.__VELIX_NATIVE_POST__, undefined);
});
