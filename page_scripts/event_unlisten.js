// Removes a listener the host dropped: its registry entry and its callback, even if the page removed them first.
(function (config) {
  const registry = window.__internal_unstable_listeners_object_id__;
  const listeners = registry && registry[config.event];
  if (listeners) delete listeners[config.id];
  window.__VELIX_INTERNALS__.unregisterCallback(config.handlerId);
})
