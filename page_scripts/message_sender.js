// The message channel's sender. It runs in the bridge's own script world, which page scripts and child frames never
// reach: it alone holds the native channel and the invoke key, adds the key to each call the page's transport
// hands over through its port, and passes the message on. Where the engine answers a message directly, the
// answer (JSON text) goes back through the same port. Every built-in used here is this world's own.
(function (config) {
  const post = window.__VELIX_NATIVE_POST__;
  const invokeKey = config.invokeKey;
  // The transport offers its port at document start; this world takes the first offer and asks for one in case
  // that script ran first. Later offers are a page's own.
  window.addEventListener(config.callEvent, function take(offer) {
    const port = offer.relatedTarget;
    if (!port) return;
    window.removeEventListener(config.callEvent, take);
    window.dispatchEvent(new CustomEvent(config.callEvent, { detail: 'taken' }));
    port.addEventListener('message', (event) => {
      const text = event.detail;
      if (typeof text !== 'string') return;
      let message;
      try {
        message = JSON.parse(text);
      } catch {
        return;
      }
      if (message === null || typeof message !== 'object' || Array.isArray(message)) return;
      message.__VELIX_INVOKE_KEY__ = invokeKey;
      const reply = post(JSON.stringify(message));
      if (reply instanceof Promise) {
        reply.then(
          (answer) => {
            if (typeof answer === 'string') port.dispatchEvent(new CustomEvent('answer', { detail: answer }));
          },
          () => {},
        );
      }
    });
  });
  window.dispatchEvent(new CustomEvent(config.callEvent, { detail: 'ask' }));
})
