// The bridge's page core: pattern object, `ipc`, callback registry, file addresses, `invoke` and event delivery.
(function (config) {
  const internals = window.__VELIX_INTERNALS__;
  // Taken before any page script runs: a page's later replacement of Promise does not decide whether calls go out.
  const NativePromise = Promise;
  const define = (target, name, value) =>
    Object.defineProperty(target, name, { value, enumerable: false, writable: false, configurable: true });
  const deepFreeze = (object) => {
    for (const value of Object.values(object)) {
      if (value !== null && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  };

  define(internals, '__VELIX_PATTERN__', deepFreeze({ pattern: config.pattern }));

  // The brownfield pattern hands every message straight to the transport.
  define(internals, 'ipc', function ipc(message) {
    internals.postMessage(message);
  });

  const callbacks = new Map();

  // Ids come from the cryptographic source in batches: one draw per id was most of a call's cost in the page.
  const crypto = window.crypto;
  const ids = new Uint32Array(256);
  let nextId = ids.length;
  function uid() {
    if (nextId === ids.length) {
      crypto.getRandomValues(ids);
      nextId = 0;
    }
    return ids[nextId++];
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return config.schemeAddress[0] + protocol + config.schemeAddress[1] + path;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once = false) {
    const id = uid();
    callbacks.set(id, (data) => {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[VELIX] Couldn't find callback id ${id}. This might happen when the app is reloaded while Vesk is running an asynchronous operation.`,
      );
    }
  }

  // Hand-overs that wait for `ipc`, run in their order once it exists.
  const waiting = [];
  function whenIpcReady(handOver) {
    waiting.push(handOver);
    if (waiting.length > 1) return;
    const check = () => {
      if (!internals.ipc) {
        setTimeout(check, 50);
        return;
      }
      for (const queued of waiting.splice(0)) queued();
    };
    setTimeout(check, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new NativePromise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((failure) => {
        reject(failure);
        unregisterCallback(callback);
      }, true);
      const handOver = () => internals.ipc({ cmd, callback, error, payload, options });
      if (internals.ipc) {
        handOver();
      } else {
        whenIpcReady(handOver);
      }
    });
  }

  define(internals, 'convertFileSrc', convertFileSrc);
  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);
  define(internals, 'invoke', invoke);

  // Event delivery: each listener named in `ids` gets its own copy of the record with its id.
  define(window, '__internal_unstable_listeners_function_id__', function (eventData, ids) {
    const registry = window.__internal_unstable_listeners_object_id__;
    const listeners = registry && registry[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      const record = listeners[id];
      if (record) internals.runCallback(record.handlerId, Object.assign({}, eventData, { id }));
    }
  });
})
