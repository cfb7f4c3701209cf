// The call transport: a POST to the "ipc" scheme, falling back to the page message channel for the rest of the
// document's life once that request fails. The invoke key lives only in this closure.
(function (config) {
  // Taken before any page script runs: a page that later wraps these must see neither the key nor a call.
  const request = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const assign = Object.assign;
  const encodeComponent = encodeURIComponent;

  const invokeKey = config.invokeKey;
  // The host's one definition of scheme addresses: prefix + scheme name + suffix.
  const ipcBase = config.schemeAddress[0] + config.ipcScheme + config.schemeAddress[1];
  const internals = window.__VELIX_INTERNALS__;
  let customProtocolFailed = false;

  // JSON.stringify replacer: Maps become objects, byte containers arrays of numbers, and values that know their
  // own IPC form give it. Primitives leave first, so the key never reaches a page-defined `Symbol.hasInstance`.
  function toIpcValue(_key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (typeof value.__VELIX_TO_IPC_KEY__ === 'function') return value.__VELIX_TO_IPC_KEY__();
    return value;
  }

  function encodeBody(payload) {
    if (payload instanceof ArrayBuffer) return { contentType: 'application/octet-stream', body: payload };
    if (ArrayBuffer.isView(payload)) {
      const bytes = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
      return { contentType: 'application/octet-stream', body: bytes };
    }
    if (Array.isArray(payload)) return { contentType: 'application/octet-stream', body: new Uint8Array(payload) };
    return { contentType: 'application/json', body: stringify(payload, toIpcValue) };
  }

  // Objects that hold the key have no prototype: no inherited setter, getter or `toJSON` a page may have added to
  // Object.prototype ever runs on them. The envelope passes the replacer untouched, so no `instanceof` sees it.
  function sendByMessageChannel(message) {
    const options = assign({}, message.options, { customProtocolIpcBlocked: customProtocolFailed });
    const envelope = {
      __proto__: null,
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options,
      payload: message.payload,
      __VELIX_INVOKE_KEY__: invokeKey,
    };
    window.ipc.postMessage(stringify(envelope, (key, value) => (value === envelope ? value : toIpcValue(key, value))));
  }

  function sendByCustomProtocol(message) {
    const { contentType, body } = encodeBody(message.payload);
    const headers = assign({ __proto__: null }, message.options && message.options.headers, {
      __proto__: null,
      'Content-Type': contentType,
      'Velix-Callback': `${message.callback}`,
      'Velix-Error': `${message.error}`,
      'Velix-Invoke-Key': invokeKey,
    });
    const init = { __proto__: null, method: 'POST', body, headers };
    void answerFromRequest(message, ipcBase + encodeComponent(message.cmd), init);
  }

  // `await` rather than `.then`: a page's replacement of Promise.prototype.then must not steer the fallback.
  async function answerFromRequest(message, url, init) {
    let response;
    try {
      response = await request(url, init);
    } catch (failure) {
      console.warn('IPC custom protocol failed, Velix will now use the postMessage interface instead', failure);
      customProtocolFailed = true;
      sendByMessageChannel(message);
      return;
    }
    const id = response.headers.get('Velix-Response') === 'ok' ? message.callback : message.error;
    const type = (response.headers.get('content-type') || '').split(',')[0];
    const read =
      type === 'application/json' ? response.json() : type === 'text/plain' ? response.text() : response.arrayBuffer();
    internals.runCallback(id, await read);
  }

  function postMessage(message) {
    if (customProtocolFailed) {
      sendByMessageChannel(message);
    } else {
      sendByCustomProtocol(message);
    }
  }

  Object.defineProperty(internals, 'postMessage', {
    value: postMessage,
    enumerable: false,
    writable: false,
    configurable: true,
  });
})
