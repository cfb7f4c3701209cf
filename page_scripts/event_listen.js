// Records a listener the host accepted in the page's listener registry (created on the first listen). A listen
// sent by a document that a new one has since replaced names a callback this document does not have: the host
// is told to drop the record, so it can neither reach this document nor keep its window open.
(function (config) {
  const internals = window.__VELIX_INTERNALS__;
  if (!internals.callbacks.has(config.handlerId)) {
    internals.invoke('plugin:event|unlisten', { event: config.event, eventId: config.id }).catch(() => {});
    return;
  }
  if (!window.__internal_unstable_listeners_object_id__) {
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', {
      value: {},
      enumerable: false,
      writable: false,
      configurable: true,
    });
  }
  const registry = window.__internal_unstable_listeners_object_id__;
  const listeners = registry[config.event] || (registry[config.event] = {});
  listeners[config.id] = { target: config.target, handlerId: config.handlerId };
})
