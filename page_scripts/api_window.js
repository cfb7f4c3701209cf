// Modules `webview`, `webviewWindow` and `window` of the script API: handles for windows and web views. One
// script, because the three handles share their event members and a web-view window is made of the other two.
(function () {
  const { invoke } = window.__VELIX__.core;
  const { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize, Position, Size } = window.__VELIX__.dpi;
  const events = window.__VELIX__.event;
  const { transformImage } = window.__VELIX__.image;
  const { defineProperty, getOwnPropertyDescriptor, getOwnPropertyNames } = Object;

  const metadata = () => window.__VELIX_INTERNALS__.metadata;
  const snakeCase = (name) => name.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);
  const labelOf = (handle) => (handle && typeof handle === 'object' ? handle.label : handle);
  const defineMethod = (type, name, value) =>
    defineProperty(type.prototype, name, { value, writable: true, configurable: true });

  // About a handle's own creation: these never reach the host's event service.
  const isLocal = (event) => event === 'velix://created' || event === 'velix://error';

  async function announce(handle, create) {
    try {
      await create();
    } catch (error) {
      return handle.emit('velix://error', error);
    }
    return handle.emit('velix://created');
  }

  // Listens to several events; the one function returned removes every listener that was added.
  async function listenAll(handle, entries) {
    const unlistens = [];
    const unlistenAll = async () => {
      for (const unlisten of unlistens.splice(0)) await unlisten();
    };
    try {
      for (const [event, handler] of entries) unlistens.push(await handle.listen(event, handler));
    } catch (error) {
      await unlistenAll();
      throw error;
    }
    return unlistenAll;
  }

  function dragPayload(type, payload) {
    if (type === 'leave') return { type };
    const position = new PhysicalPosition(payload.position);
    return type === 'over' ? { type, position } : { type, paths: payload.paths, position };
  }

  // What every handle has: a label, its own listeners for the local events, the event service with the handle as
  // target, and the drag-and-drop member.
  class Handle {
    #kind;
    #local = { __proto__: null };

    constructor(label, kind) {
      this.label = label;
      this.#kind = kind;
    }

    async listen(event, handler) {
      if (!isLocal(event)) return events.listen(event, handler, { target: { kind: this.#kind, label: this.label } });
      return this.#addLocal(event, handler);
    }

    async once(event, handler) {
      if (!isLocal(event)) return events.once(event, handler, { target: { kind: this.#kind, label: this.label } });
      const unlisten = this.#addLocal(event, (record) => {
        void unlisten();
        handler(record);
      });
      return unlisten;
    }

    #addLocal(event, handler) {
      const list = (this.#local[event] ||= []);
      const entry = (record) => handler(record);
      list.push(entry);
      return async () => {
        const index = list.indexOf(entry);
        if (index >= 0) list.splice(index, 1);
      };
    }

    async emit(event, payload) {
      if (!isLocal(event)) return events.emit(event, payload);
      this.#runLocal(event, payload);
    }

    async emitTo(target, event, payload) {
      if (!isLocal(event)) return events.emitTo(target, event, payload);
      this.#runLocal(event, payload);
    }

    #runLocal(event, payload) {
      for (const entry of [...(this.#local[event] || [])]) entry({ event, id: -1, payload });
    }

    async onDragDropEvent(handler) {
      return listenAll(
        this,
        ['enter', 'over', 'drop', 'leave'].map((type) => [
          `velix://drag-${type}`,
          (event) => handler({ ...event, payload: dragPayload(type, event.payload) }),
        ]),
      );
    }
  }

  const UserAttentionType = { Critical: 1, Informational: 2, 1: 'Critical', 2: 'Informational' };
  const ProgressBarStatus = {
    None: 'none',
    Normal: 'normal',
    Indeterminate: 'indeterminate',
    Paused: 'paused',
    Error: 'error',
  };
  const EffectState = { FollowsWindowActiveState: 'followsWindowActiveState', Active: 'active', Inactive: 'inactive' };
  const Effect = {};
  for (const name of (
    'AppearanceBased Light Dark MediumLight UltraDark Titlebar Selection Menu Popover Sidebar ' +
    'HeaderView Sheet WindowBackground HudWindow FullScreenUI Tooltip ContentBackground UnderWindowBackground ' +
    'UnderPageBackground Mica Blur Acrylic Tabbed TabbedDark TabbedLight'
  ).split(' ')) {
    Effect[name] = `${name[0].toLowerCase()}${name.slice(1)}`;
  }

  class CloseRequestedEvent {
    #prevented = false;

    constructor(event) {
      this.event = event.event;
      this.id = event.id;
    }

    preventDefault() {
      this.#prevented = true;
    }

    isPreventDefault() {
      return this.#prevented;
    }
  }

  const windowCall = (command, args) => invoke(`plugin:window|${command}`, args);

  class Window extends Handle {
    constructor(label, options = {}) {
      super(label, 'Window');
      if (options.skip) return;
      const create = { ...options, label, parent: labelOf(options.parent) };
      void announce(this, () => windowCall('create', { options: create }));
    }

    static getCurrent() {
      return getCurrentWindow();
    }

    static async getAll() {
      return getAllWindows();
    }

    static async getByLabel(label) {
      return (await getAllWindows()).find((handle) => handle.label === label) || null;
    }

    static async getFocusedWindow() {
      for (const handle of await getAllWindows()) {
        if (await handle.isFocused()) return handle;
      }
      return null;
    }

    async clearEffects() {
      return windowCall('set_effects', { label: this.label, value: null });
    }

    async setSizeConstraints(constraints) {
      const logical = (pixels) => (pixels == null ? null : { Logical: pixels });
      const { minWidth, minHeight, maxWidth, maxHeight } = constraints || {};
      const value = {
        minWidth: logical(minWidth),
        minHeight: logical(minHeight),
        maxWidth: logical(maxWidth),
        maxHeight: logical(maxHeight),
      };
      return windowCall('set_size_constraints', { label: this.label, value });
    }

    async setBackgroundColor(color) {
      return windowCall('set_background_color', { color });
    }

    async onResized(handler) {
      return this.listen('velix://resize', (event) => handler({ ...event, payload: new PhysicalSize(event.payload) }));
    }

    async onMoved(handler) {
      return this.listen('velix://move', (event) =>
        handler({ ...event, payload: new PhysicalPosition(event.payload) }),
      );
    }

    async onFocusChanged(handler) {
      return listenAll(this, [
        ['velix://focus', (event) => handler({ ...event, payload: true })],
        ['velix://blur', (event) => handler({ ...event, payload: false })],
      ]);
    }

    async onScaleChanged(handler) {
      return this.listen('velix://scale-change', handler);
    }

    async onThemeChanged(handler) {
      return this.listen('velix://theme-changed', handler);
    }

    // The host leaves the close to this page once it listens; the window goes unless the handler kept it.
    async onCloseRequested(handler) {
      return this.listen('velix://close-requested', async (event) => {
        const request = new CloseRequestedEvent(event);
        try {
          await handler(request);
        } finally {
          if (!request.isPreventDefault()) await this.destroy();
        }
      });
    }
  }

  // Members that send only the label; some answers become physical values.
  const physical = {
    innerPosition: PhysicalPosition,
    outerPosition: PhysicalPosition,
    innerSize: PhysicalSize,
    outerSize: PhysicalSize,
  };
  for (const name of (
    'scaleFactor innerPosition outerPosition innerSize outerSize isFullscreen isMinimized ' +
    'isMaximized isFocused isDecorated isResizable isMaximizable isMinimizable isClosable isVisible isEnabled title ' +
    'theme isAlwaysOnTop activityName sceneIdentifier center maximize unmaximize toggleMaximize minimize ' +
    'unminimize show hide close destroy setFocus startDragging'
  ).split(' ')) {
    const command = snakeCase(name);
    const Type = physical[name];
    defineMethod(Window, name, async function () {
      const answer = await windowCall(command, { label: this.label });
      return Type ? new Type(answer) : answer;
    });
  }

  const size = (value) => (value == null ? null : value instanceof Size ? value : new Size(value));
  const position = (value) => (value == null ? null : value instanceof Position ? value : new Position(value));
  const attention = (type) => (type === 1 || type === 2 ? { type: UserAttentionType[type] } : null);
  // Setters that send the label and `value`, in the form the host reads.
  const setterForms = {
    setSize: size,
    setMinSize: size,
    setMaxSize: size,
    setPosition: position,
    setCursorPosition: position,
    setIcon: transformImage,
    setOverlayIcon: transformImage,
    requestUserAttention: attention,
  };
  for (const name of (
    'setResizable setEnabled setMaximizable setMinimizable setClosable setTitle setDecorations ' +
    'setShadow setEffects setAlwaysOnTop setAlwaysOnBottom setContentProtected setSize setMinSize setMaxSize ' +
    'setPosition setCursorPosition setFullscreen setSimpleFullscreen setFocusable setIcon setSkipTaskbar ' +
    'setCursorGrab setCursorVisible setCursorIcon setIgnoreCursorEvents startResizeDragging setBadgeCount ' +
    'setBadgeLabel setOverlayIcon setProgressBar setVisibleOnAllWorkspaces setTitleBarStyle setTheme ' +
    'requestUserAttention'
  ).split(' ')) {
    const command = snakeCase(name);
    const form = setterForms[name] || ((value) => value);
    defineMethod(Window, name, async function (value) {
      return windowCall(command, { label: this.label, value: form(value) });
    });
  }

  function getCurrentWindow() {
    return new Window(metadata().currentWindow.label, { skip: true });
  }

  async function getAllWindows() {
    return (await windowCall('get_all_windows')).map((label) => new Window(label, { skip: true }));
  }

  function monitor(record) {
    if (!record) return null;
    const { name, scaleFactor, position: at, size: extent, workArea } = record;
    return {
      name,
      scaleFactor,
      position: new PhysicalPosition(at),
      size: new PhysicalSize(extent),
      workArea: { position: new PhysicalPosition(workArea.position), size: new PhysicalSize(workArea.size) },
    };
  }

  window.__VELIX__.window = Object.freeze({
    CloseRequestedEvent,
    Effect: Object.freeze(Effect),
    EffectState: Object.freeze(EffectState),
    LogicalPosition,
    LogicalSize,
    PhysicalPosition,
    PhysicalSize,
    ProgressBarStatus: Object.freeze(ProgressBarStatus),
    UserAttentionType: Object.freeze(UserAttentionType),
    Window,
    availableMonitors: async () => (await windowCall('available_monitors')).map(monitor),
    currentMonitor: async () => monitor(await windowCall('current_monitor')),
    cursorPosition: async () => new PhysicalPosition(await windowCall('cursor_position')),
    getAllWindows,
    getCurrentWindow,
    monitorFromPoint: async (x, y) => monitor(await windowCall('monitor_from_point', { x, y })),
    primaryMonitor: async () => monitor(await windowCall('primary_monitor')),
  });

  const webviewCall = (command, args) => invoke(`plugin:webview|${command}`, args);

  class Webview extends Handle {
    constructor(window, label, options = {}) {
      super(label, 'Webview');
      this.window = window;
      if (options.skip) return;
      void announce(this, () =>
        webviewCall('create_webview', { windowLabel: window.label, options: { ...options, label } }),
      );
    }

    async clearAllBrowsingData() {
      return webviewCall('clear_all_browsing_data');
    }

    async setBackgroundColor(color) {
      return webviewCall('set_webview_background_color', { color });
    }

    async reparent(window) {
      return webviewCall('reparent', { label: this.label, window: labelOf(window) });
    }
  }

  // Member, command and the form of the answer or of `value`.
  for (const [name, command, form] of [
    ['position', 'webview_position', (answer) => new PhysicalPosition(answer)],
    ['size', 'webview_size', (answer) => new PhysicalSize(answer)],
    ['close', 'webview_close'],
    ['hide', 'webview_hide'],
    ['show', 'webview_show'],
    ['setFocus', 'set_webview_focus'],
  ]) {
    defineMethod(Webview, name, async function () {
      const answer = await webviewCall(command, { label: this.label });
      return form ? form(answer) : answer;
    });
  }
  for (const [name, command, form = (value) => value] of [
    ['setSize', 'set_webview_size', size],
    ['setPosition', 'set_webview_position', position],
    ['setAutoResize', 'set_webview_auto_resize'],
    ['setZoom', 'set_webview_zoom'],
  ]) {
    defineMethod(Webview, name, async function (value) {
      return webviewCall(command, { label: this.label, value: form(value) });
    });
  }

  function getCurrentWebview() {
    return new Webview(getCurrentWindow(), metadata().currentWebview.label, { skip: true });
  }

  async function getAllWebviews() {
    return (await webviewCall('get_all_webviews')).map(
      ({ windowLabel, label }) => new Webview(new Window(windowLabel, { skip: true }), label, { skip: true }),
    );
  }

  window.__VELIX__.webview = Object.freeze({ Webview, getAllWebviews, getCurrentWebview });

  class WebviewWindow extends Handle {
    constructor(label, options = {}) {
      super(label, 'WebviewWindow');
      if (options.skip) return;
      const create = { ...options, label, parent: labelOf(options.parent) };
      void announce(this, () => webviewCall('create_webview_window', { options: create }));
    }

    async setBackgroundColor(color) {
      await Window.prototype.setBackgroundColor.call(this, color);
      return Webview.prototype.setBackgroundColor.call(this, color);
    }
  }

  // Every member of a window, then of a web view, that the web-view window does not have itself.
  for (const type of [Window, Webview]) {
    for (const name of getOwnPropertyNames(type.prototype)) {
      if (!(name in WebviewWindow.prototype)) {
        defineProperty(WebviewWindow.prototype, name, getOwnPropertyDescriptor(type.prototype, name));
      }
    }
  }

  window.__VELIX__.webviewWindow = Object.freeze({
    WebviewWindow,
    getAllWebviewWindows: async () =>
      (await windowCall('get_all_windows')).map((label) => new WebviewWindow(label, { skip: true })),
    getCurrentWebviewWindow: () => new WebviewWindow(metadata().currentWebview.label, { skip: true }),
  });
})
