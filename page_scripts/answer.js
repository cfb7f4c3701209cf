// Delivers one answer to a page callback. `form` says how `value` arrives: "value" as it is, "json-text" as JSON
// text for the page's parser (large objects parse faster that way), "bytes" as byte numbers for an ArrayBuffer.
(function (id, value, form) {
  const decoded = form === 'bytes' ? new Uint8Array(value).buffer : form === 'json-text' ? JSON.parse(value) : value;
  window.__VELIX_INTERNALS__.runCallback(id, decoded);
})
