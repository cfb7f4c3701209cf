// Window dragging from elements marked "data-velix-drag-region": one click drags, a double click maximises.
(function () {
  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const clickableRoles = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

  function isClickable(element) {
    if (clickableTags.has(element.tagName)) return true;
    if (element.isContentEditable) return true;
    const tabIndex = element.getAttribute('tabindex');
    if (tabIndex !== null && tabIndex !== '-1') return true;
    return clickableRoles.has(element.getAttribute('role'));
  }

  // Walks the event path from the target upwards: the first element that decides wins.
  function startsDrag(path) {
    for (let i = 0; i < path.length; i++) {
      const element = path[i];
      if (!element || typeof element.getAttribute !== 'function') continue;
      const region = element.getAttribute('data-velix-drag-region');
      if (region !== null) {
        if (region === 'deep') return true;
        if (region === 'false') return false;
        // "" and "true" cover the element itself, not its descendants; other values are passed over.
        if ((region === '' || region === 'true') && i === 0) return true;
        continue;
      }
      if (isClickable(element)) return false;
    }
    return false;
  }

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!startsDrag(event.composedPath())) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const cmd = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    // A refusal (for example by the grants) leaves the window where it is; nothing to tell the page.
    window.__VELIX_INTERNALS__.invoke(cmd).catch(() => {});
  });
})
