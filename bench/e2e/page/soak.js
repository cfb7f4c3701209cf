// Soak batches inside a hosted page (injected by bench/e2e/soak.py): thousands of bridge calls of every kind, each
// checked against its exact answer, a probe call on its own timer, and one summary per batch for the driver.
(function () {
  if (window.__soak) return;
  const internals = window.__VELIX_INTERNALS__;
  const api = window.__VELIX__;
  const invoke = internals.invoke;
  const ACL = (cmd) => `Command ${cmd} not allowed by ACL`;
  const args = (key, cmd, reason) => `invalid args \`${key}\` for command \`${cmd}\`: ${reason}`;
  const LIMIT = 64 * 1024 * 1024;
  const LIMIT_TEXT = `request body exceeds the limit of ${LIMIT} bytes`;
  const CHANNEL_COMMAND = 'plugin:__VELIX_CHANNEL__|fetch';

  // Parked answers the page fetched: the host's fetch script calls `invoke` with the channel data command.
  let channelFetches = 0;
  Object.defineProperty(internals, 'invoke', {
    value(cmd, ...rest) {
      if (cmd === CHANNEL_COMMAND) channelFetches++;
      return invoke(cmd, ...rest);
    },
    enumerable: false,
    writable: false,
    configurable: true,
  });

  // Console errors: the message channel's refusals arrive as console.error(text); one expectation at a time.
  const nativeError = console.error;
  let errorWaiter = null;
  const strayErrors = [];
  console.error = function (...parts) {
    const text = parts.map((p) => (typeof p === 'string' ? p : String((p && p.message) || p))).join(' ');
    if (errorWaiter) {
      const waiter = errorWaiter;
      errorWaiter = null;
      waiter(text);
    } else {
      strayErrors.push(text);
    }
    return nativeError.apply(this, parts);
  };

  class Hang extends Error {}
  class Mismatch extends Error {}

  function show(value) {
    if (value instanceof ArrayBuffer) return `ArrayBuffer(${value.byteLength})`;
    let text;
    try {
      text = JSON.stringify(value);
    } catch (e) {
      text = undefined;
    }
    if (text === undefined) text = String(value);
    return text.length > 240 ? `${text.slice(0, 240)}… (${text.length} chars)` : text;
  }

  function same(a, b) {
    if (a === b) return true;
    if (a instanceof ArrayBuffer || b instanceof ArrayBuffer) {
      if (!(a instanceof ArrayBuffer && b instanceof ArrayBuffer) || a.byteLength !== b.byteLength) return false;
      const x = new Uint8Array(a);
      const y = new Uint8Array(b);
      for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
      return true;
    }
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
    if (Array.isArray(a) !== Array.isArray(b)) return false;
    const ka = Object.keys(a);
    if (ka.length !== Object.keys(b).length) return false;
    for (const k of ka) if (!Object.prototype.hasOwnProperty.call(b, k) || !same(a[k], b[k])) return false;
    return true;
  }

  function limited(promise, ms, what) {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Hang(`${what}: no answer within ${ms / 1000} s`)), ms);
    });
    return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
  }

  // A settled outcome {ok, value} or {ok: false, error}; a hang throws.
  async function outcome(ctx, promise, what, ms) {
    try {
      return { ok: true, value: await limited(promise, ms || ctx.deadline, what) };
    } catch (e) {
      if (e instanceof Hang) throw e;
      return { ok: false, error: e };
    }
  }

  function judge(what, got, want) {
    if ('error' in want) {
      if (got.ok || !same(got.error, want.error))
        throw new Mismatch(`${what}: expected the refusal ${show(want.error)}, got ${got.ok ? 'the value ' + show(got.value) : 'the refusal ' + show(got.error)}`);
    } else if (!got.ok || !same(got.value, want.value)) {
      throw new Mismatch(`${what}: expected ${show(want.value)}, got ${got.ok ? show(got.value) : 'the refusal ' + show(got.error)}`);
    }
    return got.value;
  }

  // One library call through the page's own transport, checked against `want` ({value} or {error}).
  async function call(ctx, cmd, payload, want, options) {
    ctx.calls++;
    const got = await outcome(ctx, invoke(cmd, payload, options), cmd);
    return judge(`${cmd} ${show(payload)}`, got, want);
  }
  const ok = (ctx, cmd, payload, value) => call(ctx, cmd, payload, { value });
  const refused = (ctx, cmd, payload, error) => call(ctx, cmd, payload, { error });

  // ---------------------------------------------------------------------------------------------- fixed cases
  // [command, payload, {value} | {error}]; the run's own values (folders, geometry) come from the driver.
  function fixedCases(x) {
    const v = (value) => ({ value });
    const e = (error) => ({ error });
    const inner = { width: 1360, height: 860 };
    return [
      ['plugin:app|version', {}, v('0.1.0')],
      ['plugin:app|name', {}, v('NUBO')],
      ['plugin:app|velix_version', {}, v('2.11.5')],
      ['plugin:app|identifier', {}, v('in.nubo.desktop')],
      ['plugin:app|bundle_type', {}, v(null)],
      ['plugin:app|supports_multiple_windows', {}, v(true)],
      ['plugin:app|register_listener', { event: 'back-button', handler: 1 }, e('Command register_listener not found')],
      ['plugin:app|app_hide', {}, e(ACL('plugin:app|app_hide'))],
      ['plugin:path|join', { paths: ['a', '..', 'b'] }, v('b')],
      ['plugin:path|join', { paths: [] }, v('.')],
      ['plugin:path|normalize', { path: 'a//./b/../c/' }, v('a/c/')],
      ['plugin:path|dirname', { path: '/x/y.txt' }, v('/x')],
      ['plugin:path|dirname', { path: '/' }, e('path does not have a parent')],
      ['plugin:path|extname', { path: 'archive.tar.gz' }, v('gz')],
      ['plugin:path|extname', { path: '.profile' }, e('path does not have an extension')],
      ['plugin:path|basename', { path: '/d/file.txt', ext: '.txt' }, v('file')],
      ['plugin:path|basename', { path: '/d/file.txt', ext: '.md' }, v('file.txt')],
      ['plugin:path|is_absolute', { path: '/x' }, v(true)],
      ['plugin:path|is_absolute', { path: 'x' }, v(false)],
      ['plugin:path|resolve', { paths: ['a', '../b'] }, v(x.resolved)],
      ['plugin:path|resolve_directory', { directory: 14, path: 'a/b' }, v(x.appData + '/a/b')],
      ['plugin:path|resolve_directory', { directory: 7 }, e('unknown path')],
      ['plugin:path|resolve_directory', { directory: 24 }, e(args('directory', 'resolve_directory', 'invalid value: integer `24`, expected a base directory number from 1 to 23'))],
      ['plugin:window|title', {}, v('NUBO')],
      ['plugin:window|scale_factor', {}, v(1)],
      ['plugin:window|inner_size', {}, v(inner)],
      ['plugin:window|inner_size', { label: 'main' }, v(inner)],
      ['plugin:window|outer_size', {}, v(x.outerSize)],
      ['plugin:window|inner_position', {}, v(x.innerPosition)],
      ['plugin:window|outer_position', {}, v(x.outerPosition)],
      ['plugin:window|is_maximized', {}, v(false)],
      ['plugin:window|is_visible', {}, v(true)],
      ['plugin:window|is_decorated', {}, v(true)],
      ['plugin:window|is_resizable', {}, v(true)],
      ['plugin:window|is_fullscreen', {}, v(false)],
      ['plugin:window|is_minimized', {}, v(false)],
      ['plugin:window|theme', {}, v('light')],
      ['plugin:window|get_all_windows', {}, v(['main'])],
      ['plugin:window|available_monitors', {}, v(x.monitors)],
      ['plugin:window|primary_monitor', {}, v(x.monitors[0])],
      ['plugin:window|current_monitor', {}, v(x.monitors[0])],
      ['plugin:window|monitor_from_point', { x: 100, y: 100 }, v(x.monitors[0])],
      ['plugin:window|monitor_from_point', { x: 100000, y: -100000 }, v(null)],
      ['plugin:window|is_maximized', { label: 'other' }, e('window not found')],
      ['plugin:window|activity_name', {}, e('Command activity_name not found')],
      ['plugin:window|set_title', { value: 'x' }, e(ACL('plugin:window|set_title'))],
      ['plugin:webview|get_all_webviews', {}, v([{ windowLabel: 'main', label: 'main' }])],
      ['plugin:webview|webview_size', {}, v(inner)],
      ['plugin:webview|webview_position', {}, v({ x: 0, y: 0 })],
      ['plugin:webview|webview_size', { label: 'other' }, e('webview not found')],
      ['plugin:notification|is_permission_granted', {}, v(true)],
      ['plugin:notification|list_channels', {}, e('Command list_channels not found')],
      ['plugin:notification|listChannels', {}, e(ACL('plugin:notification|listChannels'))],
      ['greet', { name: 'Ada' }, e(ACL('greet'))],
      // Unknown services and commands.
      ['plugin:tray|new', { options: {}, handler: '__CHANNEL__:1' }, e('plugin tray not found')],
      ['no_such_command', {}, e(ACL('no_such_command'))],
      ['plugin:event', {}, e(ACL('plugin:event'))],
      ['plugin:no_such_plugin|run', {}, e(ACL('plugin:no_such_plugin|run'))],
      // Missing keys and wrong types.
      ['plugin:path|normalize', {}, e(args('path', 'normalize', 'command normalize missing required key path'))],
      ['plugin:path|normalize', { path: 5 }, e(args('path', 'normalize', 'invalid type: integer `5`, expected a borrowed string'))],
      ['plugin:path|join', { paths: 'a' }, e(args('paths', 'join', 'invalid type: string "a", expected a sequence'))],
      // A plain array goes as bytes on the ipc scheme, as a JSON array on the message channel.
      ['plugin:path|normalize', [1, 2, 3], e(args('path', 'normalize', x.transport === 'scheme' ? 'command normalize expected a value for key path but the IPC call used a bytes payload' : 'command normalize missing required key path'))],
      ['plugin:image|size', { rid: 'x' }, e(args('rid', 'size', 'invalid type: string "x", expected u32'))],
      ['plugin:image|size', { rid: 4000000000 }, e('The resource id 4000000000 is invalid.')],
      ['plugin:resources|close', { rid: 4000000000 }, e('The resource id 4000000000 is invalid.')],
      ['plugin:resources|close', {}, e(args('rid', 'close', 'command close missing required key rid'))],
      ['plugin:image|new', { rgba: [1, 2, 3], width: 1, height: 1 }, e('a 1 × 1 image needs 4 bytes of RGBA data, but 3 were given')],
      ['plugin:image|from_bytes', { bytes: [137, 80, 78, 71] }, e('reading an image from bytes needs image-decoding support, which this build leaves out')],
      ['plugin:event|emit', { event: 5 }, e(args('event', 'emit', 'invalid type: integer `5`, expected a string'))],
      ['plugin:event|emit', { event: 'bad name' }, e("only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name")],
      ['plugin:event|emit', {}, e(args('event', 'emit', 'command emit missing required key event'))],
      ['plugin:event|unlisten', { event: 'soak-none', eventId: 4000000000 }, v(null)],
      ['plugin:event|listen', { event: 'soak', target: { kind: 'Nope' }, handler: 1 }, e(args('target', 'listen', 'unknown variant `Nope`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`'))],
      ['plugin:window|monitor_from_point', { x: 'a', y: 1 }, e(args('x', 'monitor_from_point', 'invalid type: string "a", expected f64'))],
      ['plugin:menu|new', { kind: 'Nope', handler: '__CHANNEL__:1' }, e(args('kind', 'new', 'unknown variant `Nope`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`'))],
      ['plugin:menu|text', { rid: 4000000000, kind: 'MenuItem' }, e('The resource id 4000000000 is invalid.')],
    ];
  }

  // ------------------------------------------------------------------------------------------ compound cases
  const eventPayloads = [null, 7, 'caf\u00e9 "q" \\', { n: 1, list: [1, 2, 3] }, 'x'.repeat(8191), 'y'.repeat(8192), { big: 'z'.repeat(20000) }];

  // listen → emit (or emitTo) → the handler receives exactly the payload → unlisten; a second emit after unlisten
  // reaches nobody (checked by the next round's handler seeing only its own payload).
  async function listenerChurn(ctx, worker) {
    const name = `soak-w${worker}`;
    const payload = eventPayloads[ctx.random(eventPayloads.length)];
    const labelled = ctx.random(2) === 0;
    let received;
    const arrived = new Promise((resolve) => (received = resolve));
    const seen = [];
    ctx.calls++;
    const listening = await outcome(ctx, api.event.listen(name, (e) => {
      seen.push(e);
      received();
    }, labelled ? { target: 'main' } : undefined), 'event.listen');
    if (!listening.ok) throw new Mismatch(`event.listen ${name}: refused ${show(listening.error)}`);
    const unlisten = listening.value;
    ctx.calls++;
    const emitted = await outcome(ctx, labelled ? api.event.emitTo('main', name, payload) : api.event.emit(name, payload), 'event.emit');
    judge(`event.emit ${name}`, emitted, { value: undefined });
    await limited(arrived, ctx.deadline, `the ${name} event`);
    ctx.events++;
    ctx.calls++;
    judge(`unlisten ${name}`, await outcome(ctx, unlisten(), 'unlisten'), { value: undefined });
    if (seen.length !== 1 || seen[0].event !== name || !same(seen[0].payload, payload) || typeof seen[0].id !== 'number')
      throw new Mismatch(`event ${name}: the handler saw ${show(seen)}`);
  }

  async function imageLifecycle(ctx) {
    const side = 1 + ctx.random(8);
    const pixels = new Uint8Array(side * side * 4);
    for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 31 + side) & 255;
    ctx.calls++;
    const made = await outcome(ctx, invoke('plugin:image|new', { rgba: pixels, width: side, height: side }), 'image new');
    if (!made.ok || typeof made.value !== 'number') throw new Mismatch(`image new: ${show(made)}`);
    const rid = made.value;
    await ok(ctx, 'plugin:image|size', { rid }, { width: side, height: side });
    await ok(ctx, 'plugin:image|rgba', { rid }, pixels.buffer);
    await ok(ctx, 'plugin:resources|close', { rid }, null);
    const invalid = `The resource id ${rid} is invalid.`;
    await refused(ctx, 'plugin:image|rgba', { rid }, invalid);
    await refused(ctx, 'plugin:resources|close', { rid }, invalid);
    ctx.images++;
  }

  async function closeAll(ctx, rids) {
    for (const rid of rids) await ok(ctx, 'plugin:resources|close', { rid }, null);
  }

  async function menuLifecycle(ctx) {
    const handler = ctx.handler;
    ctx.calls++;
    const made = await outcome(ctx, invoke('plugin:menu|new', { kind: 'Menu', handler, options: {
      items: [{ id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O' }, { id: 'wrap', text: 'Wrap', checked: false },
        { id: 'more', text: 'More', items: [{ id: 'inner', text: 'Inner' }] }, { item: 'Separator' }] } }), 'menu new');
    if (!made.ok || !Array.isArray(made.value)) throw new Mismatch(`menu new: ${show(made)}`);
    const [menu] = made.value;
    const target = { rid: menu, kind: 'Menu' };
    ctx.calls++;
    const listed = await outcome(ctx, invoke('plugin:menu|items', target), 'menu items');
    if (!listed.ok || !Array.isArray(listed.value) || listed.value.length !== 4)
      throw new Mismatch(`menu items: ${show(listed)}`);
    const shape = listed.value.map((item) => [item[1], item[2]]);
    if (!same(shape.slice(0, 3), [['open', 'MenuItem'], ['wrap', 'Check'], ['more', 'Submenu']]) || shape[3][1] !== 'Predefined')
      throw new Mismatch(`menu items: ${show(listed.value)}`);
    const [open, wrap, more, separator] = listed.value.map((item) => item[0]);
    ctx.calls++;
    const inner = await outcome(ctx, invoke('plugin:menu|get', { ...target, id: 'inner' }), 'menu get');
    if (!inner.ok || !Array.isArray(inner.value) || inner.value[1] !== 'inner' || inner.value[2] !== 'MenuItem')
      throw new Mismatch(`menu get inner: ${show(inner)}`);
    await ok(ctx, 'plugin:menu|get', { ...target, id: 'not-there' }, null);
    await ok(ctx, 'plugin:menu|text', { rid: open, kind: 'MenuItem' }, 'Open');
    await ok(ctx, 'plugin:menu|set_text', { rid: open, kind: 'MenuItem', text: 'Öffnen' }, null);
    await ok(ctx, 'plugin:menu|text', { rid: open, kind: 'MenuItem' }, 'Öffnen');
    await ok(ctx, 'plugin:menu|set_checked', { rid: wrap, checked: true }, null);
    await ok(ctx, 'plugin:menu|is_checked', { rid: wrap }, true);
    await ok(ctx, 'plugin:menu|set_enabled', { rid: open, kind: 'MenuItem', enabled: false }, null);
    await ok(ctx, 'plugin:menu|is_enabled', { rid: open, kind: 'MenuItem' }, false);
    await ok(ctx, 'plugin:menu|set_accelerator', { rid: open, kind: 'MenuItem', accelerator: null }, null);
    await ok(ctx, 'plugin:menu|append', { ...target, items: [{ id: 'late', text: 'Late' }] }, null);
    ctx.calls++;
    const removed = await outcome(ctx, invoke('plugin:menu|remove_at', { ...target, position: 4 }), 'menu remove_at');
    if (!removed.ok || !Array.isArray(removed.value) || removed.value[1] !== 'late')
      throw new Mismatch(`menu remove_at: ${show(removed)}`);
    await ok(ctx, 'plugin:menu|set_as_help_menu_for_nsapp', { rid: more }, null);
    await closeAll(ctx, [menu, open, wrap, more, separator, inner.value[0], removed.value[0]]);
    await refused(ctx, 'plugin:menu|text', { rid: open, kind: 'MenuItem' }, `The resource id ${open} is invalid.`);
    ctx.menus++;
  }

  async function defaultMenuLifecycle(ctx) {
    ctx.calls++;
    const made = await outcome(ctx, invoke('plugin:menu|create_default', {}), 'create_default');
    if (!made.ok || !Array.isArray(made.value)) throw new Mismatch(`create_default: ${show(made)}`);
    const rids = [made.value[0]];
    ctx.calls++;
    const subs = await outcome(ctx, invoke('plugin:menu|items', { rid: made.value[0], kind: 'Menu' }), 'items');
    if (!subs.ok || !same(subs.value.map((s) => s[2]), ['Submenu', 'Submenu', 'Submenu', 'Submenu', 'Submenu']))
      throw new Mismatch(`create_default items: ${show(subs)}`);
    for (const sub of subs.value) {
      rids.push(sub[0]);
      ctx.calls++;
      const items = await outcome(ctx, invoke('plugin:menu|items', { rid: sub[0], kind: 'Submenu' }), 'items');
      if (!items.ok || !items.value.every((i) => i[2] === 'Predefined')) throw new Mismatch(`submenu items: ${show(items)}`);
      for (const item of items.value) rids.push(item[0]);
    }
    if (rids.length !== 21) throw new Mismatch(`create_default made ${rids.length} resources, not 21`);
    await closeAll(ctx, rids);
    ctx.menus++;
  }

  // ------------------------------------------------------------------------- raw custom-scheme requests
  // The page's own requests to the ipc scheme, with the process's key where a case needs it: bodies and headers
  // that the library never sends.
  function schemeCases(key) {
    const h = (over) => Object.assign({ 'Content-Type': 'application/json', 'Velix-Callback': '1', 'Velix-Error': '2', 'Velix-Invoke-Key': key }, over);
    const drop = (name) => {
      const headers = h({});
      delete headers[name];
      return headers;
    };
    const deep = '['.repeat(200) + ']'.repeat(200);
    return [
      // [what, command, init, {plain} | {verdict, json}]
      ['valid emit', 'plugin:event|emit', { headers: h(), body: '{"event":"soak-raw","payload":[1,2]}' }, { verdict: 'ok', json: null }],
      ['empty JSON body', 'plugin:event|emit', { headers: h(), body: '' }, { verdict: 'error', json: args('event', 'emit', 'command emit missing required key event') }],
      ['malformed JSON', 'plugin:event|emit', { headers: h(), body: '{bad' }, { plain: "parse error at line 1, column 2: syntax error while parsing object key - invalid literal; last read: '{b'; expected string literal" }],
      ['truncated JSON', 'plugin:event|emit', { headers: h(), body: '{"event":"soak","payload":1' }, { plain: 'parse error at line 1, column 28: syntax error while parsing object - unexpected end of input; expected \'}\'' }],
      ['trailing bytes', 'plugin:event|emit', { headers: h(), body: '{"event":"soak"}}' }, { plain: "parse error at line 1, column 17: syntax error while parsing value - unexpected '}'; expected end of input" }],
      ['nesting past the limit', 'plugin:event|emit', { headers: h(), body: deep }, { plain: 'recursion limit exceeded' }],
      ['number out of range', 'plugin:event|emit', { headers: h(), body: '{"event":"soak","payload":1e999}' }, { plain: "number overflow parsing '1e999'" }],
      ['bytes for a JSON command', 'plugin:event|emit', { headers: h({ 'Content-Type': 'application/octet-stream' }), body: new Uint8Array([1, 2, 3]) }, { verdict: 'error', json: args('event', 'emit', 'command emit expected a value for key event but the IPC call used a bytes payload') }],
      ['missing key header', 'plugin:event|emit', { headers: drop('Velix-Invoke-Key'), body: '{}' }, { plain: 'missing Velix-Invoke-Key header' }],
      ['missing callback header', 'plugin:event|emit', { headers: drop('Velix-Callback'), body: '{}' }, { plain: 'missing Velix-Callback header' }],
      ['missing error header', 'plugin:event|emit', { headers: drop('Velix-Error'), body: '{}' }, { plain: 'missing Velix-Error header' }],
      ['callback not a number', 'plugin:event|emit', { headers: h({ 'Velix-Callback': 'abc' }), body: '{}' }, { plain: 'Velix callback header value must be a numeric string' }],
      ['error id negative', 'plugin:event|emit', { headers: h({ 'Velix-Error': '-1' }), body: '{}' }, { plain: 'Velix error header value must be a numeric string' }],
      ['unknown content type', 'plugin:event|emit', { headers: h({ 'Content-Type': 'text/html' }), body: '{}' }, { plain: 'content type text/html is not implemented' }],
      ['unparsable content type', 'plugin:event|emit', { headers: h({ 'Content-Type': 'nonsense' }), body: '{}' }, { plain: 'unknown content type' }],
      ['GET', 'plugin:event|emit', { method: 'GET', headers: h() }, { plain: 'only POST and OPTIONS are allowed' }],
      ['unknown command', 'plugin:nope|x', { headers: h(), body: '{}' }, { verdict: 'error', json: ACL('plugin:nope|x') }],
    ];
  }

  async function rawScheme(ctx, [what, cmd, init, want]) {
    ctx.calls++;
    const request = (async () => {
      const response = await fetch(`ipc://localhost/${encodeURIComponent(cmd)}`, { method: init.method || 'POST', headers: init.headers, body: init.body });
      return { verdict: response.headers.get('Velix-Response'), type: response.headers.get('content-type'), text: await response.text() };
    })();
    const got = await outcome(ctx, request, `raw ${what}`);
    if (!got.ok) throw new Mismatch(`raw scheme request (${what}) failed: ${show(String(got.error))}`);
    const { verdict, type, text } = got.value;
    if ('plain' in want) {
      if (verdict !== null || type !== 'text/plain' || text !== want.plain)
        throw new Mismatch(`raw scheme request (${what}): expected the plain text ${show(want.plain)}, got ${show(got.value)}`);
    } else if (verdict !== want.verdict || type !== 'application/json' || text !== JSON.stringify(want.json)) {
      throw new Mismatch(`raw scheme request (${what}): expected ${want.verdict} ${show(want.json)}, got ${show(got.value)}`);
    }
  }

  // A request with a wrong key is refused by its head, before the body is read, with a plain-text answer.
  async function wrongKeyScheme(ctx) {
    ctx.calls++;
    const request = (async () => {
      const response = await fetch('ipc://localhost/plugin%3Aevent%7Cemit', { method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Velix-Callback': '1', 'Velix-Error': '2', 'Velix-Invoke-Key': 'wrong-key' },
        body: '{"event":"soak","payload":null}' });
      return { status: response.status, text: await response.text() };
    })();
    const got = await outcome(ctx, request, 'wrong-key request');
    if (!got.ok || got.value.status !== 403 || got.value.text !== 'invalid Velix-Invoke-Key header')
      throw new Mismatch(`a wrong-key request: ${show(got.ok ? got.value : String(got.error))}`);
  }

  // --------------------------------------------------------------------------------- raw message channel
  // A message on the native channel as the transport sends it before any failure (`customProtocolIpcBlocked`
  // false): large answers are parked and fetched with the channel data command.
  function postEnvelope(ctx, cmd, payload) {
    return new Promise((resolve, reject) => {
      const callback = internals.transformCallback((value) => {
        internals.unregisterCallback(error);
        resolve(value);
      }, true);
      const error = internals.transformCallback((value) => {
        internals.unregisterCallback(callback);
        reject(value);
      }, true);
      // The key first, where the message sender writes it: the host reads nothing else as a key.
      const rest = JSON.stringify({ cmd, callback, error, options: {}, payload });
      window.ipc.postMessage('{"__VELIX_INVOKE_KEY__":' + JSON.stringify(ctx.key) + ',' + rest.slice(1));
    });
  }

  async function rawMessage(ctx, cmd, payload, want, parked) {
    ctx.calls++;
    const got = await outcome(ctx, postEnvelope(ctx, cmd, payload), `message ${cmd}`);
    judge(`message ${cmd} ${show(payload)}`, got, want);
    if (parked) ctx.expectedFetches++;
  }

  // One refusal at a time: its console error is the next one the page sees.
  let errorQueue = Promise.resolve();
  function malformedMessage(ctx, text, want, ms) {
    const run = errorQueue.then(async () => {
      ctx.calls++;
      const arrived = new Promise((resolve) => (errorWaiter = resolve));
      window.ipc.postMessage(text);
      let got;
      try {
        got = await limited(arrived, ms || ctx.deadline, `the console error for ${show(text.slice(0, 60))}`);
      } finally {
        errorWaiter = null;
      }
      if (got !== want) throw new Mismatch(`message ${show(text.slice(0, 80))}: expected the console error ${show(want)}, got ${show(got)}`);
    });
    errorQueue = run.catch(() => {});
    return run;
  }

  function messageCases(key) {
    const envelope = (over) => JSON.stringify(Object.assign({ cmd: 'plugin:event|emit', callback: 1, error: 2, options: {}, payload: { event: 'soak' }, __VELIX_INVOKE_KEY__: key }, over));
    const without = (name) => {
      const object = { cmd: 'plugin:event|emit', callback: 1, error: 2, options: {}, payload: { event: 'soak' }, __VELIX_INVOKE_KEY__: key };
      delete object[name];
      return JSON.stringify(object);
    };
    return [
      ['{bad', "parse error at line 1, column 2: syntax error while parsing object key - invalid literal; last read: '{b'; expected string literal"],
      ['', 'parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected \'[\', \'{\', or a literal'],
      ['[]', 'invalid type: sequence, expected struct Message'],
      ['[' .repeat(200) + ']'.repeat(200), 'recursion limit exceeded'],
      [without('cmd'), 'missing field `cmd`'],
      [without('callback'), 'missing field `callback`'],
      [without('payload'), 'missing field `payload`'],
      [without('__VELIX_INVOKE_KEY__'), 'missing field `__VELIX_INVOKE_KEY__`'],
      [envelope({ cmd: 5 }), 'invalid type: integer `5`, expected a string'],
      [envelope({ callback: 'x' }), 'invalid type: string "x", expected u32'],
      [envelope({ error: -1 }), 'invalid value: integer `-1`, expected u32'],
      [envelope({ options: 5 }), 'invalid type: integer `5`, expected struct Options'],
      [envelope({ options: { customProtocolIpcBlocked: 'yes' } }), 'invalid type: string "yes", expected a boolean'],
    ];
  }

  // Resources whose answers sit on each side of the parking thresholds: a menu whose item list is exactly
  // `length` bytes of JSON, and images of 1,020 and 1,024 bytes.
  async function thresholdMenu(ctx, length) {
    for (let attempt = 0; attempt < 5; attempt++) {
      const [menu] = await invoke('plugin:menu|new', { kind: 'Menu', handler: ctx.handler, options: { items: [] } });
      // [[rid,"id","MenuItem"]] is 18 bytes plus the rid's digits and the id.
      const id = 'i'.repeat(length - 18 - String(menu + 1).length);
      await invoke('plugin:menu|append', { rid: menu, kind: 'Menu', items: [{ id, text: '' }] });
      const listed = await invoke('plugin:menu|items', { rid: menu, kind: 'Menu' });
      if (JSON.stringify(listed).length === length) return { menu, rids: [menu, listed[0][0]], listed };
      for (const rid of [menu, listed[0][0]]) await invoke('plugin:resources|close', { rid });
    }
    throw new Mismatch(`no menu whose items answer is ${length} bytes`);
  }

  async function thresholdImage(side) {
    const pixels = new Uint8Array(side * 4);
    for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 13) & 255;
    const rid = await invoke('plugin:image|new', { rgba: pixels, width: side, height: 1 });
    return { rid, pixels: pixels.buffer };
  }

  async function thresholdCall(ctx, index) {
    const t = ctx.thresholds;
    switch (index) {
      case 0: return rawMessage(ctx, 'plugin:menu|items', { rid: t.below.menu, kind: 'Menu' }, { value: t.below.listed }, false);
      case 1: return rawMessage(ctx, 'plugin:menu|items', { rid: t.at.menu, kind: 'Menu' }, { value: t.at.listed }, true);
      case 2: return rawMessage(ctx, 'plugin:image|rgba', { rid: t.small.rid }, { value: t.small.pixels }, false);
      case 3: return rawMessage(ctx, 'plugin:image|rgba', { rid: t.large.rid }, { value: t.large.pixels }, true);
      default: return rawMessage(ctx, 'plugin:window|inner_size', {}, { value: { width: 1360, height: 860 } }, false);
    }
  }

  // ---------------------------------------------------------------------------------------- oversized bodies
  async function oversized(ctx, transport, flavour) {
    const ms = 120000;
    if (transport === 'scheme') {
      ctx.calls++;
      const payload = flavour === 0 ? { event: 'soak-big', payload: 'x'.repeat(LIMIT) } : new Uint8Array(LIMIT + 1);
      judge('an oversized body', await outcome(ctx, invoke('plugin:event|emit', payload), 'an oversized body', ms), { error: LIMIT_TEXT });
    } else {
      const text = JSON.stringify({ cmd: 'plugin:event|emit', callback: 1, error: 2, options: {}, payload: { event: 'soak-big', payload: 'x'.repeat(LIMIT) }, __VELIX_INVOKE_KEY__: ctx.key });
      await malformedMessage(ctx, text, LIMIT_TEXT, ms);
    }
    ctx.oversized++;
  }

  // ----------------------------------------------------------------------------------------------- batches
  function prng(seed) {
    let a = seed >>> 0;
    return (n) => {
      a = (a + 0x6d2b79f5) >>> 0;
      let t = a;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
    };
  }

  // The probe: a tiny greet on its own timer, whose exact answer on the hosted page is the grant refusal.
  function startProbe(ctx, every, limit) {
    let since = null;
    let stopped = false;
    const tick = () => {
      if (since !== null) {
        if (!ctx.probeHang && performance.now() - since > limit) ctx.probeHang = `the probe call has had no answer for ${limit / 1000} s`;
        return;
      }
      const t0 = performance.now();
      since = t0;
      invoke('greet', { name: 'probe' }).then(
        (value) => {
          if (value !== ctx.probeAnswer.value) ctx.failures.push(`probe: greet answered ${show(value)}`);
        },
        (error) => {
          if (error !== ctx.probeAnswer.error) ctx.failures.push(`probe: greet refused with ${show(error)}`);
        },
      ).finally(() => {
        if (!stopped) ctx.probe.push([t0, performance.now() - t0]);
        since = null;
      });
    };
    const timer = setInterval(tick, every);
    return async () => {
      clearInterval(timer);
      const end = performance.now() + limit;
      while (since !== null && performance.now() < end) await new Promise((r) => setTimeout(r, 5));
      if (since !== null && !ctx.probeHang) ctx.probeHang = 'the last probe call was never answered';
      stopped = true;
    };
  }

  async function batch(config) {
    const random = prng(config.seed);
    const ctx = {
      calls: 0, events: 0, images: 0, menus: 0, oversized: 0, expectedFetches: 0, failures: [], hangs: [], probe: [],
      probeHang: null, key: config.key, deadline: config.deadlineMs, random, kinds: {},
      // On the hosted page the tiny greet's exact answer is the grant refusal; on the local page, the greeting.
      probeAnswer: config.local ? { value: "Hello, probe! You've been greeted from Vesk!" } : { error: ACL('greet') },
    };
    const fetchesBefore = channelFetches;
    if (!window.__soakHandler) window.__soakHandler = `__CHANNEL__:${new api.core.Channel(() => {}).id}`;
    ctx.handler = window.__soakHandler;
    const cleanup = [];
    const ops = [];
    const add = (weight, name, run) => ops.push({ weight, name, run });
    const cases = fixedCases(Object.assign({ transport: config.transport }, config.expect));
    const t0 = performance.now();
    if (config.local) {
      // The local page: greet itself, with its argument errors.
      const greeting = (name) => `Hello, ${name}! You've been greeted from Vesk!`;
      const greetCases = [
        [{ name: 'Ada' }, { value: greeting('Ada') }],
        [{ name: '\u00c5sa "x" \\' }, { value: greeting('\u00c5sa "x" \\') }],
        [{ name: '' }, { value: greeting('') }],
        [{}, { error: args('name', 'greet', 'command greet missing required key name') }],
        [{ name: 5 }, { error: args('name', 'greet', 'invalid type: integer `5`, expected a borrowed string') }],
        [[1, 2, 3], { error: args('name', 'greet', 'command greet expected a value for key name but the IPC call used a bytes payload') }],
      ];
      add(1, 'greet', (c) => {
        const [payload, want] = greetCases[c.random(greetCases.length)];
        return call(c, 'greet', payload, want);
      });
    } else {
      add(60, 'fixed', (c) => {
        const [cmd, payload, want] = cases[c.random(cases.length)];
        return call(c, cmd, payload, want);
      });
      add(6, 'listener churn', (c, w) => listenerChurn(c, w));
      add(3, 'image lifecycle', (c) => imageLifecycle(c));
      add(1, 'menu lifecycle', (c) => menuLifecycle(c));
      add(0.1, 'default menu', (c) => defaultMenuLifecycle(c));
      if (config.transport === 'scheme') {
        // Cases that carry the process's key run only when the soak was handed one: the page cannot read it.
        if (config.key) {
          const raw = schemeCases(config.key);
          add(12, 'raw scheme', (c) => rawScheme(c, raw[c.random(raw.length)]));
        }
        add(0.2, 'wrong key', (c) => wrongKeyScheme(c));
      } else {
        // Every malformed case is refused while the text is read, before any key is compared: a stand-in key
        // keeps the envelopes well-typed when the soak has none.
        const bad = messageCases(config.key || 'not-the-process-key');
        add(6, 'malformed message', (c) => {
          const [text, want] = bad[c.random(bad.length)];
          return malformedMessage(c, text, want);
        });
        if (config.key) ctx.thresholds = {
          below: await thresholdMenu(ctx, 8191),
          at: await thresholdMenu(ctx, 8192),
          small: await thresholdImage(255),
          large: await thresholdImage(256),
        };
        const t = ctx.thresholds;
        if (t) {
          cleanup.push(...t.below.rids, ...t.at.rids, t.small.rid, t.large.rid);
          add(6, 'threshold answers', (c) => thresholdCall(c, c.random(5)));
        }
      }
    }
    const total = ops.reduce((s, o) => s + o.weight, 0);
    const pick = () => {
      let r = (random(1 << 30) / (1 << 30)) * total;
      for (const op of ops) if ((r -= op.weight) < 0) return op;
      return ops[0];
    };
    const stopProbe = startProbe(ctx, config.probeEveryMs, config.probeLimitMs);
    const oversizedStart = performance.now();
    for (let i = 0; i < (config.oversized || 0); i++) {
      try {
        await oversized(ctx, config.transport, (config.oversizedRound + i) % 2);
      } catch (e) {
        (e instanceof Hang ? ctx.hangs : ctx.failures).push(e instanceof Error ? e.message : String(e));
      }
    }
    // The oversized bodies (a few seconds each, mostly the engine copying 64 MiB) are timed apart, and so are the
    // probe calls sent while one was on its way.
    const started = performance.now();
    const worker = async (w) => {
      while (ctx.calls < config.calls && ctx.failures.length + ctx.hangs.length < 50) {
        // Near the end, single calls only, so the batch makes exactly the calls it was asked for.
        const op = config.calls - ctx.calls < config.workers * 40 ? ops[0] : pick();
        ctx.kinds[op.name] = (ctx.kinds[op.name] || 0) + 1;
        try {
          await op.run(ctx, w);
        } catch (e) {
          (e instanceof Hang ? ctx.hangs : ctx.failures).push(`${op.name}: ${e instanceof Error ? e.message : String(e)}`);
        }
      }
    };
    await Promise.all(Array.from({ length: config.workers }, (_, w) => worker(w)));
    const elapsed = performance.now() - started;
    await stopProbe();
    for (const rid of cleanup) await invoke('plugin:resources|close', { rid });
    // Give parked answers time to be fetched before counting.
    const settle = performance.now() + 2000;
    while (channelFetches - fetchesBefore < ctx.expectedFetches && performance.now() < settle) await new Promise((r) => setTimeout(r, 10));
    if (channelFetches - fetchesBefore !== ctx.expectedFetches)
      ctx.failures.push(`channel data fetches: ${channelFetches - fetchesBefore}, expected ${ctx.expectedFetches}`);
    if (ctx.probeHang) ctx.hangs.push(ctx.probeHang);
    if (strayErrors.length) ctx.failures.push(`unexpected console errors: ${show(strayErrors.splice(0))}`);
    // The same wrong answer many times is one line with its count.
    const distinct = (lines) => {
      const counts = new Map();
      for (const line of lines) counts.set(line, (counts.get(line) || 0) + 1);
      return [...counts].slice(0, 20).map(([line, n]) => (n > 1 ? `${line} (×${n})` : line));
    };
    return {
      calls: ctx.calls, elapsedMs: elapsed, setupMs: oversizedStart - t0, oversizedMs: started - oversizedStart,
      oversizedProbes: ctx.probe.filter(([t]) => t < started).length, events: ctx.events, images: ctx.images, menus: ctx.menus,
      oversized: ctx.oversized, parked: ctx.expectedFetches, kinds: ctx.kinds, failures: distinct(ctx.failures),
      failureCount: ctx.failures.length + ctx.hangs.length, hangs: distinct(ctx.hangs), probe: ctx.probe.map(([, x]) => Math.round(x * 100) / 100),
    };
  }

  Object.defineProperty(window, '__soak', { value: { batch }, enumerable: false, configurable: true });
})();
