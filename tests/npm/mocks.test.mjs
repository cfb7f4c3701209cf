// The installed package under Node's test runner, as the hosted app's unit tests use it: the clear error without
// NUBO desktop, the library installed by the test entry behind every export, and the mocks answering its calls.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import * as api from '@nubo/desktop-api';
import { installLibrary } from '@nubo/desktop-api/testing';

const { app, core, event, mocks, notification, opener, window: windows } = api;

test('without NUBO desktop every export fails with a text that says so', () => {
  assert.equal(api.isNubo(), false);
  const missing = /window\.__VELIX__ is missing: this page is not running in NUBO desktop/;
  assert.throws(() => api.velix(), missing);
  assert.throws(() => app.getVersion, missing);
  assert.throws(() => 'mockIPC' in mocks, missing);
});

test('installed, each export hands out the library module of its name, member for member', () => {
  const library = installLibrary();
  assert.equal(installLibrary(), library, 'a second install keeps the first library');
  assert.equal(api.isNubo(), true);
  assert.equal(api.velix(), library);
  assert.equal(globalThis.__VELIX__, library);
  const names = Object.getOwnPropertyNames(library);
  assert.deepEqual(names.filter((name) => !(name in api)), [], 'modules without an export');
  for (const name of names) {
    for (const member of Object.getOwnPropertyNames(library[name])) {
      assert.equal(api[name][member], library[name][member], `${name}.${member}`);
    }
  }
});

test('mockIPC answers the calls of every module, with the arguments the host would get', async (t) => {
  installLibrary();
  const calls = [];
  mocks.mockIPC((cmd, args) => {
    calls.push([cmd, args]);
    if (cmd === 'plugin:app|version') return '0.1.0';
    if (cmd === 'plugin:opener|open_url') throw 'Not allowed to open url ftp://nubo.in/';
    if (cmd === 'plugin:notification|request_permission') return Promise.resolve('granted');
    return null;
  });
  t.after(() => mocks.clearMocks());

  assert.equal(await app.getVersion(), '0.1.0');
  assert.equal(await core.invoke('greet', { name: 'Ada' }), null);
  assert.equal(await notification.isPermissionGranted(), false, 'a page without a host starts denied');
  assert.equal(await notification.requestPermission(), 'granted');
  assert.equal(await notification.isPermissionGranted(), true);
  notification.sendNotification({ title: 'NUBO', body: 'Saved' });
  await assert.rejects(opener.openUrl('ftp://nubo.in/'), (error) => error === 'Not allowed to open url ftp://nubo.in/');
  assert.deepEqual(calls, [
    ['plugin:app|version', {}],
    ['greet', { name: 'Ada' }],
    ['plugin:notification|request_permission', {}],
    ['plugin:notification|notify', { options: { title: 'NUBO', body: 'Saved' } }],
    ['plugin:opener|open_url', { url: 'ftp://nubo.in/', with: undefined }],
  ]);
});

test('shouldMockEvents serves listen, emit and unlisten in the page', async (t) => {
  installLibrary();
  const forwarded = [];
  mocks.mockIPC((cmd) => forwarded.push(cmd), { shouldMockEvents: true });
  t.after(() => mocks.clearMocks());

  const payloads = [];
  const unlisten = await event.listen('saved', (e) => payloads.push(e.payload));
  await event.emit('saved', { id: 1 });
  await unlisten();
  await event.emit('saved', { id: 2 });
  assert.deepEqual(payloads, [{ id: 1 }]);
  assert.deepEqual(forwarded, [], 'no event call reached the handler');
});

test('mockWindows and mockConvertFileSrc, then clearMocks puts back what was there', () => {
  installLibrary();
  mocks.mockWindows('main', 'second');
  assert.equal(windows.getCurrentWindow().label, 'main');
  mocks.mockConvertFileSrc('windows');
  assert.equal(core.convertFileSrc('C:/photos/a b.png'), 'http://asset.localhost/C%3A%2Fphotos%2Fa%20b.png');
  mocks.mockConvertFileSrc('linux');
  assert.equal(core.convertFileSrc('/photos/a.png', 'stream'), 'stream://localhost/%2Fphotos%2Fa.png');
  mocks.clearMocks();
  // Node has no host: what the mocks made is gone again.
  assert.equal(globalThis.__VELIX_INTERNALS__.convertFileSrc, undefined);
  assert.equal(globalThis.__VELIX_INTERNALS__.metadata, undefined);
});
