// Helpers the end-to-end tests install in a page through WebDriver: settled calls, a fetch wrapper of the kind
// analytics libraries install (it must never see a bridge request), event records, and a search of the page's
// reachable values for a given text.
(function () {
  if (window.__e2e) return;
  const internals = window.__VELIX_INTERNALS__;
  const nativeFetch = window.fetch;
  const nativeWarn = console.warn;
  const state = { ipcFetches: 0, refusedFetches: 0, keyHeaders: [], warnings: [], events: [] };

  const describe = (e) => (typeof e === 'string' ? e : String((e && e.message) || e));
  const settle = (promise) =>
    promise.then(
      (value) => ({ ok: true, value: value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value }),
      (error) => ({ ok: false, error: describe(error) }),
    );

  console.warn = function (...args) {
    state.warnings.push(args.map(describe).join(' '));
    return nativeWarn.apply(this, args);
  };

  // Own property names of an object, enumerable or not; a getter that throws is skipped.
  function entries(object) {
    const out = [];
    let names = [];
    try {
      names = Object.getOwnPropertyNames(object);
    } catch (e) {
      return out;
    }
    for (const name of names) {
      try {
        out.push([name, object[name]]);
      } catch (e) {
        // not readable here
      }
    }
    if (object instanceof Map) for (const [k, v] of object) out.push([`<map ${String(k)}>`, v]);
    return out;
  }

  // Where `needle` can be read from the page: string values and function sources, walking the shell's own
  // globals deeply and every other global one level.
  function findText(needle, extraRoots) {
    const found = [];
    const seen = new Set();
    const shellGlobal = /velix|ipc|__internal/i;
    function visit(value, path, depth) {
      if (typeof value === 'string') {
        if (value.includes(needle)) found.push(path);
        return;
      }
      if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return;
      if (seen.has(value)) return;
      seen.add(value);
      if (typeof value === 'function') {
        let source = '';
        try {
          source = Function.prototype.toString.call(value);
        } catch (e) {
          source = '';
        }
        if (source.includes(needle)) found.push(path + ' (source)');
      }
      if (depth <= 0) return;
      for (const [name, child] of entries(value)) visit(child, `${path}.${name}`, depth - 1);
      let proto = null;
      try {
        proto = Object.getPrototypeOf(value);
      } catch (e) {
        proto = null;
      }
      if (proto && proto !== Object.prototype && proto !== Function.prototype) visit(proto, `${path}.<proto>`, depth - 1);
    }
    for (const [name, value] of entries(window)) {
      if (value === window || name === '__e2e') continue;
      visit(value, `window.${name}`, shellGlobal.test(name) ? 8 : 1);
    }
    for (const [name, value] of Object.entries(extraRoots || {})) visit(value, name, 8);
    if (document.documentElement.outerHTML.includes(needle)) found.push('document');
    return found;
  }

  window.__e2e = {
    state,
    call: (cmd, args, options) => settle(internals.invoke(cmd, args, options)),
    // Wraps fetch as a page's analytics would: counts the requests to the ipc scheme it sees and keeps their key
    // header. The bridge took fetch before any page script ran, so this sees none of its requests.
    spyFetch() {
      window.fetch = function (input, init) {
        const url = String((input && input.url) || input);
        if (url.startsWith('ipc:')) {
          state.ipcFetches++;
          const headers = (init && init.headers) || {};
          if (headers['Velix-Invoke-Key'] !== undefined) state.keyHeaders.push(headers['Velix-Invoke-Key']);
        }
        return nativeFetch.apply(this, arguments);
      };
    },
    // Counts the page's fetches of parked answers: the host's answer script calls `invoke` with the channel data
    // command (the member is replaceable by design, unlike the transport's own captures).
    spyChannelFetches() {
      const invoke = internals.invoke;
      Object.defineProperty(internals, 'invoke', {
        value(cmd, ...rest) {
          if (cmd === 'plugin:__VELIX_CHANNEL__|fetch') state.channelFetches = (state.channelFetches || 0) + 1;
          return invoke(cmd, ...rest);
        },
        enumerable: false,
        writable: false,
        configurable: true,
      });
    },
    // Sends one message on the native channel with a key of our choosing; its answer lands in `settled`.
    postRaw(cmd, payload, key, options) {
      const record = { settled: false };
      const callback = internals.transformCallback((value) => Object.assign(record, { settled: true, ok: true, value }), true);
      const error = internals.transformCallback((value) => Object.assign(record, { settled: true, ok: false, value }), true);
      window.ipc.postMessage(
        JSON.stringify({ cmd, callback, error, options: options || {}, payload, __VELIX_INVOKE_KEY__: key }),
      );
      return record;
    },
    findText,
  };
})();
