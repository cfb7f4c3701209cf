// The page's `window.ipc`: a frozen object whose postMessage relays its text through a port (an element no page
// script can reach) to the native channel in the bridge's own script world. The page world never holds the channel.
// `window.print()` goes the same way: the engine shows no dialog for it in a view under automation.
// A text longer than `maxText` characters is longer than the host takes in bytes: it is refused here, as the host
// would refuse it (`tooLarge` on the console, from a task of its own), and never crosses. Crossing, the engine would
// copy it and the host convert it on the window's thread, holding the window for a second or more.
(function (relayEvent, maxText, tooLarge) {
  // Taken now, at document start, so a page that later replaces them cannot redirect the relay.
  const port = document.createElement('velix-port');
  const sendToPort = port.dispatchEvent.bind(port);
  const PortMessage = CustomEvent;
  const toText = String;
  const later = window.setTimeout.bind(window);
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
        const text = toText(message);
        if (maxText !== null && text.length > maxText) {
          // The console as the page has it then, like the host's own script.
          later(() => console.error(tooLarge));
          return;
        }
        sendToPort(new PortMessage('message', { __proto__: null, detail: text }));
      },
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})
