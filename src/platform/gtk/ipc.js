// The page's native message channel: a frozen `window.ipc` whose postMessage hands text to the host.
(() => {
  // Taken now, at document start, so a page that later shadows `window.webkit` cannot redirect the channel.
  const channel = window.webkit.messageHandlers.ipc;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage(message) {
        channel.postMessage(message);
      },
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
