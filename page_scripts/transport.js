// The call transport: a POST to the "ipc" scheme, falling back to the page message channel for the rest of the
// document's life once that request fails. The invoke key lives only in this closure.
(function (config) {
  const invokeKey = config.invokeKey;
  const ipcBase = config.platform === 'windows' ? 'http://ipc.localhost/' : 'ipc://localhost/';
  const internals = window.__VELIX_INTERNALS__;
  let customProtocolFailed = false;

  // JSON.stringify replacer: Maps become objects, byte containers arrays of numbers, and values that know their
  // own IPC form give it.
  function toIpcValue(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && typeof value.__VELIX_TO_IPC_KEY__ === 'function') {
      return value.__VELIX_TO_IPC_KEY__();
    }
    return value;
  }

  function encodeBody(payload) {
    if (payload instanceof ArrayBuffer) return { contentType: 'application/octet-stream', body: payload };
    if (ArrayBuffer.isView(payload)) {
      const bytes = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
      return { contentType: 'application/octet-stream', body: bytes };
    }
    if (Array.isArray(payload)) return { contentType: 'application/octet-stream', body: new Uint8Array(payload) };
    return { contentType: 'application/json', body: JSON.stringify(payload, toIpcValue) };
  }

  function sendByMessageChannel(message) {
    const options = Object.assign({}, message.options, { customProtocolIpcBlocked: customProtocolFailed });
    const text = JSON.stringify(
      {
        cmd: message.cmd,
        callback: message.callback,
        error: message.error,
        options,
        payload: message.payload,
        __VELIX_INVOKE_KEY__: invokeKey,
      },
      toIpcValue,
    );
    window.ipc.postMessage(text);
  }

  function sendByCustomProtocol(message) {
    const { contentType, body } = encodeBody(message.payload);
    const headers = Object.assign({}, message.options && message.options.headers, {
      'Content-Type': contentType,
      'Velix-Callback': String(message.callback),
      'Velix-Error': String(message.error),
      'Velix-Invoke-Key': invokeKey,
    });
    return fetch(ipcBase + encodeURIComponent(message.cmd), { method: 'POST', body, headers }).then(
      (response) => {
        const id = response.headers.get('Velix-Response') === 'ok' ? message.callback : message.error;
        const type = (response.headers.get('content-type') || '').split(',')[0];
        const read =
          type === 'application/json' ? response.json() : type === 'text/plain' ? response.text() : response.arrayBuffer();
        return read.then((data) => internals.runCallback(id, data));
      },
      (failure) => {
        console.warn('IPC custom protocol failed, Velix will now use the postMessage interface instead', failure);
        customProtocolFailed = true;
        sendByMessageChannel(message);
      },
    );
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
