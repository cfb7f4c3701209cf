// Module `app` of the script API: the running program's identity, visibility, theme and data stores.
(function () {
  const { addPluginListener, invoke } = window.__VELIX__.core;
  const { Image } = window.__VELIX__.image;

  const BundleType = Object.freeze({
    Nsis: 'nsis',
    Msi: 'msi',
    Deb: 'deb',
    Rpm: 'rpm',
    AppImage: 'appimage',
    App: 'app',
  });

  const command = (name) => async () => invoke(`plugin:app|${name}`);

  async function defaultWindowIcon() {
    const rid = await invoke('plugin:app|default_window_icon');
    return rid == null ? null : new Image(rid);
  }

  window.__VELIX__.app = Object.freeze({
    BundleType,
    defaultWindowIcon,
    fetchDataStoreIdentifiers: command('fetch_data_store_identifiers'),
    getBundleType: command('bundle_type'),
    getIdentifier: command('identifier'),
    getName: command('name'),
    getVelixVersion: command('velix_version'),
    getVersion: command('version'),
    hide: command('app_hide'),
    onBackButtonPress: async (handler) => addPluginListener('app', 'back-button', handler),
    removeDataStore: async (uuid) => invoke('plugin:app|remove_data_store', { uuid }),
    setDockVisibility: async (visible) => invoke('plugin:app|set_dock_visibility', { visible }),
    setTheme: async (theme) => invoke('plugin:app|set_app_theme', { theme }),
    show: command('app_show'),
    supportsMultipleWindows: command('supports_multiple_windows'),
  });
})
