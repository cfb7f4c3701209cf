// The labels of the window and web view this document lives in.
(function (config) {
  Object.defineProperty(window.__VELIX_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: config.windowLabel },
      currentWebview: { label: config.webviewLabel },
    },
    enumerable: false,
    writable: false,
    configurable: true,
  });
})
