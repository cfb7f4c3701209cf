// Alt+Left and Alt+Right for the host, in the bridge's own script world of every frame: the engine takes these keys
// for scrolling and never hands them back, so the host hears here of each one that every listener of the page has
// had and none kept with preventDefault(). The first listener of all, so nothing the page does hides a key from it.
(function () {
  const handler = window.webkit && window.webkit.messageHandlers.velixHistory;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const defer = window.setTimeout.bind(window);
  window.addEventListener(
    'keydown',
    (event) => {
      if (!event.isTrusted || !event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
      const way = event.key === 'ArrowLeft' ? 'back' : event.key === 'ArrowRight' ? 'forward' : null;
      if (way === null) return;
      // Once the event's dispatch is over: by then the page's listeners have all run.
      defer(() => {
        if (!event.defaultPrevented) post(way);
      }, 0);
    },
    true,
  );
})();
