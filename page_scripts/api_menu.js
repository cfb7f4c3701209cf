// Module `menu` of the script API: native menus and their items as host resources, with their activations.
(function () {
  const { Channel, Resource, invoke } = window.__VELIX__.core;
  const { Position } = window.__VELIX__.dpi;
  const { transformImage } = window.__VELIX__.image;
  const isArray = Array.isArray;

  const NativeIcon = {};
  for (const name of (
    'Add Advanced Bluetooth Bookmarks Caution ColorPanel ColumnView Computer EnterFullScreen ' +
    'Everyone ExitFullScreen FlowView Folder FolderBurnable FolderSmart FollowLinkFreestanding FontPanel GoLeft ' +
    'GoRight Home IChatTheater IconView Info InvalidDataFreestanding LeftFacingTriangle ListView LockLocked ' +
    'LockUnlocked MenuMixedState MenuOnState MobileMe MultipleDocuments Network Path PreferencesGeneral QuickLook ' +
    'RefreshFreestanding Refresh Remove RevealFreestanding RightFacingTriangle Share Slideshow SmartBadge ' +
    'StatusAvailable StatusNone StatusPartiallyAvailable StatusUnavailable StopProgressFreestanding StopProgress ' +
    'TrashEmpty TrashFull User UserAccounts UserGroup UserGuest'
  ).split(' ')) {
    NativeIcon[name] = name;
  }

  class MenuItemBase extends Resource {
    #id;
    #kind;

    constructor(rid, id, kind) {
      super(rid);
      this.#id = id;
      this.#kind = kind;
    }

    get id() {
      return this.#id;
    }

    get kind() {
      return this.#kind;
    }
  }

  // Options as the host reads them: handles become [rid, kind], icons image references, nested items the same.
  // A nested item's `action` stays in the page behind a channel of its own, which the host uses for that item's
  // picks whatever its id; the top-level `action` is the creation's own channel (see create).
  function prepare(options, nested) {
    if (options instanceof MenuItemBase) return [options.rid, options.kind];
    if (!options || typeof options !== 'object') return options;
    const { action, ...sent } = options;
    if (nested && typeof action === 'function') sent.handler = new Channel((id) => action(id));
    if ('icon' in sent) sent.icon = transformImage(sent.icon);
    const about = sent.item && sent.item.About;
    if (about) sent.item = { About: { ...about, icon: transformImage(about.icon) } };
    if (isArray(sent.items)) sent.items = sent.items.map((item) => prepare(item, true));
    return sent;
  }

  // One channel per creation: the host sends the id of each activated item made by it that has no channel of
  // its own, and the top-level action answers them.
  async function create(type, kind, options) {
    const action = options && typeof options.action === 'function' ? options.action : null;
    const handler = new Channel((id) => {
      if (action) action(id);
    });
    const [rid, id] = await invoke('plugin:menu|new', { kind, options: prepare(options, false), handler });
    return new type(rid, id);
  }

  class MenuItem extends MenuItemBase {
    constructor(rid, id) {
      super(rid, id, 'MenuItem');
    }

    static async new(options) {
      return create(MenuItem, 'MenuItem', options);
    }
  }

  class CheckMenuItem extends MenuItemBase {
    constructor(rid, id) {
      super(rid, id, 'Check');
    }

    static async new(options) {
      return create(CheckMenuItem, 'Check', options);
    }
  }

  class IconMenuItem extends MenuItemBase {
    constructor(rid, id) {
      super(rid, id, 'Icon');
    }

    static async new(options) {
      return create(IconMenuItem, 'Icon', options);
    }
  }

  class PredefinedMenuItem extends MenuItemBase {
    constructor(rid, id) {
      super(rid, id, 'Predefined');
    }

    static async new(options) {
      return create(PredefinedMenuItem, 'Predefined', options);
    }
  }

  class Submenu extends MenuItemBase {
    constructor(rid, id) {
      super(rid, id, 'Submenu');
    }

    static async new(options) {
      return create(Submenu, 'Submenu', options);
    }
  }

  class Menu extends MenuItemBase {
    constructor(rid, id) {
      super(rid, id, 'Menu');
    }

    static async new(options) {
      return create(Menu, 'Menu', options);
    }

    static async default() {
      const [rid, id] = await invoke('plugin:menu|create_default');
      return new Menu(rid, id);
    }
  }

  const kinds = { __proto__: null, Submenu, Predefined: PredefinedMenuItem, Check: CheckMenuItem, Icon: IconMenuItem };

  function itemFromKind([rid, id, kind]) {
    return new (kinds[kind] || MenuItem)(rid, id);
  }

  const itemOrNull = (triple) => (triple ? itemFromKind(triple) : null);
  const menuOrNull = (pair) => (pair ? new Menu(pair[0], pair[1]) : null);
  const labelOf = (target) => (target && typeof target === 'object' ? target.label : (target ?? null));
  const references = (items) => (isArray(items) ? items : [items]).map((item) => prepare(item, true));
  const call = (item, command, args) => invoke(`plugin:menu|${command}`, { rid: item.rid, kind: item.kind, ...args });

  const members = {
    async text() {
      return call(this, 'text');
    },
    async setText(text) {
      return call(this, 'set_text', { text });
    },
    async isEnabled() {
      return call(this, 'is_enabled');
    },
    async setEnabled(enabled) {
      return call(this, 'set_enabled', { enabled });
    },
    async setAccelerator(accelerator) {
      return call(this, 'set_accelerator', { accelerator });
    },
    async isChecked() {
      return invoke('plugin:menu|is_checked', { rid: this.rid });
    },
    async setChecked(checked) {
      return invoke('plugin:menu|set_checked', { rid: this.rid, checked });
    },
    async setIcon(icon) {
      return call(this, 'set_icon', { icon: transformImage(icon) });
    },
    async append(items) {
      return call(this, 'append', { items: references(items) });
    },
    async prepend(items) {
      return call(this, 'prepend', { items: references(items) });
    },
    async insert(items, position) {
      return call(this, 'insert', { items: references(items), position });
    },
    async remove(item) {
      return call(this, 'remove', { item: [item.rid, item.kind] });
    },
    async removeAt(position) {
      return itemOrNull(await call(this, 'remove_at', { position }));
    },
    async items() {
      return (await call(this, 'items')).map(itemFromKind);
    },
    async get(id) {
      return itemOrNull(await call(this, 'get', { id }));
    },
    // The host scales a logical point and takes a physical one as it is: the point travels tagged with its kind.
    async popup(at, target) {
      const where = at == null ? null : at instanceof Position ? at : new Position(at);
      return call(this, 'popup', { at: where, window: labelOf(target) });
    },
    async setAsAppMenu() {
      return menuOrNull(await invoke('plugin:menu|set_as_app_menu', { rid: this.rid }));
    },
    async setAsWindowMenu(target) {
      return menuOrNull(await invoke('plugin:menu|set_as_window_menu', { rid: this.rid, window: labelOf(target) }));
    },
    async setAsWindowsMenuForNSApp() {
      return invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid });
    },
    async setAsHelpMenuForNSApp() {
      return invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid });
    },
  };

  const item = ['text', 'setText', 'isEnabled', 'setEnabled', 'setAccelerator'];
  const container = ['append', 'prepend', 'insert', 'remove', 'removeAt', 'items', 'get', 'popup'];
  const classMembers = [
    [MenuItem, item],
    [CheckMenuItem, [...item, 'isChecked', 'setChecked']],
    [IconMenuItem, [...item, 'setIcon']],
    [PredefinedMenuItem, ['text', 'setText']],
    [Submenu, [...item.slice(0, 4), 'setIcon', ...container, 'setAsWindowsMenuForNSApp', 'setAsHelpMenuForNSApp']],
    [Menu, [...container, 'setAsAppMenu', 'setAsWindowMenu']],
  ];
  for (const [type, names] of classMembers) {
    for (const name of names) {
      Object.defineProperty(type.prototype, name, { value: members[name], writable: true, configurable: true });
    }
  }

  window.__VELIX__.menu = Object.freeze({
    CheckMenuItem,
    IconMenuItem,
    Menu,
    MenuItem,
    NativeIcon: Object.freeze(NativeIcon),
    PredefinedMenuItem,
    Submenu,
    itemFromKind,
  });
})
