// The event service's start-up script: the page-side removal of a listener.
(function () {
  function unregisterListener(event, eventId) {
    const registry = window.__internal_unstable_listeners_object_id__;
    const listeners = registry && registry[event];
    const record = listeners && listeners[eventId];
    if (!record) return;
    window.__VELIX_INTERNALS__.unregisterCallback(record.handlerId);
    delete listeners[eventId];
  }
  const internals = {};
  Object.defineProperty(internals, 'unregisterListener', {
    value: unregisterListener,
    enumerable: false,
    writable: false,
    configurable: true,
  });
  Object.defineProperty(window, '__VELIX_EVENT_PLUGIN_INTERNALS__', {
    value: internals,
    enumerable: false,
    writable: false,
    configurable: false,
  });
})
