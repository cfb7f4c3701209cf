// The platform's path separator and list delimiter, read synchronously by the path module.
(function (config) {
  Object.defineProperty(window.__VELIX_INTERNALS__.plugins, 'path', {
    value: Object.freeze({ sep: config.sep, delimiter: config.delimiter }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})
