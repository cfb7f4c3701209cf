// Module `path` of the script API: well-known folders, path arithmetic on the host, and the platform's separators.
(function () {
  const { invoke } = window.__VELIX__.core;

  // Numbered from 1 in this order; each also names its folder function (Audio → audioDir).
  const names = (
    'Audio Cache Config Data LocalData Document Download Picture Public Video Resource Temp AppConfig ' +
    'AppData AppLocalData AppCache AppLog Desktop Executable Font Home Runtime Template'
  ).split(' ');

  // As a numeric enumeration, also from each number back to its name.
  const BaseDirectory = {};
  const module = { BaseDirectory };
  names.forEach((name, index) => {
    const directory = index + 1;
    BaseDirectory[name] = directory;
    BaseDirectory[directory] = name;
    module[`${name[0].toLowerCase()}${name.slice(1)}Dir`] = async () =>
      invoke('plugin:path|resolve_directory', { directory });
  });
  Object.freeze(BaseDirectory);

  const withPath = (name) => async (path) => invoke(`plugin:path|${name}`, { path });
  const withPaths =
    (name) =>
    async (...paths) =>
      invoke(`plugin:path|${name}`, { paths });
  const values = () => window.__VELIX_INTERNALS__.plugins.path;

  window.__VELIX__.path = Object.freeze(
    Object.assign(module, {
      basename: async (path, ext) => invoke('plugin:path|basename', { path, ext }),
      delimiter: () => values().delimiter,
      dirname: withPath('dirname'),
      extname: withPath('extname'),
      isAbsolute: withPath('is_absolute'),
      join: withPaths('join'),
      normalize: withPath('normalize'),
      resolve: withPaths('resolve'),
      resolveResource: async (path) =>
        invoke('plugin:path|resolve_directory', { directory: BaseDirectory.Resource, path }),
      sep: () => values().sep,
    }),
  );
})
