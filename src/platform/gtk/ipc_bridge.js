// The native message channel, in the bridge's own script world (the only world where the engine registers it):
// `__VELIX_NATIVE_POST__` for the bridge's scripts of this world (its messages may be answered directly), and the
// relay of `window.ipc.postMessage` (answered by script, as the page expects).
// Each message goes out as [this document's origin, text]: the host judges a call by the document that sent it, and
// only the document knows its origin (the engine gives the host the window's address, which is the failed load's
// for the engine's error page). Read in this world, the page cannot change it.
(function (relayEvent) {
  const handlers = window.webkit.messageHandlers;
  const origin = String(window.origin);
  const postNative = handlers.ipc.postMessage.bind(handlers.ipc);
  const relayNative = handlers.ipc_relay.postMessage.bind(handlers.ipc_relay);
  const post = (text) => postNative([origin, text]);
  const relay = (text) => relayNative([origin, text]);
  Object.defineProperty(window, '__VELIX_NATIVE_POST__', {
    value: post,
    writable: false,
    enumerable: false,
    configurable: false,
  });
  // The page world's `window.ipc` offers its port at document start; this world takes the first offer and asks for
  // one in case that script ran first. Later offers are a page's own.
  window.addEventListener(relayEvent, function take(offer) {
    const port = offer.relatedTarget;
    if (!port) return;
    window.removeEventListener(relayEvent, take);
    port.addEventListener('message', (event) => {
      if (typeof event.detail === 'string') relay(event.detail);
    });
    // The host's print handler, when the web view has one.
    port.addEventListener('print', () => {
      if (handlers.velixPrint) handlers.velixPrint.postMessage(null);
    });
    window.dispatchEvent(new CustomEvent(relayEvent, { detail: 'taken' }));
  });
  window.dispatchEvent(new CustomEvent(relayEvent, { detail: 'ask' }));
})
