// Module `tray` of the script API: tray icons as host resources (this build's host has no tray service).
(function () {
  const { Channel, Resource, invoke } = window.__VELIX__.core;
  const { transformImage } = window.__VELIX__.image;

  const menuReference = (menu) => (menu ? [menu.rid, menu.kind] : null);

  class TrayIcon extends Resource {
    #id;

    constructor(rid, id) {
      super(rid);
      this.#id = id;
    }

    get id() {
      return this.#id;
    }

    static async new(options) {
      const { action, ...sent } = options || {};
      if ('menu' in sent) sent.menu = menuReference(sent.menu);
      if ('icon' in sent) sent.icon = transformImage(sent.icon);
      const handler = new Channel(action);
      const [rid, id] = await invoke('plugin:tray|new', { options: sent, handler });
      return new TrayIcon(rid, id);
    }

    static async getById(id) {
      const rid = await invoke('plugin:tray|get_by_id', { id });
      return rid == null ? null : new TrayIcon(rid, id);
    }

    static async removeById(id) {
      return invoke('plugin:tray|remove_by_id', { id });
    }

    async setIconWithAsTemplate(icon, asTemplate) {
      return invoke('plugin:tray|set_icon_with_as_template', { rid: this.rid, icon: transformImage(icon), asTemplate });
    }
  }

  // Member, command, argument name and the argument's form.
  const setters = [
    ['setIcon', 'set_icon', 'icon', transformImage],
    ['setMenu', 'set_menu', 'menu', menuReference],
    ['setTooltip', 'set_tooltip', 'tooltip'],
    ['setTitle', 'set_title', 'title'],
    ['setVisible', 'set_visible', 'visible'],
    ['setTempDirPath', 'set_temp_dir_path', 'path'],
    ['setIconAsTemplate', 'set_icon_as_template', 'asTemplate'],
    ['setShowMenuOnLeftClick', 'set_show_menu_on_left_click', 'onLeft'],
    ['setMenuOnLeftClick', 'set_show_menu_on_left_click', 'onLeft'],
  ];
  for (const [name, command, key, form = (value) => value] of setters) {
    Object.defineProperty(TrayIcon.prototype, name, {
      value: async function (value) {
        return invoke(`plugin:tray|${command}`, { rid: this.rid, [key]: form(value) });
      },
      writable: true,
      configurable: true,
    });
  }

  window.__VELIX__.tray = Object.freeze({ TrayIcon });
})
