// The page's `window.ipc`: a frozen object whose postMessage relays its text through a port (an element no page
// script can reach) to the native channel in the bridge's own script world. The page world never holds the channel.
// `window.print()` goes the same way: the engine shows no dialog for it in a view under automation.
(function (relayEvent) {
  // Taken now, at document start, so a page that later replaces them cannot redirect the relay.
  const port = document.createElement('velix-port');
  const sendToPort = port.dispatchEvent.bind(port);
  const PortMessage = CustomEvent;
  const toText = String;
  // Offered now and again when the bridge's world asks (either world's start-up may run first), until it is
  // taken; all of it before any page script could listen.
  const offer = () => window.dispatchEvent(new MouseEvent(relayEvent, { relatedTarget: port }));
  window.addEventListener(relayEvent, function answer(event) {
    if (event.detail === 'ask') offer();
    if (event.detail === 'taken') window.removeEventListener(relayEvent, answer);
  });
  offer();
  Object.defineProperty(window, 'print', {
    value: function print() {
      sendToPort(new PortMessage('print'));
    },
    writable: true,
    enumerable: true,
    configurable: true,
  });
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage(message) {
        sendToPort(new PortMessage('message', { __proto__: null, detail: toText(message) }));
      },
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})
