// Creates the script API object `window.__VELIX__`, runs the module scripts it is given (in the order their
// dependencies need; each fills in its frozen modules), then puts the modules in name order, the order pages see.
(function (...moduleScripts) {
  const created = !window.__VELIX__;
  if (created) {
    Object.defineProperty(window, '__VELIX__', {
      value: {},
      enumerable: false,
      writable: false,
      configurable: false,
    });
  }
  const modules = window.__VELIX__;
  for (const script of moduleScripts) script();
  if (!created) return;
  for (const name of Object.keys(modules).sort()) {
    const module = modules[name];
    delete modules[name];
    modules[name] = module;
  }
})
