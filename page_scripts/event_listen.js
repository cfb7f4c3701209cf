// Records a listener the host accepted in the page's listener registry (created on the first listen).
(function (config) {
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
