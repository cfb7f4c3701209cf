// Replaces the page's `Notification` with one that sends desktop notifications through the bridge.
(function (config) {
  const invoke = (cmd, args) => window.__VELIX_INTERNALS__.invoke(cmd, args);
  // The page may only read the permission; the script's own updates open the setter for one assignment.
  let settable = false;
  let current = 'default';

  // Not awaited and no rejection handler: a refused notification surfaces as the page's unhandled rejection.
  function Notification(title, options) {
    const o = options || {};
    o.title = title;
    Object.freeze(o);
    invoke('plugin:notification|notify', { options: o });
  }

  function setPermission(value) {
    settable = true;
    Notification.permission = value;
    settable = false;
  }

  // The host's "prompt" states are the page's "default".
  Notification.requestPermission = async () => {
    const value = await invoke('plugin:notification|request_permission');
    setPermission(value === 'prompt' || value === 'prompt-with-rationale' ? 'default' : value);
    return value;
  };

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: () => current,
    set: (value) => {
      if (!settable) throw new Error('Readonly property');
      current = value;
    },
  });

  window.Notification = Notification;

  // Windows always grants, yet a fresh page reads "denied" until it asks: there the check does not reach the host.
  // Elsewhere the host's answer decides, and a failed check counts as not granted.
  async function isGranted() {
    if (config.platform === 'windows') return current === 'granted';
    return (await invoke('plugin:notification|is_permission_granted')) === true;
  }
  isGranted().then(
    (granted) => setPermission(granted ? 'granted' : 'denied'),
    () => setPermission('denied'),
  );
})
