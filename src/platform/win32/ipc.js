// The page's `window.ipc` on WebView2: a frozen object whose postMessage hands its text to the engine's message
// channel. The channel's own postMessage is taken now, at document start, so a page that later replaces
// `chrome.webview` or its prototype's postMessage cannot see what the bridge sends; the bridge's message sender,
// next in the same world, posts through `__VELIX_NATIVE_POST__`.
// A text longer than `maxText` characters is longer than the host takes in bytes: it is refused here, as the host
// would refuse it (`tooLarge` on the console, from a task of its own), and never crosses. Crossing, the engine
// would copy it and the host convert it on the window's thread before refusing it.
(function (maxText, tooLarge) {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  const later = window.setTimeout.bind(window);
  Object.defineProperty(window, '__VELIX_NATIVE_POST__', {
    value: post,
    writable: false,
    enumerable: false,
    configurable: false,
  });
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage(message) {
        // The host reads messages as text; anything else goes on as it always has.
        if (maxText !== null && typeof message === 'string' && message.length > maxText) {
          // The console as the page has it then, like the host's own script.
          later(() => console.error(tooLarge));
          return;
        }
        post(message);
      },
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})
