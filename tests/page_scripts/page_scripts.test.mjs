// Page-script logic under Node's test runner: registry, transport, the key's isolation, payload encoding,
// queueing, fallback, answers, channels, the event module and drag regions.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { BODY_LOST, CALL_EVENT, CustomEvent, makePage, response } from './shim.mjs';

const KEY = 'HelloWorldHelloWorld';

test('marker, metadata, pattern and path values', () => {
  const page = makePage();
  const { window } = page;
  assert.equal(window.isVelix, true);
  assert.equal(Object.keys(window).includes('isVelix'), false);
  assert.deepEqual(page.internals.metadata, { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } });
  assert.equal(page.internals.__VELIX_PATTERN__.pattern, 'brownfield');
  assert.ok(Object.isFrozen(page.internals.__VELIX_PATTERN__));
  assert.deepEqual({ ...page.internals.plugins.path }, { sep: '/', delimiter: ':' });
  assert.deepEqual(Object.keys(page.internals.plugins), []);
  assert.deepEqual({ ...makePage({ platform: 'windows' }).internals.plugins.path }, { sep: '\\', delimiter: ';' });
  // No page-global carries the key.
  assert.equal(JSON.stringify(Object.getOwnPropertyNames(page.internals)).includes(KEY), false);
});

test('convertFileSrc in both platform forms', () => {
  assert.equal(makePage().internals.convertFileSrc('C:/a b.png'), 'asset://localhost/C%3A%2Fa%20b.png');
  assert.equal(makePage({ platform: 'windows' }).internals.convertFileSrc('x/y', 'ipc'), 'http://ipc.localhost/x%2Fy');
});

test('callback registry: ids, once, unregister and unknown ids', () => {
  const page = makePage();
  const { internals } = page;
  const seen = [];
  const id = internals.transformCallback((data) => seen.push(data), true);
  assert.ok(Number.isInteger(id) && id >= 0 && id <= 0xffffffff);
  assert.ok(internals.callbacks.has(id));
  internals.runCallback(id, 'a');
  assert.equal(internals.callbacks.has(id), false);
  const many = internals.transformCallback((data) => seen.push(data));
  internals.runCallback(many, 'b');
  internals.runCallback(many, 'c');
  internals.unregisterCallback(many);
  internals.runCallback(many, 'd');
  assert.deepEqual(seen, ['a', 'b', 'c']);
  assert.deepEqual(page.logs.warn, [
    [
      `[VELIX] Couldn't find callback id ${many}. This might happen when the app is reloaded while Vesk is running an asynchronous operation.`,
    ],
  ]);
});

test('custom-scheme request: address, headers, JSON conversion and answers', async () => {
  const page = makePage({
    answer: (call) => {
      if (call.cmd === 'plugin:a|ok') return response({ body: '{"x":1}' });
      if (call.cmd === 'plugin:a|bytes') return response({ type: 'application/octet-stream', body: new Uint8Array([1, 2]) });
      return response({ ok: null, type: 'text/plain', body: 'missing Origin header' });
    },
  });
  const core = page.window.__VELIX__.core;
  const payload = {
    map: new Map([['k', 1]]),
    bytes: new Uint8Array([7, 8]),
    buffer: new Uint8Array([9]).buffer,
    custom: { __VELIX_TO_IPC_KEY__: () => 'custom-form' },
    channel: new core.Channel(),
  };
  assert.deepEqual(await core.invoke('plugin:a|ok', payload, { headers: { 'X-Extra': '1' } }), { x: 1 });
  const call = page.fetchCalls[0];
  assert.equal(call.url, 'ipc://localhost/plugin%3Aa%7Cok');
  assert.equal(call.init.method, 'POST');
  assert.deepEqual(Object.keys(call.init.headers), ['X-Extra', 'Content-Type', 'Velix-Callback', 'Velix-Error', 'Velix-Invoke-Key']);
  assert.equal(call.init.headers['Content-Type'], 'application/json');
  assert.equal(call.init.headers['Velix-Invoke-Key'], KEY);
  assert.deepEqual(JSON.parse(call.init.body), {
    map: { k: 1 },
    bytes: [7, 8],
    buffer: [9],
    custom: 'custom-form',
    channel: `__CHANNEL__:${payload.channel.id}`,
  });
  // Both one-shot callbacks are gone once the call settled.
  assert.equal(page.internals.callbacks.has(Number(call.init.headers['Velix-Callback'])), false);
  assert.equal(page.internals.callbacks.has(Number(call.init.headers['Velix-Error'])), false);

  const buffer = await core.invoke('plugin:a|bytes', [1, 2, 3]);
  assert.ok(buffer instanceof ArrayBuffer);
  assert.deepEqual([...new Uint8Array(buffer)], [1, 2]);
  const bytesCall = page.fetchCalls[1];
  assert.equal(bytesCall.init.headers['Content-Type'], 'application/octet-stream');
  assert.deepEqual([...bytesCall.init.body], [1, 2, 3]);

  await assert.rejects(core.invoke('plugin:a|refused'), (error) => error === 'missing Origin header');
  assert.equal(makePage().internals.invoke.length, 1); // payload and options have defaults
});

test('a header a request could not carry is dropped, and the document keeps its first transport', async () => {
  const page = makePage({ answer: () => response({ body: '"done"' }) });
  const headers = { 'bad name': 'x', 'X-Ok': 'fine', 'X-Line': 'a\nb', 'X-Wide': '\u0100', 'X-Number': 7 };
  assert.equal(await page.internals.invoke('greet', {}, { headers }), 'done');
  assert.equal(await page.internals.invoke('greet', {}), 'done');
  assert.equal(page.fetchCalls.length, 2);
  assert.deepEqual(Object.keys(page.fetchCalls[0].init.headers), [
    'X-Ok', 'Content-Type', 'Velix-Callback', 'Velix-Error', 'Velix-Invoke-Key',
  ]);
  assert.deepEqual(page.logs.warn, []);
  assert.deepEqual(page.posted, []);
});

test('answers the engine gives the message sender directly reach their callbacks in each form', async () => {
  const answers = [
    [(m) => ({ callback: m.callback, form: 'value', value: { n: 1 } }), { n: 1 }],
    [(m) => ({ callback: m.callback, form: 'bytes', value: [1, 2, 255] }), 'bytes:1,2,255'],
    [(m) => ({ callback: m.error, form: 'value', value: 'Command x not found' }), 'rejected:Command x not found'],
  ];
  let next = 0;
  const page = makePage({ reply: (text) => JSON.stringify(answers[next++][0](JSON.parse(text))) }); // fetch fails
  for (const [, want] of answers) {
    const got = await page.internals.invoke('x').then(
      (value) => (value instanceof ArrayBuffer ? `bytes:${[...new Uint8Array(value)]}` : value),
      (error) => `rejected:${error}`,
    );
    assert.deepEqual(got, want);
  }
  // A message the engine does not answer directly waits for an answer by script.
  const quiet = makePage({ reply: () => undefined });
  const pending = quiet.internals.invoke('x');
  await quiet.settle();
  quiet.run('answer', JSON.parse(quiet.posted[0]).callback, 'late', 'value');
  assert.equal(await pending, 'late');
});

test('the message sender gets the transport port whichever world starts first, and no page script can get it', async () => {
  for (const bridgeWorldLast of [false, true]) {
    const page = makePage({ bridgeWorldLast }); // every fetch fails: calls go through the message channel
    const pending = page.internals.invoke('greet', {});
    await page.settle();
    assert.equal(page.posted.length, 1, `bridge world last: ${bridgeWorldLast}`);
    assert.equal(JSON.parse(page.posted[0]).__VELIX_INVOKE_KEY__, KEY);
    page.run('answer', JSON.parse(page.posted[0]).callback, 'hi', 'value');
    assert.equal(await pending, 'hi');
    // Once the handshake is over nobody listens for it: asking again offers nothing.
    const offers = [];
    page.window.addEventListener(CALL_EVENT, (event) => event.relatedTarget && offers.push(event.relatedTarget));
    page.window.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: 'ask' }));
    assert.deepEqual(offers, []);
    assert.equal(page.windowListeners.filter(([type]) => type === CALL_EVENT).length, 1); // the page's own
  }
});

test('a message over the limit is refused in the page and never reaches the host', async () => {
  const page = makePage({ maxMessage: 200 }); // every fetch fails: calls go through the message channel
  await assert.rejects(page.internals.invoke('plugin:event|emit', { event: 'x', payload: 'y'.repeat(200) }),
    (error) => error === 'request body exceeds the limit of 200 bytes');
  assert.deepEqual(page.posted, []);
  const small = page.internals.invoke('plugin:event|emit', { event: 'x', payload: 'y' });
  await page.settle();
  assert.equal(page.posted.length, 1);
  page.run('answer', JSON.parse(page.posted[0]).callback, null, 'value');
  assert.equal(await small, null);
});

test('a request body over the limit is refused in the page with the host\'s text, one at the limit is sent', async () => {
  const limit = 200;
  const cases = [
    ['bytes of an ArrayBuffer', new ArrayBuffer(limit + 1), true],
    ['bytes of a view into a larger buffer', new Uint8Array(new ArrayBuffer(limit * 2), 10, limit + 1), true],
    ['an array of byte numbers', Array(limit + 1).fill(7), true],
    ['JSON text', { payload: 'y'.repeat(limit) }, true],
    ['JSON text over the limit only in UTF-8 bytes, left to the host', { p: '\u00e9'.repeat(100) }, false],
    ['bytes at the limit', new Uint8Array(limit), false],
    ['JSON text at the limit', 'y'.repeat(limit - 2), false],
  ];
  for (const [name, payload, refused] of cases) {
    const page = makePage({ maxMessage: limit, answer: () => response() });
    const outcome = page.internals.invoke('plugin:event|emit', payload).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error }),
    );
    const expected = refused ? { ok: false, error: `request body exceeds the limit of ${limit} bytes` } : { ok: true, value: null };
    assert.deepEqual(await outcome, expected, name);
    assert.equal(page.fetchCalls.length, refused ? 0 : 1, name);
    assert.deepEqual(page.posted, [], name);
  }
});

test('windows form posts to http://ipc.localhost', async () => {
  const page = makePage({ platform: 'windows', answer: () => response() });
  await page.internals.invoke('greet', { name: 'Ada' });
  assert.equal(page.fetchCalls[0].url, 'http://ipc.localhost/greet');
});

test('a failed request falls back to the message channel for the rest of the document', async () => {
  const page = makePage(); // every fetch fails
  const pending = page.internals.invoke('greet', { name: 'Ada', data: new Uint8Array([1]) }, { headers: { A: 'b' } });
  await page.settle();
  assert.equal(page.logs.warn.length, 1);
  assert.equal(page.logs.warn[0][0], 'IPC custom protocol failed, Velix will now use the postMessage interface instead');
  assert.ok(page.logs.warn[0][1] instanceof TypeError);
  assert.equal(page.posted.length, 1);
  const message = JSON.parse(page.posted[0]);
  assert.equal(message.cmd, 'greet');
  assert.deepEqual(message.options, { headers: { A: 'b' }, customProtocolIpcBlocked: true });
  assert.deepEqual(message.payload, { name: 'Ada', data: [1] });
  assert.equal(message.__VELIX_INVOKE_KEY__, KEY);
  // The host judges the key, the identifier and the ids from the text's head, before it parses the rest.
  const head = `{"__VELIX_INVOKE_KEY__":${JSON.stringify(KEY)},"cmd":"greet","callback":${message.callback},"error":${message.error},`;
  assert.ok(page.posted[0].startsWith(head), page.posted[0]);
  // The host answers by script.
  page.run('answer', message.callback, 'Hello', 'value');
  assert.equal(await pending, 'Hello');
  // Later calls skip the request.
  page.internals.invoke('again');
  await page.settle();
  assert.equal(page.fetchCalls.length, 1);
  assert.equal(page.posted.length, 2);
});

test('a call whose body the engine lost is sent once more by the message channel, which the document then keeps', async () => {
  const lost = 'the request body was lost on its way to the host';
  for (const platform of ['linux', 'windows']) {
    const page = makePage({ platform, answer: () => response({ ok: BODY_LOST, type: 'text/plain', body: lost }) });
    const pending = page.internals.invoke('greet', { name: 'Ada' }, { headers: { A: 'b' } });
    await page.settle();
    await page.settle();
    assert.equal(page.fetchCalls.length, 1, platform);
    assert.deepEqual(page.logs.warn, [['IPC custom protocol failed, Velix will now use the postMessage interface instead', lost]]);
    // The same call, once: its callbacks, options and payload.
    assert.equal(page.posted.length, 1, platform);
    const message = JSON.parse(page.posted[0]);
    assert.deepEqual([message.cmd, message.payload, message.options], ['greet', { name: 'Ada' }, { headers: { A: 'b' }, customProtocolIpcBlocked: true }]);
    assert.deepEqual([message.callback, message.error], [Number(page.fetchCalls[0].init.headers['Velix-Callback']), Number(page.fetchCalls[0].init.headers['Velix-Error'])]);
    // The body-lost answer settles nothing; the channel's answer does.
    page.run('answer', message.callback, 'Hello', 'value');
    assert.equal(await pending, 'Hello');
    page.internals.invoke('again', {});
    await page.settle();
    assert.equal(page.fetchCalls.length, 1, platform);
    assert.equal(page.posted.length, 2, platform);
  }
});

test('a JSON payload without a JSON text goes as the empty object on both transports, never as an empty body', async () => {
  const cases = [
    ['undefined', undefined],
    ['a function', () => 1],
    ['a symbol', Symbol('s')],
    ['an IPC form that is undefined', { __VELIX_TO_IPC_KEY__: () => undefined }],
    ['a toJSON that is undefined', { toJSON: () => undefined }],
  ];
  for (const [name, payload] of cases) {
    const page = makePage({ answer: () => response() });
    await page.internals.invoke('plugin:a|b', payload);
    assert.equal(page.fetchCalls[0].init.body, '{}', name);
    const fallback = makePage(); // every fetch fails
    void fallback.internals.invoke('plugin:a|b', payload);
    await fallback.settle();
    assert.deepEqual(JSON.parse(fallback.posted[0]).payload, {}, name);
  }
});

// What no page-installed function may see of a call: the key and the command identifier.
const SECRET_COMMAND = 'plugin:secret|call';

// Whether `value`, or anything reachable through its own data properties, holds the key or the command.
function revealsCall(value, visited = new Set()) {
  if (typeof value === 'string') return value.includes(KEY) || value.includes(SECRET_COMMAND);
  if (value === null || (typeof value !== 'object' && typeof value !== 'function') || visited.has(value)) return false;
  visited.add(value);
  return Reflect.ownKeys(value).some((name) => {
    const descriptor = Reflect.getOwnPropertyDescriptor(value, name);
    return 'value' in descriptor && revealsCall(descriptor.value, visited);
  });
}

// What a page can install once the bridge's scripts ran. Each hook records what it is handed and returns its undo;
// `probe` hands it the key or command the way a transport that looked these up late would: the hook is live.
const pageHooks = [
  {
    name: 'window.fetch',
    install(page, record) {
      const original = page.window.fetch;
      page.window.fetch = (...args) => (record(args), original(...args));
      return () => (page.window.fetch = original);
    },
    probe: (page) => page.window.fetch('ipc://localhost/x', { headers: { 'Velix-Invoke-Key': KEY } }).catch(() => {}),
  },
  ...[
    [JSON, 'stringify', () => JSON.stringify({ key: KEY })],
    [Object, 'assign', () => Object.assign({}, { key: KEY })],
    [globalThis, 'encodeURIComponent', () => encodeURIComponent(SECRET_COMMAND)],
  ].map(([owner, member, probe]) => ({
    name: member,
    install(_page, record) {
      const original = owner[member];
      owner[member] = function (...args) {
        record([this, ...args]);
        return original.apply(this, args);
      };
      return () => (owner[member] = original);
    },
    probe,
  })),
  ...[
    ['Velix-Invoke-Key', 'set', () => Object.assign({}, { 'Velix-Invoke-Key': KEY })],
    ['signal', 'get', () => ({ headers: { 'Velix-Invoke-Key': KEY } }).signal],
    ['toJSON', 'get', () => JSON.stringify({ __VELIX_INVOKE_KEY__: KEY })],
  ].map(([member, kind, probe]) => ({
    name: `Object.prototype ${kind}ter of ${member}`,
    install(_page, record) {
      Object.defineProperty(Object.prototype, member, {
        [kind](...args) {
          record([this, ...args]);
        },
        configurable: true,
      });
      return () => delete Object.prototype[member];
    },
    probe,
  })),
  {
    name: 'a page listener on the window for every event type the scripts use',
    install(page, record) {
      const listener = (event) => record([event, event.detail, event.relatedTarget]);
      const types = [CALL_EVENT, 'message', 'velix-ipc-message-port'];
      for (const type of types) page.window.addEventListener(type, listener);
      return () => types.forEach((type) => page.window.removeEventListener(type, listener));
    },
    probe: (page) => page.window.dispatchEvent(new CustomEvent('message', { detail: KEY })),
  },
  {
    name: 'window.dispatchEvent',
    install(page, record) {
      const original = page.window.dispatchEvent;
      page.window.dispatchEvent = function (...args) {
        record(args);
        return original.apply(this, args);
      };
      return () => (page.window.dispatchEvent = original);
    },
    probe: (page) => page.window.dispatchEvent(new CustomEvent('x', { detail: KEY })),
  },
  {
    name: 'Map[Symbol.hasInstance]',
    install(_page, record) {
      Object.defineProperty(Map, Symbol.hasInstance, {
        value: (value) => (record([value]), Function.prototype[Symbol.hasInstance].call(Map, value)),
        configurable: true,
      });
      return () => delete Map[Symbol.hasInstance];
    },
    probe: () => KEY instanceof Map,
  },
];

test('built-ins that a page wraps after the scripts ran never see the key or a call; calls still work', async () => {
  const [stringify, assign, encode] = [JSON.stringify, Object.assign, encodeURIComponent];
  const answered = makePage({ answer: () => response({ body: '"done"' }) });
  const blocked = makePage(); // every request fails, so calls go through the message channel
  for (const hook of pageHooks) {
    const seen = [];
    const undo = [answered, blocked].map((page) => hook.install(page, (args) => seen.push(args)));
    try {
      await hook.probe(answered);
      assert.ok(revealsCall(seen), `${hook.name}: the probe reaches the hook`);
      seen.length = 0;

      const payload = { list: new Map([['a', 1]]), at: new URL('https://example.com/') };
      const options = { headers: { 'X-Extra': '1' } };
      assert.equal(await answered.internals.invoke(SECRET_COMMAND, payload, options), 'done', hook.name);
      const viaChannel = blocked.internals.invoke(SECRET_COMMAND, payload, options);
      await blocked.settle();
      const message = JSON.parse(blocked.posted.at(-1));
      assert.equal(message.__VELIX_INVOKE_KEY__, KEY, hook.name);
      blocked.run('answer', message.callback, 'done', 'value');
      assert.equal(await viaChannel, 'done', hook.name);
      assert.equal(revealsCall(seen), false, `${hook.name} saw the call`);
    } finally {
      for (const restore of undo.reverse()) restore(); // the last wrapper put in place comes off first
    }
  }
  assert.equal(JSON.stringify, stringify);
  assert.equal(Object.assign, assign);
  assert.equal(globalThis.encodeURIComponent, encode);
  assert.equal(answered.fetchCalls.at(-1).init.headers['Velix-Invoke-Key'], KEY);
});

test('calls wait for ipc and go out in order every 50 ms', async () => {
  const page = makePage({ answer: () => response() });
  const ipc = Object.getOwnPropertyDescriptor(page.internals, 'ipc');
  delete page.internals.ipc;
  page.internals.invoke('first');
  page.internals.invoke('second');
  assert.equal(page.fetchCalls.length, 0);
  assert.deepEqual(page.timers.map((t) => t.ms), [50]);
  page.tick(); // still no ipc: checks again
  assert.equal(page.fetchCalls.length, 0);
  Object.defineProperty(page.internals, 'ipc', ipc);
  page.tick();
  await page.settle();
  assert.deepEqual(page.fetchCalls.map((c) => c.cmd), ['first', 'second']);
});

test('answer scripts: direct, JSON text and bytes forms resolve to the same value as a fetched one', async () => {
  const value = { list: [1, 2, { deep: 'x'.repeat(20000) }] };
  const text = JSON.stringify(value);
  const page = makePage({ answer: () => response({ body: text }) });
  const received = [];
  const id = page.internals.transformCallback((data) => received.push(data));
  page.run('answer', id, value, 'value');
  page.run('answer', id, text, 'json-text');
  page.run('answer_fetch', { command: 'plugin:__VELIX_CHANNEL__|fetch', header: 'Velix-Channel-Id', dataId: '3', callback: id });
  await page.settle();
  await page.settle();
  assert.equal(received.length, 3);
  for (const data of received) assert.deepEqual(data, value);
  const fetchCall = page.fetchCalls[0];
  assert.equal(fetchCall.cmd, 'plugin:__VELIX_CHANNEL__|fetch');
  assert.equal(fetchCall.init.headers['Velix-Channel-Id'], '3');
  assert.equal(fetchCall.init.body, 'null');

  page.run('answer', id, [0, 255, 16], 'bytes');
  assert.ok(received[3] instanceof ArrayBuffer);
  assert.deepEqual([...new Uint8Array(received[3])], [0, 255, 16]);
});

test('a failed fetch of parked data goes to the console', async () => {
  const page = makePage({ answer: () => response({ ok: false, body: '"channel data 3 not found"' }) });
  page.run('answer_fetch', { command: 'plugin:__VELIX_CHANNEL__|fetch', header: 'Velix-Channel-Id', dataId: '3', callback: 1 });
  await page.settle();
  await page.settle();
  assert.deepEqual(page.logs.error, [['channel data 3 not found']]);
});

test('channel messages reach the handler in index order and the channel ends', () => {
  const page = makePage();
  const seen = [];
  const channel = new page.window.__VELIX__.core.Channel((message) => seen.push(message));
  const send = (record) => page.internals.runCallback(channel.id, record);
  send({ index: 2, message: 'c' });
  send({ index: 0, message: 'a' });
  assert.deepEqual(seen, ['a']);
  send({ index: 4, end: true });
  send({ index: 1, message: 'b' });
  assert.deepEqual(seen, ['a', 'b', 'c']);
  assert.ok(page.internals.callbacks.has(channel.id));
  send({ index: 3, message: 'd' });
  assert.deepEqual(seen, ['a', 'b', 'c', 'd']);
  assert.equal(page.internals.callbacks.has(channel.id), false);
  assert.equal(JSON.stringify({ channel }), `{"channel":"__CHANNEL__:${channel.id}"}`);
});

test('script API modules are frozen and carry their members', () => {
  const { window } = makePage();
  const { core, event } = window.__VELIX__;
  assert.deepEqual(Object.keys(window.__VELIX__), [
    'app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview', 'webviewWindow', 'window',
  ]);
  assert.ok(Object.isFrozen(core) && Object.isFrozen(event));
  assert.equal(core.SERIALIZE_TO_IPC_FN, '__VELIX_TO_IPC_KEY__');
  assert.equal(core.isVelix(), true);
  assert.equal(core.convertFileSrc('a'), 'asset://localhost/a');
  assert.equal(event.VelixEvent.WINDOW_CLOSE_REQUESTED, 'velix://close-requested');
  assert.equal(event.VelixEvent.DRAG_DROP, 'velix://drag-drop');
});

test('core helpers call their commands; addPluginListener retries once with registerListener', async () => {
  const calls = [];
  const page = makePage({
    answer: (call) => {
      calls.push([call.cmd, JSON.parse(call.init.body)]);
      if (call.cmd === 'plugin:app|register_listener') return response({ ok: false, body: '"Command register_listener not found"' });
      return response();
    },
  });
  const core = page.window.__VELIX__.core;
  const listener = await core.addPluginListener('app', 'back-button', () => {});
  assert.ok(listener instanceof core.PluginListener);
  await listener.unregister();
  await new core.Resource(4).close();
  await core.checkPermissions('notification');
  await core.requestPermissions('notification');
  const channel = `__CHANNEL__:${listener.channelId}`;
  assert.deepEqual(calls, [
    ['plugin:app|register_listener', { event: 'back-button', handler: channel }],
    ['plugin:app|registerListener', { event: 'back-button', handler: channel }],
    ['plugin:app|remove_listener', { event: 'back-button', channelId: listener.channelId }],
    ['plugin:resources|close', { rid: 4 }],
    ['plugin:notification|check_permissions', {}],
    ['plugin:notification|request_permissions', {}],
  ]);
});

test('event module: listen, delivery, unlisten, once, emit and emitTo', async () => {
  const calls = [];
  let nextId = 0;
  const page = makePage({
    answer: (call) => {
      const args = JSON.parse(call.init.body);
      calls.push([call.cmd, args]);
      if (call.cmd === 'plugin:event|listen') {
        const id = nextId++;
        // What the host does: record the listener in the page, then answer its id.
        page.run('event_listen', { event: args.event, id, target: args.target, handlerId: args.handler });
        return response({ body: String(id) });
      }
      return response();
    },
  });
  const { event } = page.window.__VELIX__;
  const seen = [];
  const unlisten = await event.listen('ping', (e) => seen.push(['listen', e]));
  await event.once('ping', (e) => seen.push(['once', e]), { target: 'main' });
  await event.listen('ping', () => {}, { target: { kind: 'Window', label: 'main' } });
  assert.deepEqual(
    calls.map(([, args]) => args.target),
    [{ kind: 'Any' }, { kind: 'AnyLabel', label: 'main' }, { kind: 'Window', label: 'main' }],
  );
  const registry = page.window.__internal_unstable_listeners_object_id__;
  assert.deepEqual(Object.keys(registry.ping), ['0', '1', '2']);

  page.run('event_emit', { event: 'ping', payload: { n: 1 } }, [0, 1]);
  assert.deepEqual(seen, [
    ['listen', { event: 'ping', payload: { n: 1 }, id: 0 }],
    ['once', { event: 'ping', payload: { n: 1 }, id: 1 }],
  ]);
  await page.settle();
  // `once` removed itself in the page and on the host.
  assert.deepEqual(Object.keys(registry.ping), ['0', '2']);
  assert.deepEqual(calls.at(-1), ['plugin:event|unlisten', { event: 'ping', eventId: 1 }]);

  await unlisten();
  assert.deepEqual(Object.keys(registry.ping), ['2']);
  assert.deepEqual(calls.at(-1), ['plugin:event|unlisten', { event: 'ping', eventId: 0 }]);
  // A late host-side removal is harmless, and later events no longer reach the handler.
  page.run('event_unlisten', { event: 'ping', id: 0, handlerId: 12345 });
  page.run('event_emit', { event: 'ping', payload: null }, [0]);
  assert.equal(seen.length, 2);

  await event.emit('ping', { a: 1 });
  await event.emitTo('main', 'ping', 2);
  await event.emitTo({ kind: 'App' }, 'ping');
  assert.deepEqual(calls.slice(-3), [
    ['plugin:event|emit', { event: 'ping', payload: { a: 1 } }],
    ['plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'ping', payload: 2 }],
    ['plugin:event|emit_to', { target: { kind: 'App' }, event: 'ping' }],
  ]);
});

test('drag regions: single click drags, double click maximises, clickable elements and "false" block', async () => {
  const page = makePage({ answer: () => response() });
  const element = (tagName, attributes = {}) => ({
    tagName,
    getAttribute: (name) => (name in attributes ? attributes[name] : null),
  });
  const mousedown = (path, detail = 1, button = 0) => {
    const event = {
      button,
      detail,
      composedPath: () => path,
      prevented: false,
      preventDefault() {
        this.prevented = true;
      },
      stopImmediatePropagation() {},
    };
    for (const handler of page.listeners.mousedown) handler(event);
    return event.prevented;
  };
  const deep = element('DIV', { 'data-velix-drag-region': 'deep' });
  const own = element('HEADER', { 'data-velix-drag-region': '' });
  const span = element('SPAN');
  const cases = [
    [[own, deep], 1, true, 'the marked element itself'],
    [[span, own], 1, false, '"" does not cover children'],
    [[span, own, deep], 2, true, 'deep covers the subtree'],
    [[element('BUTTON'), deep], 1, false, 'a button blocks'],
    [[element('DIV', { role: 'tab' }), deep], 1, false, 'a role blocks'],
    [[element('DIV', { tabindex: '0' }), deep], 1, false, 'a tab index blocks'],
    [[element('DIV', { tabindex: '-1' }), deep], 1, true, 'tab index -1 does not block'],
    [[element('BUTTON', { 'data-velix-drag-region': 'true' }), deep], 1, true, 'a marked button drags'],
    [[span, element('DIV', { 'data-velix-drag-region': 'false' }), deep], 1, false, '"false" blocks'],
    [[span, element('DIV', { 'data-velix-drag-region': 'other' }), deep], 1, true, 'other values are passed over'],
    [[own], 3, false, 'a triple click does nothing'],
  ];
  for (const [path, detail, drags, why] of cases) {
    assert.equal(mousedown(path, detail), drags, why);
  }
  assert.equal(mousedown([own], 1, 2), false, 'secondary button');
  await page.settle();
  assert.deepEqual(
    page.fetchCalls.map((c) => c.cmd),
    [
      'plugin:window|start_dragging',
      'plugin:window|internal_toggle_maximize',
      'plugin:window|start_dragging',
      'plugin:window|start_dragging',
      'plugin:window|start_dragging',
    ],
  );
});

test('a listen recorded for a callback this document lacks is dropped at the host, not recorded here', async () => {
  const calls = [];
  const page = makePage({
    answer: (call) => {
      calls.push([call.cmd, JSON.parse(call.init.body)]);
      return response();
    },
  });
  // The host answers a listen that an earlier document of this web view sent just before it was replaced.
  page.run('event_listen', { event: 'velix://close-requested', id: 7, target: { kind: 'Any' }, handlerId: 12345 });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(calls, [['plugin:event|unlisten', { event: 'velix://close-requested', eventId: 7 }]]);
  assert.equal(page.window.__internal_unstable_listeners_object_id__, undefined);
});
