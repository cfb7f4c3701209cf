// Sends link clicks meant for a new window (target "_blank", Ctrl or Shift) to the desktop's default handler.
window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = event.composedPath().find((n) => n instanceof Node && n.nodeName.toUpperCase() === 'A');
  if (!link || !link.href) return;
  if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
  const url = new URL(link.href);
  if (!/^(https?|mailto|tel):$/.test(url.protocol)) return;
  event.preventDefault();
  window.__VELIX_INTERNALS__.invoke('plugin:opener|open_url', { url });
});
