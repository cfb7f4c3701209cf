// Marks the document as a Velix page and creates the internals object that the later scripts fill in.
(function () {
  Object.defineProperty(window, 'isVelix', { value: true, enumerable: false, writable: false, configurable: false });
  if (!window.__VELIX_INTERNALS__) {
    Object.defineProperty(window, '__VELIX_INTERNALS__', {
      value: { plugins: {} },
      enumerable: false,
      writable: false,
      configurable: false,
    });
  }
})
