// Tells the page to fetch a large answer that the host parked under a data id, and to pass it to the callback.
(function (config) {
  const internals = window.__VELIX_INTERNALS__;
  internals
    .invoke(config.command, null, { headers: { [config.header]: config.dataId } })
    .then((value) => internals.runCallback(config.callback, value))
    .catch((failure) => console.error(failure));
})
