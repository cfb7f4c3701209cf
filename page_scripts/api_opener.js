// Module `opener` of the script API: addresses and files handed to the desktop's default applications.
if (window.__VELIX__) {
  var __VELIX_PLUGIN_OPENER__ = (function () {
    const invoke = (cmd, args) => window.__VELIX_INTERNALS__.invoke(cmd, args);

    // An omitted `openWith` stays undefined, so the JSON text leaves "with" out.
    async function openUrl(url, openWith) {
      await invoke('plugin:opener|open_url', { url, with: openWith });
    }

    async function openPath(path, openWith) {
      await invoke('plugin:opener|open_path', { path, with: openWith });
    }

    async function revealItemInDir(paths) {
      return invoke('plugin:opener|reveal_item_in_dir', { paths: typeof paths === 'string' ? [paths] : paths });
    }

    return Object.freeze({ openUrl, openPath, revealItemInDir });
  })();
  Object.defineProperty(window.__VELIX__, 'opener', { value: __VELIX_PLUGIN_OPENER__ });
}
