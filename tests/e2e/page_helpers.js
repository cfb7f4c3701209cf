// Helpers the end-to-end tests install in a page through WebDriver: settled calls, warnings, event records and raw
// messages on window.ipc.
(function () {
  if (window.__e2e) return;
  const internals = window.__VELIX_INTERNALS__;
  const nativeWarn = console.warn;
  const state = { warnings: [], events: [] };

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

  window.__e2e = {
    state,
    call: (cmd, args, options) => settle(internals.invoke(cmd, args, options)),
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
  };
})();
