// Module `mocks` of the script API: page code tested without a host, every call answered by a page function.
(function () {
  const { defineProperty, getOwnPropertyDescriptor } = Object;
  const encode = encodeURIComponent;

  // Each replaced member with what it was before: the host's own, or nothing on a page without a host.
  const replaced = [];

  function replace(target, name, value) {
    if (!replaced.some(([object, member]) => object === target && member === name)) {
      replaced.push([target, name, getOwnPropertyDescriptor(target, name)]);
    }
    defineProperty(target, name, { value, enumerable: false, writable: false, configurable: true });
  }

  // A page without a host has neither internals object; the mocks make them as the host would.
  function internalsObject(name, initial) {
    if (!window[name]) defineProperty(window, name, { value: initial, configurable: true });
    return window[name];
  }
  const internals = () => internalsObject('__VELIX_INTERNALS__', { plugins: {} });

  function mockIPC(handler, options) {
    const callbacks = new Map();
    let lastCallback = 0;
    const listeners = new Map();
    let lastListener = 0;

    function transformCallback(callback, once = false) {
      const id = ++lastCallback;
      callbacks.set(id, (data) => {
        if (once) callbacks.delete(id);
        return callback && callback(data);
      });
      return id;
    }

    function unregisterCallback(id) {
      callbacks.delete(id);
    }

    function runCallback(id, data) {
      const callback = callbacks.get(id);
      if (callback) callback(data);
    }

    function unregisterListener(event, eventId) {
      const listener = listeners.get(eventId);
      if (!listener) return;
      unregisterCallback(listener.handler);
      listeners.delete(eventId);
    }

    // The event service as the host runs it, for pages that test their own listeners.
    const eventService = {
      __proto__: null,
      'plugin:event|listen'({ event, handler }) {
        listeners.set(++lastListener, { event, handler });
        return lastListener;
      },
      'plugin:event|emit'({ event, payload }) {
        for (const [id, listener] of listeners) {
          if (listener.event === event) runCallback(listener.handler, { event, payload, id });
        }
        return null;
      },
      'plugin:event|unlisten'({ eventId }) {
        listeners.delete(eventId);
        return null;
      },
    };
    const mockEvents = !!(options && options.shouldMockEvents);

    async function invoke(cmd, args = {}, invokeOptions) {
      if (mockEvents && cmd in eventService) return eventService[cmd](args);
      return handler(cmd, args, invokeOptions);
    }

    const target = internals();
    replace(target, 'invoke', invoke);
    replace(target, 'transformCallback', transformCallback);
    replace(target, 'unregisterCallback', unregisterCallback);
    replace(target, 'runCallback', runCallback);
    replace(target, 'callbacks', callbacks);
    replace(internalsObject('__VELIX_EVENT_PLUGIN_INTERNALS__', {}), 'unregisterListener', unregisterListener);
  }

  // The other labels are accepted for the calling convention; only the current window's label is observable.
  function mockWindows(current) {
    const metadata = { currentWindow: { label: current }, currentWebview: { label: current } };
    replace(internals(), 'metadata', metadata);
  }

  function mockConvertFileSrc(osName) {
    replace(internals(), 'convertFileSrc', (filePath, protocol = 'asset') => {
      const path = encode(filePath);
      return osName === 'windows' ? `http://${protocol}.localhost/${path}` : `${protocol}://localhost/${path}`;
    });
  }

  // Puts back what the mocks replaced: on a page with a host its bridge works again.
  function clearMocks() {
    for (const [target, name, original] of replaced.splice(0)) {
      delete target[name];
      if (original) defineProperty(target, name, original);
    }
  }

  window.__VELIX__.mocks = Object.freeze({ clearMocks, mockConvertFileSrc, mockIPC, mockWindows });
})
