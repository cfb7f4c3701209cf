// Module `event` of the script API: listen, once, emit, emitTo and the built-in event names.
(function () {
  const { invoke, transformCallback } = window.__VELIX__.core;

  const VelixEvent = Object.freeze({
    WINDOW_RESIZED: 'velix://resize',
    WINDOW_MOVED: 'velix://move',
    WINDOW_CLOSE_REQUESTED: 'velix://close-requested',
    WINDOW_DESTROYED: 'velix://destroyed',
    WINDOW_FOCUS: 'velix://focus',
    WINDOW_BLUR: 'velix://blur',
    WINDOW_SCALE_FACTOR_CHANGED: 'velix://scale-change',
    WINDOW_THEME_CHANGED: 'velix://theme-changed',
    WINDOW_CREATED: 'velix://window-created',
    WEBVIEW_CREATED: 'velix://webview-created',
    DRAG_ENTER: 'velix://drag-enter',
    DRAG_OVER: 'velix://drag-over',
    DRAG_DROP: 'velix://drag-drop',
    DRAG_LEAVE: 'velix://drag-leave',
  });

  // A text names any window or web view with that label.
  function toTarget(target) {
    if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
    return target || { kind: 'Any' };
  }

  async function unlisten(event, eventId) {
    window.__VELIX_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
    await invoke('plugin:event|unlisten', { event, eventId });
  }

  async function listen(event, handler, options) {
    const target = toTarget(options && options.target);
    const eventId = await invoke('plugin:event|listen', { event, target, handler: transformCallback(handler) });
    return async () => unlisten(event, eventId);
  }

  async function once(event, handler, options) {
    return listen(
      event,
      (eventData) => {
        void unlisten(event, eventData.id);
        handler(eventData);
      },
      options,
    );
  }

  async function emit(event, payload) {
    await invoke('plugin:event|emit', { event, payload });
  }

  async function emitTo(target, event, payload) {
    await invoke('plugin:event|emit_to', { target: toTarget(target), event, payload });
  }

  window.__VELIX__.event = Object.freeze({ VelixEvent, emit, emitTo, listen, once });
})
