// Creates the script API object `window.__VELIX__`; the module scripts that follow add their frozen modules.
(function () {
  if (!window.__VELIX__) {
    Object.defineProperty(window, '__VELIX__', { value: {}, enumerable: false, writable: false, configurable: false });
  }
})
