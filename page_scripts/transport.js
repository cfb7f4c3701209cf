// The call transport: a POST to the "ipc" scheme, falling back to the page message channel for the rest of the
// document's life once that request fails or the host says the engine lost its body. The request's invoke key lives
// only in this closure; message-channel calls leave without a key, which the message sender adds in the bridge's own
// script world.
(function (config) {
  // Taken before any page script runs: a page that later wraps these must see neither the key nor a call.
  const request = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const assign = Object.assign;
  const entries = Object.entries;
  const encodeComponent = encodeURIComponent;
  const PortMessage = CustomEvent;
  const headerNamePattern = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
  const matches = Function.prototype.call.bind(RegExp.prototype.test);
  const badValuePattern = /[\0\r\n\u0100-\uffff]/;

  const invokeKey = config.invokeKey;
  // The host's one definition of scheme addresses: prefix + scheme name + suffix.
  const ipcBase = config.schemeAddress[0] + config.ipcScheme + config.schemeAddress[1];
  const internals = window.__VELIX_INTERNALS__;
  let customProtocolFailed = false;

  // The message channel's end in this world: an element no page script can reach, offered to the message sender
  // in the bridge's world now and again when the sender asks (either world's start-up may run first), until it is
  // taken; all of it before any page script could listen.
  const port = document.createElement('velix-port');
  const sendToPort = port.dispatchEvent.bind(port);
  const initPortMessage = Function.prototype.call.bind(CustomEvent.prototype.initCustomEvent);
  // One event carries every call: a fresh one each time costs the engine an event and its wrapper in the
  // sender's world. An event still being dispatched cannot be set again, so a call sent meanwhile gets its own.
  let outgoing = null;
  let sending = false;
  const offer = () => window.dispatchEvent(new MouseEvent(config.callEvent, { relatedTarget: port }));
  window.addEventListener(config.callEvent, function answer(event) {
    if (event.detail === 'ask') offer();
    if (event.detail === 'taken') window.removeEventListener(config.callEvent, answer);
  });
  offer();
  // Answers the engine hands the sender directly: JSON text of the callback, the value's form and the value (bytes as
  // numbers). Every member read is the answer's own.
  const parse = JSON.parse;
  const ArrayOfBytes = Uint8Array;
  port.addEventListener('answer', (event) => {
    const answer = parse(event.detail);
    internals.runCallback(answer.callback, answer.form === 'bytes' ? new ArrayOfBytes(answer.value).buffer : answer.value);
  });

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
    return { contentType: 'application/json', body: jsonText(payload) };
  }

  // A value JSON has no text for (undefined, a function, a symbol, or what a value's own IPC form or toJSON makes
  // of it) is sent as the empty object a missing payload is: a JSON body is never empty, so an empty one on the host
  // is always a body the engine lost.
  function jsonText(payload) {
    const text = stringify(payload, toIpcValue);
    return text === undefined ? '{}' : text;
  }

  // The call goes to the message sender as text, without a key: the sender alone holds the channel and the key, in
  // a script world the page cannot reach, and no page listener sees the call on its way.
  function sendByMessageChannel(message) {
    const options = assign({}, message.options, { customProtocolIpcBlocked: customProtocolFailed });
    const envelope = {
      __proto__: null,
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options,
      payload: message.payload,
    };
    const text = stringify(envelope, function (key, value) {
      if (value === envelope) return value;
      const out = toIpcValue(key, value);
      // The payload as the request would carry it: without a JSON text it is the empty object, never left out.
      const textless = out === undefined || typeof out === 'function' || typeof out === 'symbol';
      if (this === envelope && key === 'payload' && textless) return {};
      return out;
    });
    // Over the limit in characters is over it in bytes too: refused here, the text never crosses to the host,
    // whose conversion of it would hold the window.
    if (text.length > config.maxMessage) {
      internals.runCallback(message.error, config.tooLarge);
      return;
    }
    if (sending) {
      sendToPort(new PortMessage('message', { __proto__: null, detail: text }));
      return;
    }
    if (outgoing === null) outgoing = new PortMessage('message');
    initPortMessage(outgoing, 'message', false, false, text);
    sending = true;
    try {
      sendToPort(outgoing);
    } finally {
      sending = false;
    }
  }

  // The caller's headers that a request can carry: a name or value fetch would refuse is dropped, as the message
  // channel's host end drops it, so a bad header never costs the document its first transport.
  function requestHeaders(extra) {
    const headers = { __proto__: null };
    if (extra === null || typeof extra !== 'object') return headers;
    for (const [name, value] of entries(extra)) {
      if (typeof value !== 'string' || !matches(headerNamePattern, name) || matches(badValuePattern, value)) continue;
      headers[name] = value;
    }
    return headers;
  }

  function sendByCustomProtocol(message) {
    const { contentType, body } = encodeBody(message.payload);
    // Over the limit in characters or bytes is over it on the host too: refused here with the host's own text. The
    // body never crosses, so the engine never copies it whole on the window's thread before the host could refuse it.
    if ((typeof body === 'string' ? body.length : body.byteLength) > config.maxMessage) {
      internals.runCallback(message.error, config.tooLarge);
      return;
    }
    const headers = assign(requestHeaders(message.options && message.options.headers), {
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
  // A request that fails, or whose body the engine lost on its way (the host ran nothing), is sent once more by the
  // message channel, which the rest of the document then uses: that engine drops such bodies again.
  async function answerFromRequest(message, url, init) {
    let response;
    try {
      response = await request(url, init);
    } catch (failure) {
      fallBack(message, failure);
      return;
    }
    const outcome = response.headers.get('Velix-Response');
    if (outcome === config.bodyLost) {
      fallBack(message, await response.text());
      return;
    }
    const id = outcome === 'ok' ? message.callback : message.error;
    const type = (response.headers.get('content-type') || '').split(',')[0];
    const read =
      type === 'application/json' ? response.json() : type === 'text/plain' ? response.text() : response.arrayBuffer();
    internals.runCallback(id, await read);
  }

  function fallBack(message, reason) {
    console.warn('IPC custom protocol failed, Velix will now use the postMessage interface instead', reason);
    customProtocolFailed = true;
    sendByMessageChannel(message);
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
