// Creates the script API object `window.__VELIX__` with its module names in their public order; the module
// scripts that follow, in the order their dependencies need, fill in the frozen modules.
(function () {
  if (!window.__VELIX__) {
    const modules = {};
    for (const name of 'app core dpi event image menu mocks path tray webview webviewWindow window'.split(' ')) {
      modules[name] = undefined;
    }
    Object.defineProperty(window, '__VELIX__', {
      value: modules,
      enumerable: false,
      writable: false,
      configurable: false,
    });
  }
})
