// The script library `window.__VELIX__`: every member's bridge call, driven through the library's own mocks, then
// what a table cannot show: handles made from answers, local events, listeners removed again, the close-request
// rule, value types, frozen modules, the mocks themselves and a page that replaces built-ins after load.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { makePage, response, unhandledRejections } from './shim.mjs';
import { librarySource } from '../../page_scripts/library.mjs';

// Placeholders in expected arguments: any callback id, and any channel.
const ID = Symbol('callback id');
const CHANNEL = '__CHANNEL__';

// The arguments as the host receives them: the transport's JSON conversion, channels without their number.
function wire(value) {
  const text = JSON.stringify(value, (_key, item) => {
    if (item instanceof Uint8Array) return Array.from(item);
    if (item instanceof ArrayBuffer) return Array.from(new Uint8Array(item));
    return item;
  });
  return text === undefined
    ? undefined
    : JSON.parse(text, (_key, item) => (/^__CHANNEL__:\d+$/.test(item) ? CHANNEL : item));
}

function assertShape(actual, expected, where) {
  if (expected === ID) {
    assert.ok(Number.isInteger(actual), `${where}: a callback id, not ${actual}`);
  } else if (expected !== null && typeof expected === 'object') {
    assert.equal(typeof actual, 'object', where);
    assert.equal(Array.isArray(actual), Array.isArray(expected), where);
    assert.deepEqual(Object.keys(actual ?? {}).sort(), Object.keys(expected).sort(), where);
    for (const key of Object.keys(expected)) assertShape(actual[key], expected[key], `${where}.${key}`);
  } else {
    assert.equal(actual, expected, where);
  }
}

const noop = () => {};
// Taken now: one test replaces the page's Promise while the rows run.
const NativePromise = Promise;
const settle = () => new NativePromise((resolve) => setImmediate(resolve));
const monitorRecord = {
  name: 'DP-1',
  scaleFactor: 1.5,
  position: { x: 0, y: 0 },
  size: { width: 2560, height: 1440 },
  workArea: { position: { x: 0, y: 30 }, size: { width: 2560, height: 1410 } },
};

// What the mocked host answers, by identifier (a function gets the arguments); anything else answers null.
const answers = {
  'plugin:app|default_window_icon': 4,
  'plugin:app|version': '0.1.0',
  'plugin:event|listen': 1,
  'plugin:image|new': 5,
  'plugin:image|from_bytes': 6,
  'plugin:image|from_path': 7,
  'plugin:image|rgba': [1, 2, 3, 4],
  'plugin:image|size': { width: 1, height: 1 },
  'plugin:menu|new': (args) => [11, args.options?.id ?? 'host-11'],
  'plugin:menu|create_default': [12, 'default'],
  'plugin:menu|items': [
    [1, 'a', 'Submenu'],
    [2, 'b', 'Check'],
    [3, 'c', 'Icon'],
    [4, 'd', 'Predefined'],
    [5, 'e', 'MenuItem'],
    [6, 'f', 'constructor'],
  ],
  'plugin:menu|get': (args) => (args.id === 'missing' ? null : [1, args.id, 'Check']),
  'plugin:menu|remove_at': [2, 'b', 'Icon'],
  'plugin:menu|set_as_app_menu': [8, 'previous'],
  'plugin:tray|new': [21, 'tray-1'],
  'plugin:tray|get_by_id': (args) => (args.id === 'missing' ? null : 22),
  'plugin:window|get_all_windows': ['main', 'other'],
  'plugin:window|is_focused': (args) => args.label === 'other',
  'plugin:window|inner_position': { x: 1, y: 2 },
  'plugin:window|outer_position': { x: 3, y: 4 },
  'plugin:window|inner_size': { width: 5, height: 6 },
  'plugin:window|outer_size': { width: 7, height: 8 },
  'plugin:window|current_monitor': monitorRecord,
  'plugin:window|primary_monitor': null,
  'plugin:window|available_monitors': [monitorRecord],
  'plugin:window|monitor_from_point': null,
  'plugin:window|cursor_position': { x: 9, y: 10 },
  'plugin:webview|get_all_webviews': [{ windowLabel: 'main', label: 'main' }],
  'plugin:webview|webview_position': { x: 11, y: 12 },
  'plugin:webview|webview_size': { width: 13, height: 14 },
};

/// A page with the host's scripts and the library, its calls answered by `answers` through `mocks.mockIPC`.
/// `calls` lists [identifier, arguments] as the handler received them.
function mockedPage({ platform, shouldMockEvents = false, answer = answers } = {}) {
  const page = makePage({ platform });
  const calls = [];
  page.v = page.window.__VELIX__;
  page.calls = calls;
  page.v.mocks.mockIPC(
    (cmd, args) => {
      calls.push([cmd, args]);
      const value = answer[cmd];
      return typeof value === 'function' ? value(args) : (value ?? null);
    },
    { shouldMockEvents },
  );
  return page;
}

// Handles the rows call members on; none of them makes a call.
function handles(v) {
  const current = v.window.getCurrentWindow();
  return {
    current,
    webview: v.webview.getCurrentWebview(),
    webviewWindow: v.webviewWindow.getCurrentWebviewWindow(),
    image: new v.image.Image(7),
    item: new v.menu.MenuItem(3, 'item'),
    check: new v.menu.CheckMenuItem(4, 'check'),
    icon: new v.menu.IconMenuItem(5, 'icon'),
    predefined: new v.menu.PredefinedMenuItem(6, 'predefined'),
    submenu: new v.menu.Submenu(8, 'submenu'),
    menu: new v.menu.Menu(9, 'menu'),
    tray: new v.tray.TrayIcon(21, 'tray-1'),
  };
}

const main = { label: 'main' };
const target = (kind) => ({ kind, label: 'main' });
const listenCall = (event, kind) => ['plugin:event|listen', { event, target: target(kind), handler: ID }];
const dragListens = (kind) =>
  ['enter', 'over', 'drop', 'leave'].map((type) => listenCall(`velix://drag-${type}`, kind));

// [member, how the row calls it (v, handles), ...the calls it makes as [identifier, arguments]]. Members that make
// no call have no calls listed.
const rows = [
  ['app.getVersion', (v) => v.app.getVersion(), ['plugin:app|version', {}]],
  ['app.getName', (v) => v.app.getName(), ['plugin:app|name', {}]],
  ['app.getVelixVersion', (v) => v.app.getVelixVersion(), ['plugin:app|velix_version', {}]],
  ['app.getIdentifier', (v) => v.app.getIdentifier(), ['plugin:app|identifier', {}]],
  ['app.getBundleType', (v) => v.app.getBundleType(), ['plugin:app|bundle_type', {}]],
  ['app.show', (v) => v.app.show(), ['plugin:app|app_show', {}]],
  ['app.hide', (v) => v.app.hide(), ['plugin:app|app_hide', {}]],
  ['app.defaultWindowIcon', (v) => v.app.defaultWindowIcon(), ['plugin:app|default_window_icon', {}]],
  [
    'app.fetchDataStoreIdentifiers',
    (v) => v.app.fetchDataStoreIdentifiers(),
    ['plugin:app|fetch_data_store_identifiers', {}],
  ],
  ['app.removeDataStore', (v) => v.app.removeDataStore([1, 2]), ['plugin:app|remove_data_store', { uuid: [1, 2] }]],
  [
    'app.setDockVisibility',
    (v) => v.app.setDockVisibility(false),
    ['plugin:app|set_dock_visibility', { visible: false }],
  ],
  ['app.setTheme', (v) => v.app.setTheme('dark'), ['plugin:app|set_app_theme', { theme: 'dark' }]],
  ['app.supportsMultipleWindows', (v) => v.app.supportsMultipleWindows(), ['plugin:app|supports_multiple_windows', {}]],
  [
    'app.onBackButtonPress',
    (v) => v.app.onBackButtonPress(noop),
    ['plugin:app|register_listener', { event: 'back-button', handler: CHANNEL }],
  ],

  ['core.invoke', (v) => v.core.invoke('greet', { name: 'Ada' }), ['greet', { name: 'Ada' }]],
  ['core.invoke without arguments', (v) => v.core.invoke('greet'), ['greet', {}]],
  [
    'core.addPluginListener',
    (v) => v.core.addPluginListener('app', 'back-button', noop),
    ['plugin:app|register_listener', { event: 'back-button', handler: CHANNEL }],
  ],
  ['core.Resource.close', (v) => new v.core.Resource(3).close(), ['plugin:resources|close', { rid: 3 }]],
  [
    'core.checkPermissions',
    (v) => v.core.checkPermissions('notification'),
    ['plugin:notification|check_permissions', {}],
  ],
  [
    'core.requestPermissions',
    (v) => v.core.requestPermissions('notification'),
    ['plugin:notification|request_permissions', {}],
  ],
  [
    'core.PluginListener.unregister',
    (v) => new v.core.PluginListener('app', 'back-button', 4).unregister(),
    ['plugin:app|remove_listener', { event: 'back-button', channelId: 4 }],
  ],
  ['core.transformCallback', (v) => v.core.transformCallback(noop)],
  ['core.convertFileSrc', (v) => v.core.convertFileSrc('a')],
  ['core.isVelix', (v) => v.core.isVelix()],

  ['dpi.LogicalSize.toPhysical', (v) => new v.dpi.LogicalSize(1, 2).toPhysical(2)],
  ['dpi.Position.toLogical', (v) => new v.dpi.Position(new v.dpi.PhysicalPosition(4, 2)).toLogical(2)],

  [
    'event.listen',
    (v) => v.event.listen('ping', noop),
    ['plugin:event|listen', { event: 'ping', target: { kind: 'Any' }, handler: ID }],
  ],
  [
    'event.once',
    (v) => v.event.once('ping', noop, { target: 'main' }),
    ['plugin:event|listen', { event: 'ping', target: { kind: 'AnyLabel', label: 'main' }, handler: ID }],
  ],
  ['event.emit', (v) => v.event.emit('ping', 1), ['plugin:event|emit', { event: 'ping', payload: 1 }]],
  [
    'event.emitTo',
    (v) => v.event.emitTo('main', 'ping', 1),
    ['plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'ping', payload: 1 }],
  ],

  [
    'image.Image.new',
    (v) => v.image.Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1),
    ['plugin:image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }],
  ],
  ['image.Image.fromBytes', (v) => v.image.Image.fromBytes([9]), ['plugin:image|from_bytes', { bytes: [9] }]],
  ['image.Image.fromPath', (v) => v.image.Image.fromPath('a.png'), ['plugin:image|from_path', { path: 'a.png' }]],
  ['image.Image.rgba', (_v, h) => h.image.rgba(), ['plugin:image|rgba', { rid: 7 }]],
  ['image.Image.size', (_v, h) => h.image.size(), ['plugin:image|size', { rid: 7 }]],
  ['image.Image.close', (_v, h) => h.image.close(), ['plugin:resources|close', { rid: 7 }]],
  ['image.transformImage', (v, h) => v.image.transformImage(h.image)],

  [
    'menu.MenuItem.new',
    (v) => v.menu.MenuItem.new({ id: 'a', text: 'A', accelerator: 'Ctrl+A', action: noop }),
    ['plugin:menu|new', { kind: 'MenuItem', options: { id: 'a', text: 'A', accelerator: 'Ctrl+A' }, handler: CHANNEL }],
  ],
  [
    'menu.CheckMenuItem.new',
    (v) => v.menu.CheckMenuItem.new({ text: 'C', checked: true }),
    ['plugin:menu|new', { kind: 'Check', options: { text: 'C', checked: true }, handler: CHANNEL }],
  ],
  [
    'menu.IconMenuItem.new',
    (v, h) => v.menu.IconMenuItem.new({ text: 'I', icon: h.image }),
    ['plugin:menu|new', { kind: 'Icon', options: { text: 'I', icon: 7 }, handler: CHANNEL }],
  ],
  [
    'menu.PredefinedMenuItem.new',
    (v, h) => v.menu.PredefinedMenuItem.new({ item: { About: { name: 'NUBO', icon: h.image } } }),
    [
      'plugin:menu|new',
      { kind: 'Predefined', options: { item: { About: { name: 'NUBO', icon: 7 } } }, handler: CHANNEL },
    ],
  ],
  [
    'menu.Submenu.new with a handle and nested inline items',
    (v, h) =>
      v.menu.Submenu.new({
        text: 'S',
        items: [h.item, { text: 'inline', icon: h.image, action: noop, items: [h.check, { item: 'Separator' }] }],
      }),
    [
      'plugin:menu|new',
      {
        kind: 'Submenu',
        options: {
          text: 'S',
          items: [
            [3, 'MenuItem'],
            { text: 'inline', icon: 7, handler: CHANNEL, items: [[4, 'Check'], { item: 'Separator' }] },
          ],
        },
        handler: CHANNEL,
      },
    ],
  ],
  ['menu.Menu.new', (v) => v.menu.Menu.new(), ['plugin:menu|new', { kind: 'Menu', handler: CHANNEL }]],
  ['menu.Menu.default', (v) => v.menu.Menu.default(), ['plugin:menu|create_default', {}]],
  ['menu.itemFromKind', (v) => v.menu.itemFromKind([1, 'a', 'Check'])],
  ['MenuItem.text', (_v, h) => h.item.text(), ['plugin:menu|text', { rid: 3, kind: 'MenuItem' }]],
  [
    'MenuItem.setText',
    (_v, h) => h.item.setText('B'),
    ['plugin:menu|set_text', { rid: 3, kind: 'MenuItem', text: 'B' }],
  ],
  ['MenuItem.isEnabled', (_v, h) => h.item.isEnabled(), ['plugin:menu|is_enabled', { rid: 3, kind: 'MenuItem' }]],
  [
    'MenuItem.setEnabled',
    (_v, h) => h.item.setEnabled(false),
    ['plugin:menu|set_enabled', { rid: 3, kind: 'MenuItem', enabled: false }],
  ],
  [
    'MenuItem.setAccelerator',
    (_v, h) => h.item.setAccelerator(null),
    ['plugin:menu|set_accelerator', { rid: 3, kind: 'MenuItem', accelerator: null }],
  ],
  ['CheckMenuItem.text', (_v, h) => h.check.text(), ['plugin:menu|text', { rid: 4, kind: 'Check' }]],
  [
    'CheckMenuItem.setText',
    (_v, h) => h.check.setText('C'),
    ['plugin:menu|set_text', { rid: 4, kind: 'Check', text: 'C' }],
  ],
  ['CheckMenuItem.isEnabled', (_v, h) => h.check.isEnabled(), ['plugin:menu|is_enabled', { rid: 4, kind: 'Check' }]],
  [
    'CheckMenuItem.setEnabled',
    (_v, h) => h.check.setEnabled(true),
    ['plugin:menu|set_enabled', { rid: 4, kind: 'Check', enabled: true }],
  ],
  [
    'CheckMenuItem.setAccelerator',
    (_v, h) => h.check.setAccelerator('Ctrl+K'),
    ['plugin:menu|set_accelerator', { rid: 4, kind: 'Check', accelerator: 'Ctrl+K' }],
  ],
  ['CheckMenuItem.isChecked', (_v, h) => h.check.isChecked(), ['plugin:menu|is_checked', { rid: 4 }]],
  [
    'CheckMenuItem.setChecked',
    (_v, h) => h.check.setChecked(true),
    ['plugin:menu|set_checked', { rid: 4, checked: true }],
  ],
  [
    'IconMenuItem.setIcon with a native icon',
    (v, h) => h.icon.setIcon(v.menu.NativeIcon.Folder),
    ['plugin:menu|set_icon', { rid: 5, kind: 'Icon', icon: 'Folder' }],
  ],
  [
    'IconMenuItem.setIcon with an image',
    (_v, h) => h.icon.setIcon(h.image),
    ['plugin:menu|set_icon', { rid: 5, kind: 'Icon', icon: 7 }],
  ],
  [
    'IconMenuItem.setIcon(null)',
    (_v, h) => h.icon.setIcon(null),
    ['plugin:menu|set_icon', { rid: 5, kind: 'Icon', icon: null }],
  ],
  ['IconMenuItem.text', (_v, h) => h.icon.text(), ['plugin:menu|text', { rid: 5, kind: 'Icon' }]],
  [
    'IconMenuItem.setText',
    (_v, h) => h.icon.setText('I'),
    ['plugin:menu|set_text', { rid: 5, kind: 'Icon', text: 'I' }],
  ],
  ['IconMenuItem.isEnabled', (_v, h) => h.icon.isEnabled(), ['plugin:menu|is_enabled', { rid: 5, kind: 'Icon' }]],
  [
    'IconMenuItem.setEnabled',
    (_v, h) => h.icon.setEnabled(false),
    ['plugin:menu|set_enabled', { rid: 5, kind: 'Icon', enabled: false }],
  ],
  [
    'IconMenuItem.setAccelerator',
    (_v, h) => h.icon.setAccelerator('Alt+I'),
    ['plugin:menu|set_accelerator', { rid: 5, kind: 'Icon', accelerator: 'Alt+I' }],
  ],
  ['PredefinedMenuItem.text', (_v, h) => h.predefined.text(), ['plugin:menu|text', { rid: 6, kind: 'Predefined' }]],
  [
    'PredefinedMenuItem.setText',
    (_v, h) => h.predefined.setText('Quit NUBO'),
    ['plugin:menu|set_text', { rid: 6, kind: 'Predefined', text: 'Quit NUBO' }],
  ],
  ['Submenu.text', (_v, h) => h.submenu.text(), ['plugin:menu|text', { rid: 8, kind: 'Submenu' }]],
  [
    'Submenu.setText',
    (_v, h) => h.submenu.setText('S'),
    ['plugin:menu|set_text', { rid: 8, kind: 'Submenu', text: 'S' }],
  ],
  ['Submenu.isEnabled', (_v, h) => h.submenu.isEnabled(), ['plugin:menu|is_enabled', { rid: 8, kind: 'Submenu' }]],
  [
    'Submenu.prepend',
    (_v, h) => h.submenu.prepend({ text: 'first' }),
    ['plugin:menu|prepend', { rid: 8, kind: 'Submenu', items: [{ text: 'first' }] }],
  ],
  [
    'Submenu.insert',
    (_v, h) => h.submenu.insert(h.item, 0),
    ['plugin:menu|insert', { rid: 8, kind: 'Submenu', items: [[3, 'MenuItem']], position: 0 }],
  ],
  [
    'Submenu.remove',
    (_v, h) => h.submenu.remove(h.item),
    ['plugin:menu|remove', { rid: 8, kind: 'Submenu', item: [3, 'MenuItem'] }],
  ],
  [
    'Submenu.removeAt',
    (_v, h) => h.submenu.removeAt(0),
    ['plugin:menu|remove_at', { rid: 8, kind: 'Submenu', position: 0 }],
  ],
  ['Submenu.items', (_v, h) => h.submenu.items(), ['plugin:menu|items', { rid: 8, kind: 'Submenu' }]],
  ['Submenu.get', (_v, h) => h.submenu.get('a'), ['plugin:menu|get', { rid: 8, kind: 'Submenu', id: 'a' }]],
  [
    'Submenu.setEnabled',
    (_v, h) => h.submenu.setEnabled(true),
    ['plugin:menu|set_enabled', { rid: 8, kind: 'Submenu', enabled: true }],
  ],
  [
    'Submenu.setIcon',
    (_v, h) => h.submenu.setIcon('Add'),
    ['plugin:menu|set_icon', { rid: 8, kind: 'Submenu', icon: 'Add' }],
  ],
  [
    'Submenu.append one item',
    (_v, h) => h.submenu.append(h.item),
    ['plugin:menu|append', { rid: 8, kind: 'Submenu', items: [[3, 'MenuItem']] }],
  ],
  [
    'Submenu.setAsWindowsMenuForNSApp',
    (_v, h) => h.submenu.setAsWindowsMenuForNSApp(),
    ['plugin:menu|set_as_windows_menu_for_nsapp', { rid: 8 }],
  ],
  [
    'Submenu.setAsHelpMenuForNSApp',
    (_v, h) => h.submenu.setAsHelpMenuForNSApp(),
    ['plugin:menu|set_as_help_menu_for_nsapp', { rid: 8 }],
  ],
  [
    'Menu.append handles and inline items',
    (_v, h) => h.menu.append([h.item, { text: 'new', icon: h.image }]),
    ['plugin:menu|append', { rid: 9, kind: 'Menu', items: [[3, 'MenuItem'], { text: 'new', icon: 7 }] }],
  ],
  [
    'Menu.prepend',
    (_v, h) => h.menu.prepend([h.submenu]),
    ['plugin:menu|prepend', { rid: 9, kind: 'Menu', items: [[8, 'Submenu']] }],
  ],
  [
    'Menu.insert',
    (_v, h) => h.menu.insert([h.check], 2),
    ['plugin:menu|insert', { rid: 9, kind: 'Menu', items: [[4, 'Check']], position: 2 }],
  ],
  [
    'Menu.remove',
    (_v, h) => h.menu.remove(h.icon),
    ['plugin:menu|remove', { rid: 9, kind: 'Menu', item: [5, 'Icon'] }],
  ],
  ['Menu.removeAt', (_v, h) => h.menu.removeAt(1), ['plugin:menu|remove_at', { rid: 9, kind: 'Menu', position: 1 }]],
  ['Menu.items', (_v, h) => h.menu.items(), ['plugin:menu|items', { rid: 9, kind: 'Menu' }]],
  ['Menu.get', (_v, h) => h.menu.get('b'), ['plugin:menu|get', { rid: 9, kind: 'Menu', id: 'b' }]],
  [
    'Menu.popup at the cursor',
    (_v, h) => h.menu.popup(),
    ['plugin:menu|popup', { rid: 9, kind: 'Menu', at: null, window: null }],
  ],
  [
    'Menu.popup at a logical point of a window',
    (v, h) => h.menu.popup(new v.dpi.LogicalPosition(10, 20), h.current),
    ['plugin:menu|popup', { rid: 9, kind: 'Menu', at: { Logical: { x: 10, y: 20 } }, window: 'main' }],
  ],
  [
    'Submenu.popup at a wrapped physical point',
    (v, h) => h.submenu.popup(new v.dpi.Position(new v.dpi.PhysicalPosition(1, 2)), 'main'),
    ['plugin:menu|popup', { rid: 8, kind: 'Submenu', at: { Physical: { x: 1, y: 2 } }, window: 'main' }],
  ],
  ['Menu.setAsAppMenu', (_v, h) => h.menu.setAsAppMenu(), ['plugin:menu|set_as_app_menu', { rid: 9 }]],
  [
    'Menu.setAsWindowMenu',
    (_v, h) => h.menu.setAsWindowMenu(h.current),
    ['plugin:menu|set_as_window_menu', { rid: 9, window: 'main' }],
  ],
  [
    'Menu.setAsWindowMenu for the calling window',
    (_v, h) => h.menu.setAsWindowMenu(),
    ['plugin:menu|set_as_window_menu', { rid: 9, window: null }],
  ],
  ['Menu.close', (_v, h) => h.menu.close(), ['plugin:resources|close', { rid: 9 }]],

  ...[
    ['audioDir', 1],
    ['cacheDir', 2],
    ['configDir', 3],
    ['dataDir', 4],
    ['localDataDir', 5],
    ['documentDir', 6],
    ['downloadDir', 7],
    ['pictureDir', 8],
    ['publicDir', 9],
    ['videoDir', 10],
    ['resourceDir', 11],
    ['tempDir', 12],
    ['appConfigDir', 13],
    ['appDataDir', 14],
    ['appLocalDataDir', 15],
    ['appCacheDir', 16],
    ['appLogDir', 17],
    ['desktopDir', 18],
    ['executableDir', 19],
    ['fontDir', 20],
    ['homeDir', 21],
    ['runtimeDir', 22],
    ['templateDir', 23],
  ].map(([member, directory]) => [
    `path.${member}`,
    (v) => v.path[member](),
    ['plugin:path|resolve_directory', { directory }],
  ]),
  [
    'path.resolveResource',
    (v) => v.path.resolveResource('a.txt'),
    ['plugin:path|resolve_directory', { directory: 11, path: 'a.txt' }],
  ],
  ['path.join', (v) => v.path.join('a', 'b'), ['plugin:path|join', { paths: ['a', 'b'] }]],
  ['path.resolve', (v) => v.path.resolve('a', '..', 'b'), ['plugin:path|resolve', { paths: ['a', '..', 'b'] }]],
  ['path.normalize', (v) => v.path.normalize('a/'), ['plugin:path|normalize', { path: 'a/' }]],
  ['path.dirname', (v) => v.path.dirname('a/b'), ['plugin:path|dirname', { path: 'a/b' }]],
  ['path.extname', (v) => v.path.extname('a.tar.gz'), ['plugin:path|extname', { path: 'a.tar.gz' }]],
  ['path.basename', (v) => v.path.basename('a.txt', '.txt'), ['plugin:path|basename', { path: 'a.txt', ext: '.txt' }]],
  ['path.basename without ext', (v) => v.path.basename('a.txt'), ['plugin:path|basename', { path: 'a.txt' }]],
  ['path.isAbsolute', (v) => v.path.isAbsolute('/a'), ['plugin:path|is_absolute', { path: '/a' }]],
  ['path.sep', (v) => v.path.sep()],
  ['path.delimiter', (v) => v.path.delimiter()],

  [
    'tray.TrayIcon.new',
    (v, h) => v.tray.TrayIcon.new({ id: 't', menu: h.menu, icon: h.image, tooltip: 'NUBO', action: noop }),
    ['plugin:tray|new', { options: { id: 't', menu: [9, 'Menu'], icon: 7, tooltip: 'NUBO' }, handler: CHANNEL }],
  ],
  [
    'tray.TrayIcon.new without options',
    (v) => v.tray.TrayIcon.new(),
    ['plugin:tray|new', { options: {}, handler: CHANNEL }],
  ],
  ['tray.TrayIcon.getById', (v) => v.tray.TrayIcon.getById('t'), ['plugin:tray|get_by_id', { id: 't' }]],
  ['tray.TrayIcon.removeById', (v) => v.tray.TrayIcon.removeById('t'), ['plugin:tray|remove_by_id', { id: 't' }]],
  ['TrayIcon.setIcon', (_v, h) => h.tray.setIcon(h.image), ['plugin:tray|set_icon', { rid: 21, icon: 7 }]],
  ['TrayIcon.setIcon(null)', (_v, h) => h.tray.setIcon(null), ['plugin:tray|set_icon', { rid: 21, icon: null }]],
  [
    'TrayIcon.setMenu',
    (_v, h) => h.tray.setMenu(h.submenu),
    ['plugin:tray|set_menu', { rid: 21, menu: [8, 'Submenu'] }],
  ],
  ['TrayIcon.setMenu(null)', (_v, h) => h.tray.setMenu(null), ['plugin:tray|set_menu', { rid: 21, menu: null }]],
  ['TrayIcon.setTooltip', (_v, h) => h.tray.setTooltip('t'), ['plugin:tray|set_tooltip', { rid: 21, tooltip: 't' }]],
  ['TrayIcon.setTitle', (_v, h) => h.tray.setTitle('T'), ['plugin:tray|set_title', { rid: 21, title: 'T' }]],
  [
    'TrayIcon.setVisible',
    (_v, h) => h.tray.setVisible(false),
    ['plugin:tray|set_visible', { rid: 21, visible: false }],
  ],
  [
    'TrayIcon.setTempDirPath',
    (_v, h) => h.tray.setTempDirPath('/t'),
    ['plugin:tray|set_temp_dir_path', { rid: 21, path: '/t' }],
  ],
  [
    'TrayIcon.setIconAsTemplate',
    (_v, h) => h.tray.setIconAsTemplate(true),
    ['plugin:tray|set_icon_as_template', { rid: 21, asTemplate: true }],
  ],
  [
    'TrayIcon.setIconWithAsTemplate',
    (_v, h) => h.tray.setIconWithAsTemplate(h.image, true),
    ['plugin:tray|set_icon_with_as_template', { rid: 21, icon: 7, asTemplate: true }],
  ],
  [
    'TrayIcon.setShowMenuOnLeftClick',
    (_v, h) => h.tray.setShowMenuOnLeftClick(true),
    ['plugin:tray|set_show_menu_on_left_click', { rid: 21, onLeft: true }],
  ],
  [
    'TrayIcon.setMenuOnLeftClick',
    (_v, h) => h.tray.setMenuOnLeftClick(false),
    ['plugin:tray|set_show_menu_on_left_click', { rid: 21, onLeft: false }],
  ],
  ['TrayIcon.close', (_v, h) => h.tray.close(), ['plugin:resources|close', { rid: 21 }]],

  ['window.getCurrentWindow', (v) => v.window.getCurrentWindow()],
  ['window.getAllWindows', (v) => v.window.getAllWindows(), ['plugin:window|get_all_windows', {}]],
  ['window.currentMonitor', (v) => v.window.currentMonitor(), ['plugin:window|current_monitor', {}]],
  ['window.primaryMonitor', (v) => v.window.primaryMonitor(), ['plugin:window|primary_monitor', {}]],
  ['window.availableMonitors', (v) => v.window.availableMonitors(), ['plugin:window|available_monitors', {}]],
  [
    'window.monitorFromPoint',
    (v) => v.window.monitorFromPoint(1, 2),
    ['plugin:window|monitor_from_point', { x: 1, y: 2 }],
  ],
  ['window.cursorPosition', (v) => v.window.cursorPosition(), ['plugin:window|cursor_position', {}]],
  ['Window.getCurrent', (v) => v.window.Window.getCurrent()],
  ['Window.getAll', (v) => v.window.Window.getAll(), ['plugin:window|get_all_windows', {}]],
  ['Window.getByLabel', (v) => v.window.Window.getByLabel('other'), ['plugin:window|get_all_windows', {}]],
  [
    'Window.getFocusedWindow asks each window in turn',
    (v) => v.window.Window.getFocusedWindow(),
    ['plugin:window|get_all_windows', {}],
    ['plugin:window|is_focused', { label: 'main' }],
    ['plugin:window|is_focused', { label: 'other' }],
  ],
  [
    'new Window',
    (v, h) => new v.window.Window('second', { parent: h.current, title: 'T' }),
    ['plugin:window|create', { options: { parent: 'main', title: 'T', label: 'second' } }],
  ],
  [
    'new Window with a parent label',
    (v) => new v.window.Window('second', { parent: 'main' }),
    ['plugin:window|create', { options: { parent: 'main', label: 'second' } }],
  ],
  ['new Window with skip', (v) => new v.window.Window('second', { skip: true })],
  ...[
    ['scaleFactor', 'scale_factor'],
    ['innerPosition', 'inner_position'],
    ['outerPosition', 'outer_position'],
    ['innerSize', 'inner_size'],
    ['outerSize', 'outer_size'],
    ['isFullscreen', 'is_fullscreen'],
    ['isMinimized', 'is_minimized'],
    ['isMaximized', 'is_maximized'],
    ['isFocused', 'is_focused'],
    ['isDecorated', 'is_decorated'],
    ['isResizable', 'is_resizable'],
    ['isMaximizable', 'is_maximizable'],
    ['isMinimizable', 'is_minimizable'],
    ['isClosable', 'is_closable'],
    ['isVisible', 'is_visible'],
    ['isEnabled', 'is_enabled'],
    ['title', 'title'],
    ['theme', 'theme'],
    ['isAlwaysOnTop', 'is_always_on_top'],
    ['activityName', 'activity_name'],
    ['sceneIdentifier', 'scene_identifier'],
    ['center', 'center'],
    ['maximize', 'maximize'],
    ['unmaximize', 'unmaximize'],
    ['toggleMaximize', 'toggle_maximize'],
    ['minimize', 'minimize'],
    ['unminimize', 'unminimize'],
    ['show', 'show'],
    ['hide', 'hide'],
    ['close', 'close'],
    ['destroy', 'destroy'],
    ['setFocus', 'set_focus'],
    ['startDragging', 'start_dragging'],
  ].map(([member, command]) => [
    `Window.${member}`,
    (_v, h) => h.current[member](),
    [`plugin:window|${command}`, main],
  ]),
  ...[
    ['setResizable', 'set_resizable', false],
    ['setEnabled', 'set_enabled', true],
    ['setMaximizable', 'set_maximizable', true],
    ['setMinimizable', 'set_minimizable', true],
    ['setClosable', 'set_closable', false],
    ['setTitle', 'set_title', 'NUBO'],
    ['setDecorations', 'set_decorations', true],
    ['setShadow', 'set_shadow', true],
    ['setEffects', 'set_effects', { effects: ['mica'], state: 'active' }],
    ['setAlwaysOnTop', 'set_always_on_top', true],
    ['setAlwaysOnBottom', 'set_always_on_bottom', true],
    ['setContentProtected', 'set_content_protected', true],
    ['setSize', 'set_size', (v) => new v.dpi.LogicalSize(800, 600), { Logical: { width: 800, height: 600 } }],
    ['setSize', 'set_size', (v) => new v.dpi.PhysicalSize(8, 6), { Physical: { width: 8, height: 6 } }],
    ['setSize', 'set_size', (v) => new v.dpi.Size(new v.dpi.LogicalSize(1, 2)), { Logical: { width: 1, height: 2 } }],
    ['setMinSize', 'set_min_size', (v) => new v.dpi.LogicalSize(1, 2), { Logical: { width: 1, height: 2 } }],
    ['setMinSize', 'set_min_size', null],
    ['setMaxSize', 'set_max_size', (v) => new v.dpi.PhysicalSize(3, 4), { Physical: { width: 3, height: 4 } }],
    ['setMaxSize', 'set_max_size', undefined, null],
    ['setPosition', 'set_position', (v) => new v.dpi.LogicalPosition(1, 2), { Logical: { x: 1, y: 2 } }],
    ['setCursorPosition', 'set_cursor_position', (v) => new v.dpi.PhysicalPosition(3, 4), { Physical: { x: 3, y: 4 } }],
    ['setFullscreen', 'set_fullscreen', true],
    ['setSimpleFullscreen', 'set_simple_fullscreen', true],
    ['setFocusable', 'set_focusable', false],
    ['setIcon', 'set_icon', (_v, h) => h.image, 7],
    ['setIcon', 'set_icon', 'icons/a.png'],
    ['setSkipTaskbar', 'set_skip_taskbar', true],
    ['setCursorGrab', 'set_cursor_grab', true],
    ['setCursorVisible', 'set_cursor_visible', false],
    ['setCursorIcon', 'set_cursor_icon', 'hand'],
    ['setIgnoreCursorEvents', 'set_ignore_cursor_events', true],
    ['startResizeDragging', 'start_resize_dragging', 'East'],
    ['setBadgeCount', 'set_badge_count', 3],
    ['setBadgeLabel', 'set_badge_label', '3'],
    ['setOverlayIcon', 'set_overlay_icon', (_v, h) => h.image, 7],
    ['setProgressBar', 'set_progress_bar', { status: 'normal', progress: 50 }],
    ['setVisibleOnAllWorkspaces', 'set_visible_on_all_workspaces', true],
    ['setTitleBarStyle', 'set_title_bar_style', 'overlay'],
    ['setTheme', 'set_theme', 'dark'],
    ['setTheme', 'set_theme', null],
    [
      'requestUserAttention',
      'request_user_attention',
      (v) => v.window.UserAttentionType.Critical,
      { type: 'Critical' },
    ],
    ['requestUserAttention', 'request_user_attention', 2, { type: 'Informational' }],
    ['requestUserAttention', 'request_user_attention', null],
  ].map(([member, command, argument, sent = argument]) => [
    `Window.${member} sending ${JSON.stringify(sent)}`,
    (v, h) => h.current[member](typeof argument === 'function' ? argument(v, h) : argument),
    [`plugin:window|${command}`, { label: 'main', value: sent }],
  ]),
  [
    'Window.clearEffects',
    (_v, h) => h.current.clearEffects(),
    ['plugin:window|set_effects', { label: 'main', value: null }],
  ],
  [
    'Window.setSizeConstraints',
    (_v, h) => h.current.setSizeConstraints({ minWidth: 800, maxHeight: 0 }),
    [
      'plugin:window|set_size_constraints',
      {
        label: 'main',
        value: { minWidth: { Logical: 800 }, minHeight: null, maxWidth: null, maxHeight: { Logical: 0 } },
      },
    ],
  ],
  [
    'Window.setBackgroundColor',
    (_v, h) => h.current.setBackgroundColor([1, 2, 3]),
    ['plugin:window|set_background_color', { color: [1, 2, 3] }],
  ],
  ['Window.listen', (_v, h) => h.current.listen('ping', noop), listenCall('ping', 'Window')],
  ['Window.once', (_v, h) => h.current.once('ping', noop), listenCall('ping', 'Window')],
  ['Window.emit', (_v, h) => h.current.emit('ping', 2), ['plugin:event|emit', { event: 'ping', payload: 2 }]],
  [
    'Window.emitTo',
    (_v, h) => h.current.emitTo({ kind: 'App' }, 'ping', 2),
    ['plugin:event|emit_to', { target: { kind: 'App' }, event: 'ping', payload: 2 }],
  ],
  ['Window.listen to a local event', (_v, h) => h.current.listen('velix://created', noop)],
  ['Window.emit of a local event', (_v, h) => h.current.emit('velix://error', 'x')],
  ['Window.onResized', (_v, h) => h.current.onResized(noop), listenCall('velix://resize', 'Window')],
  ['Window.onMoved', (_v, h) => h.current.onMoved(noop), listenCall('velix://move', 'Window')],
  [
    'Window.onFocusChanged',
    (_v, h) => h.current.onFocusChanged(noop),
    listenCall('velix://focus', 'Window'),
    listenCall('velix://blur', 'Window'),
  ],
  ['Window.onScaleChanged', (_v, h) => h.current.onScaleChanged(noop), listenCall('velix://scale-change', 'Window')],
  ['Window.onThemeChanged', (_v, h) => h.current.onThemeChanged(noop), listenCall('velix://theme-changed', 'Window')],
  ['Window.onDragDropEvent', (_v, h) => h.current.onDragDropEvent(noop), ...dragListens('Window')],
  [
    'Window.onCloseRequested',
    (_v, h) => h.current.onCloseRequested(noop),
    listenCall('velix://close-requested', 'Window'),
  ],

  ['webview.getCurrentWebview', (v) => v.webview.getCurrentWebview()],
  ['webview.getAllWebviews', (v) => v.webview.getAllWebviews(), ['plugin:webview|get_all_webviews', {}]],
  [
    'new Webview',
    (v, h) => new v.webview.Webview(h.current, 'side', { url: 'https://example.com/', x: 1 }),
    [
      'plugin:webview|create_webview',
      { windowLabel: 'main', options: { url: 'https://example.com/', x: 1, label: 'side' } },
    ],
  ],
  ['Webview.position', (_v, h) => h.webview.position(), ['plugin:webview|webview_position', main]],
  ['Webview.size', (_v, h) => h.webview.size(), ['plugin:webview|webview_size', main]],
  ['Webview.close', (_v, h) => h.webview.close(), ['plugin:webview|webview_close', main]],
  ['Webview.hide', (_v, h) => h.webview.hide(), ['plugin:webview|webview_hide', main]],
  ['Webview.show', (_v, h) => h.webview.show(), ['plugin:webview|webview_show', main]],
  ['Webview.setFocus', (_v, h) => h.webview.setFocus(), ['plugin:webview|set_webview_focus', main]],
  [
    'Webview.setSize',
    (v, h) => h.webview.setSize(new v.dpi.LogicalSize(1, 2)),
    ['plugin:webview|set_webview_size', { label: 'main', value: { Logical: { width: 1, height: 2 } } }],
  ],
  [
    'Webview.setPosition',
    (v, h) => h.webview.setPosition(new v.dpi.PhysicalPosition(1, 2)),
    ['plugin:webview|set_webview_position', { label: 'main', value: { Physical: { x: 1, y: 2 } } }],
  ],
  [
    'Webview.setAutoResize',
    (_v, h) => h.webview.setAutoResize(true),
    ['plugin:webview|set_webview_auto_resize', { label: 'main', value: true }],
  ],
  [
    'Webview.setZoom',
    (_v, h) => h.webview.setZoom(1.5),
    ['plugin:webview|set_webview_zoom', { label: 'main', value: 1.5 }],
  ],
  [
    'Webview.reparent',
    (_v, h) => h.webview.reparent('other'),
    ['plugin:webview|reparent', { label: 'main', window: 'other' }],
  ],
  [
    'Webview.reparent to a handle',
    (_v, h) => h.webview.reparent(h.current),
    ['plugin:webview|reparent', { label: 'main', window: 'main' }],
  ],
  [
    'Webview.clearAllBrowsingData',
    (_v, h) => h.webview.clearAllBrowsingData(),
    ['plugin:webview|clear_all_browsing_data', {}],
  ],
  [
    'Webview.setBackgroundColor',
    (_v, h) => h.webview.setBackgroundColor('#fff'),
    ['plugin:webview|set_webview_background_color', { color: '#fff' }],
  ],
  ['Webview.listen', (_v, h) => h.webview.listen('ping', noop), listenCall('ping', 'Webview')],
  ['Webview.once', (_v, h) => h.webview.once('ping', noop), listenCall('ping', 'Webview')],
  ['Webview.emit', (_v, h) => h.webview.emit('ping'), ['plugin:event|emit', { event: 'ping' }]],
  [
    'Webview.emitTo',
    (_v, h) => h.webview.emitTo('main', 'ping'),
    ['plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'ping' }],
  ],
  ['Webview.onDragDropEvent', (_v, h) => h.webview.onDragDropEvent(noop), ...dragListens('Webview')],

  ['webviewWindow.getCurrentWebviewWindow', (v) => v.webviewWindow.getCurrentWebviewWindow()],
  [
    'webviewWindow.getAllWebviewWindows',
    (v) => v.webviewWindow.getAllWebviewWindows(),
    ['plugin:window|get_all_windows', {}],
  ],
  [
    'new WebviewWindow',
    (v, h) => new v.webviewWindow.WebviewWindow('second', { parent: h.webviewWindow, url: 'page.html' }),
    ['plugin:webview|create_webview_window', { options: { parent: 'main', url: 'page.html', label: 'second' } }],
  ],
  ['WebviewWindow.title (a window member)', (_v, h) => h.webviewWindow.title(), ['plugin:window|title', main]],
  ['WebviewWindow.close (the window member)', (_v, h) => h.webviewWindow.close(), ['plugin:window|close', main]],
  [
    'WebviewWindow.setSize (the window member)',
    (v, h) => h.webviewWindow.setSize(new v.dpi.LogicalSize(1, 2)),
    ['plugin:window|set_size', { label: 'main', value: { Logical: { width: 1, height: 2 } } }],
  ],
  [
    'WebviewWindow.setZoom (a web view member)',
    (_v, h) => h.webviewWindow.setZoom(2),
    ['plugin:webview|set_webview_zoom', { label: 'main', value: 2 }],
  ],
  [
    'WebviewWindow.position (a web view member)',
    (_v, h) => h.webviewWindow.position(),
    ['plugin:webview|webview_position', main],
  ],
  [
    'WebviewWindow.setBackgroundColor',
    (_v, h) => h.webviewWindow.setBackgroundColor([0, 0, 0]),
    ['plugin:window|set_background_color', { color: [0, 0, 0] }],
    ['plugin:webview|set_webview_background_color', { color: [0, 0, 0] }],
  ],
  ['WebviewWindow.listen', (_v, h) => h.webviewWindow.listen('ping', noop), listenCall('ping', 'WebviewWindow')],
  ['WebviewWindow.once', (_v, h) => h.webviewWindow.once('ping', noop), listenCall('ping', 'WebviewWindow')],
  [
    'WebviewWindow.onCloseRequested',
    (_v, h) => h.webviewWindow.onCloseRequested(noop),
    listenCall('velix://close-requested', 'WebviewWindow'),
  ],
  ['WebviewWindow.onDragDropEvent', (_v, h) => h.webviewWindow.onDragDropEvent(noop), ...dragListens('WebviewWindow')],
];

/// Runs every row on a fresh mocked page; for each row, the calls its handler received.
async function runRows(page) {
  const h = handles(page.v);
  const made = [];
  for (const [member, call] of rows) {
    page.calls.length = 0;
    await call(page.v, h);
    await settle(); // constructors announce their creation later
    made.push([member, page.calls.splice(0)]);
  }
  return made;
}

test('every member makes exactly its call, with its identifier and arguments', async () => {
  const made = await runRows(mockedPage());
  for (const [index, [member, calls]] of made.entries()) {
    const expected = rows[index].slice(2);
    assert.deepEqual(
      calls.map(([cmd]) => cmd),
      expected.map(([cmd]) => cmd),
      member,
    );
    for (const [position, [, args]] of calls.entries()) assertShape(wire(args), expected[position][1], member);
  }
});

test('every member of every module appears in the table', () => {
  const page = mockedPage();
  const covered = rows.map(([member]) => member.split(/[ (]/)[0]);
  const { v } = page;
  const h = handles(v);
  const members = [];
  for (const [name, module] of Object.entries(v)) {
    if (name === 'mocks') continue; // the driver of every row; tested on its own below
    for (const [key, value] of Object.entries(module)) {
      if (typeof value !== 'function') continue;
      if (/^[a-z]/.test(key)) members.push(`${name}.${key}`);
    }
  }
  // [prefix, a handle, the prototype where its own members end]
  const Handle = Object.getPrototypeOf(v.window.Window.prototype);
  const classes = [
    ['core.Resource', new v.core.Resource(1), Object.prototype],
    ['core.PluginListener', new v.core.PluginListener('app', 'e', 1), Object.prototype],
    ['image.Image', h.image, v.core.Resource.prototype],
    ...['item', 'check', 'icon', 'predefined', 'submenu', 'menu', 'tray'].map((name) => [
      h[name].constructor.name,
      h[name],
      v.core.Resource.prototype,
    ]),
    ['Window', h.current, Object.prototype],
    ['Webview', h.webview, Object.prototype],
    ['WebviewWindow', h.webviewWindow, Handle],
  ];
  for (const [prefix, handle, end] of classes) {
    for (let proto = Object.getPrototypeOf(handle); proto !== end; proto = Object.getPrototypeOf(proto)) {
      for (const key of Object.getOwnPropertyNames(proto)) {
        const { value } = Object.getOwnPropertyDescriptor(proto, key);
        const mixedIn = [v.window.Window, v.webview.Webview].some((type) => type.prototype[key] === value);
        if (key === 'constructor' || typeof value !== 'function' || (prefix === 'WebviewWindow' && mixedIn)) continue;
        members.push(`${prefix}.${key}`);
      }
    }
  }
  const statics = [
    ['image.Image', v.image.Image, ['new', 'fromBytes', 'fromPath']],
    ['menu.Menu', v.menu.Menu, ['new', 'default']],
    ['tray.TrayIcon', v.tray.TrayIcon, ['new', 'getById', 'removeById']],
    ['Window', v.window.Window, ['getCurrent', 'getAll', 'getByLabel', 'getFocusedWindow']],
  ];
  for (const [prefix, type, names] of statics) {
    for (const key of names) {
      assert.equal(typeof type[key], 'function', `${prefix}.${key}`);
      members.push(`${prefix}.${key}`);
    }
  }
  for (const kind of ['MenuItem', 'CheckMenuItem', 'IconMenuItem', 'PredefinedMenuItem', 'Submenu']) {
    assert.equal(typeof v.menu[kind].new, 'function');
    members.push(`menu.${kind}.new`);
  }
  const missing = [...new Set(members)].filter((member) => !covered.includes(member));
  assert.deepEqual(missing, []);
});

test('answers become handles and value types', async () => {
  const { v } = mockedPage();
  const { Image } = v.image;
  const { menu, dpi } = v;

  const icon = await v.app.defaultWindowIcon();
  assert.ok(icon instanceof Image && icon.rid === 4);
  const image = await Image.new([0, 0, 0, 255], 1, 1);
  assert.ok(image instanceof Image && image instanceof v.core.Resource);
  assert.deepEqual([(await Image.fromBytes([1])).rid, (await Image.fromPath('a.png')).rid], [6, 7]);
  const rgba = await image.rgba();
  assert.ok(rgba instanceof Uint8Array);
  assert.deepEqual([...rgba], [1, 2, 3, 4]);

  const item = await menu.MenuItem.new({ id: 'a', text: 'A' });
  assert.ok(item instanceof menu.MenuItem);
  assert.deepEqual([item.rid, item.id, item.kind], [11, 'a', 'MenuItem']);
  const built = await menu.Menu.default();
  assert.deepEqual([built.constructor, built.rid, built.id, built.kind], [menu.Menu, 12, 'default', 'Menu']);
  const items = await built.items();
  assert.deepEqual(
    items.map((found) => [found.constructor, found.rid, found.id, found.kind]),
    [
      [menu.Submenu, 1, 'a', 'Submenu'],
      [menu.CheckMenuItem, 2, 'b', 'Check'],
      [menu.IconMenuItem, 3, 'c', 'Icon'],
      [menu.PredefinedMenuItem, 4, 'd', 'Predefined'],
      [menu.MenuItem, 5, 'e', 'MenuItem'],
      [menu.MenuItem, 6, 'f', 'MenuItem'], // an unknown kind, even one named like an Object member
    ],
  );
  assert.ok((await built.get('x')) instanceof menu.CheckMenuItem);
  assert.equal(await built.get('missing'), null);
  assert.ok((await built.removeAt(0)) instanceof menu.IconMenuItem);
  const previous = await built.setAsAppMenu();
  assert.deepEqual([previous.constructor, previous.rid, previous.id], [menu.Menu, 8, 'previous']);
  assert.equal(await built.setAsWindowMenu(), null);

  const tray = await v.tray.TrayIcon.new();
  assert.deepEqual([tray.constructor, tray.rid, tray.id], [v.tray.TrayIcon, 21, 'tray-1']);
  const found = await v.tray.TrayIcon.getById('t');
  assert.deepEqual([found.rid, found.id], [22, 't']);
  assert.equal(await v.tray.TrayIcon.getById('missing'), null);

  const windows = await v.window.getAllWindows();
  assert.deepEqual(
    windows.map((handle) => [handle.constructor, handle.label]),
    [
      [v.window.Window, 'main'],
      [v.window.Window, 'other'],
    ],
  );
  assert.equal((await v.window.Window.getByLabel('other')).label, 'other');
  assert.equal(await v.window.Window.getByLabel('absent'), null);
  assert.equal((await v.window.Window.getFocusedWindow()).label, 'other');

  const current = v.window.getCurrentWindow();
  const physical = [
    [await current.innerPosition(), dpi.PhysicalPosition, { x: 1, y: 2 }],
    [await current.outerPosition(), dpi.PhysicalPosition, { x: 3, y: 4 }],
    [await current.innerSize(), dpi.PhysicalSize, { width: 5, height: 6 }],
    [await current.outerSize(), dpi.PhysicalSize, { width: 7, height: 8 }],
    [await v.window.cursorPosition(), dpi.PhysicalPosition, { x: 9, y: 10 }],
    [await v.webview.getCurrentWebview().position(), dpi.PhysicalPosition, { x: 11, y: 12 }],
    [await v.webview.getCurrentWebview().size(), dpi.PhysicalSize, { width: 13, height: 14 }],
  ];
  for (const [value, type, json] of physical) {
    assert.ok(value instanceof type, type.name);
    assert.equal(value.type, 'Physical');
    assert.deepEqual(JSON.parse(JSON.stringify(value)), json);
  }

  const monitor = await v.window.currentMonitor();
  assert.deepEqual([monitor.name, monitor.scaleFactor], ['DP-1', 1.5]);
  assert.ok(monitor.position instanceof dpi.PhysicalPosition && monitor.size instanceof dpi.PhysicalSize);
  assert.ok(monitor.workArea.position instanceof dpi.PhysicalPosition);
  assert.deepEqual(JSON.parse(JSON.stringify(monitor)), monitorRecord);
  assert.equal(await v.window.primaryMonitor(), null);
  assert.equal(await v.window.monitorFromPoint(-1, -1), null);
  assert.equal((await v.window.availableMonitors())[0].size.width, 2560);

  const [webview] = await v.webview.getAllWebviews();
  assert.ok(webview instanceof v.webview.Webview && webview.window instanceof v.window.Window);
  assert.deepEqual([webview.label, webview.window.label], ['main', 'main']);
  const webviewWindows = await v.webviewWindow.getAllWebviewWindows();
  assert.ok(webviewWindows.every((handle) => handle instanceof v.webviewWindow.WebviewWindow));
});

test('the handles of the current window and web view, and the path values, need no call', () => {
  const page = mockedPage({ platform: 'windows' });
  const { v } = page;
  assert.equal(v.window.getCurrentWindow().label, 'main');
  assert.equal(v.window.Window.getCurrent().label, 'main');
  const webview = v.webview.getCurrentWebview();
  assert.deepEqual([webview.label, webview.window.label], ['main', 'main']);
  assert.equal(v.webviewWindow.getCurrentWebviewWindow().label, 'main');
  assert.equal(v.path.sep(), '\\');
  assert.equal(v.path.delimiter(), ';');
  assert.equal(mockedPage().v.path.sep(), '/');
  assert.deepEqual(page.calls, []);
});

test('a handle\'s local events: "velix://created" and "velix://error" after creation, never at the host', async () => {
  let refuse = false;
  const page = mockedPage({
    answer: {
      'plugin:window|create': () => {
        if (refuse) throw 'Command plugin:window|create not allowed by ACL';
        return null;
      },
      'plugin:webview|create_webview': null,
      'plugin:webview|create_webview_window': null,
    },
  });
  const { v } = page;
  const seen = [];
  // Both registered at once, as a page does right after `new`.
  const watch = (handle, name) => {
    void handle.once('velix://created', (event) => seen.push([name, event]));
    void handle.listen('velix://error', (event) => seen.push([name, event]));
  };

  const made = new v.window.Window('second');
  watch(made, 'window');
  refuse = true;
  const refused = new v.window.Window('third');
  watch(refused, 'refused');
  const webview = new v.webview.Webview(made, 'side');
  watch(webview, 'webview');
  const webviewWindow = new v.webviewWindow.WebviewWindow('fourth');
  watch(webviewWindow, 'webviewWindow');
  const skipped = new v.window.Window('fifth', { skip: true });
  watch(skipped, 'skipped');
  await page.settle();

  assert.deepEqual(Object.fromEntries(seen), {
    window: { event: 'velix://created', id: -1, payload: undefined },
    refused: { event: 'velix://error', id: -1, payload: 'Command plugin:window|create not allowed by ACL' },
    webview: { event: 'velix://created', id: -1, payload: undefined },
    webviewWindow: { event: 'velix://created', id: -1, payload: undefined },
  });
  assert.equal(seen.length, 4);
  assert.deepEqual(
    page.calls.map(([cmd]) => cmd),
    [
      'plugin:window|create',
      'plugin:window|create',
      'plugin:webview|create_webview',
      'plugin:webview|create_webview_window',
    ],
  );

  // `once` went after its first run; `listen` stays until its unlisten function runs; emitTo a local event too.
  seen.length = 0;
  const unlisten = await made.listen('velix://created', (event) => seen.push(['again', event.payload]));
  await made.emit('velix://created', 1);
  await made.emitTo('other', 'velix://created', 2);
  await unlisten();
  await made.emit('velix://created', 3);
  assert.deepEqual(seen, [
    ['again', 1],
    ['again', 2],
  ]);
  assert.equal(page.calls.length, 4);
});

test('members that listen to several events return one function that removes all of them', async () => {
  const page = mockedPage({ shouldMockEvents: true });
  const { v } = page;
  const seen = [];
  const current = v.window.getCurrentWindow();
  const removers = [
    await current.onFocusChanged((event) => seen.push(['focus', event.event, event.payload])),
    await current.onDragDropEvent((event) => seen.push(['window drag', event.payload])),
    await v.webview.getCurrentWebview().onDragDropEvent((event) => seen.push(['webview drag', event.payload.type])),
  ];
  const emitAll = async () => {
    await v.event.emit('velix://focus');
    await v.event.emit('velix://blur');
    await v.event.emit('velix://drag-enter', { paths: ['/a'], position: { x: 1, y: 2 } });
    await v.event.emit('velix://drag-over', { position: { x: 3, y: 4 } });
    await v.event.emit('velix://drag-drop', { paths: ['/a', '/b'], position: { x: 5, y: 6 } });
    await v.event.emit('velix://drag-leave', null);
  };
  await emitAll();
  const plain = (value) => JSON.parse(JSON.stringify(value));
  assert.deepEqual(plain(seen), [
    ['focus', 'velix://focus', true],
    ['focus', 'velix://blur', false],
    ['window drag', { type: 'enter', paths: ['/a'], position: { x: 1, y: 2 } }],
    ['webview drag', 'enter'],
    ['window drag', { type: 'over', position: { x: 3, y: 4 } }],
    ['webview drag', 'over'],
    ['window drag', { type: 'drop', paths: ['/a', '/b'], position: { x: 5, y: 6 } }],
    ['webview drag', 'drop'],
    ['window drag', { type: 'leave' }],
    ['webview drag', 'leave'],
  ]);
  assert.ok(seen[2][1].position instanceof v.dpi.PhysicalPosition);
  assert.equal(page.internals.callbacks.size, 10);

  for (const remove of removers) await remove();
  seen.length = 0;
  await emitAll();
  assert.deepEqual(seen, []);
  assert.equal(page.internals.callbacks.size, 0);
  assert.deepEqual(page.calls, []); // the event service was mocked in the page
});

test('a member that cannot add all its listeners removes the ones it added', async () => {
  let listens = 0;
  const page = mockedPage({
    answer: {
      'plugin:event|listen': () => {
        listens += 1;
        if (listens === 3) throw "only alphanumeric, '-', '/', ':', '_' permitted for event names: x";
        return listens;
      },
    },
  });
  const current = page.v.window.getCurrentWindow();
  await assert.rejects(current.onDragDropEvent(noop), (reason) => /permitted for event names/.test(reason));
  assert.deepEqual(
    page.calls.map(([cmd, args]) => [cmd, args.eventId ?? args.event]),
    [
      ['plugin:event|listen', 'velix://drag-enter'],
      ['plugin:event|listen', 'velix://drag-over'],
      ['plugin:event|listen', 'velix://drag-drop'],
      ['plugin:event|unlisten', 1],
      ['plugin:event|unlisten', 2],
    ],
  );
});

test('onCloseRequested destroys the window after the handler, unless the handler prevented it', async () => {
  // [what the handler does, whether the window is destroyed]
  const cases = [
    ['nothing', noop, true],
    ['prevents', (event) => event.preventDefault(), false],
    ['prevents after a wait', async (event) => (await null, event.preventDefault()), false],
    [
      'throws',
      () => {
        throw new Error('page fault');
      },
      true,
    ],
  ];
  for (const [what, handler, destroyed] of cases) {
    const page = mockedPage({ shouldMockEvents: true });
    const { v } = page;
    const received = [];
    await v.webviewWindow.getCurrentWebviewWindow().onCloseRequested(async (event) => {
      received.push(event);
      assert.deepEqual(page.calls, [], 'nothing is destroyed before the handler has finished');
      await handler(event);
    });
    const reasons = await unhandledRejections(async () => {
      await v.event.emit('velix://close-requested', null);
      await page.settle();
    });
    assert.deepEqual(reasons.map(String), what === 'throws' ? ['Error: page fault'] : [], what);
    const [event] = received;
    assert.ok(event instanceof v.window.CloseRequestedEvent, what);
    assert.deepEqual(
      [event.event, event.id, event.isPreventDefault()],
      ['velix://close-requested', 1, !destroyed],
      what,
    );
    assert.deepEqual(page.calls, destroyed ? [['plugin:window|destroy', { label: 'main' }]] : [], what);
  }
});

test('each inline action is called once per pick through its own channel, id or not', async () => {
  const page = mockedPage();
  const { menu } = page.v;
  const picked = [];
  const log = (name) => (id) => picked.push([name, id]);
  await menu.Menu.new({
    action: log('menu'),
    items: [
      { id: 'open', text: 'Open', action: log('open') },
      { text: 'Save', action: log('save') },
      { text: 'Host-named' },
      { text: 'Sub', items: [{ text: 'Deep', action: log('deep') }] },
    ],
  });
  const parent = new menu.Menu(9, 'menu');
  await parent.append({ text: 'Appended', action: log('appended') });
  await parent.prepend([{ text: 'Prepended', action: log('prepended') }, { text: 'Silent' }]);
  await parent.insert([{ text: 'Inserted', action: log('inserted') }], 1);

  // The host sends each pick once, through the item's own channel or else the creation's; indices count per
  // channel.
  const next = new Map();
  const pick = (handler, message) => {
    const channel = Number(handler.toJSON().split(':')[1]);
    const index = next.get(channel) ?? 0;
    next.set(channel, index + 1);
    page.internals.runCallback(channel, { index, message });
  };
  const [created, appended, prepended, inserted] = page.calls.map(([, args]) => args);
  const [open, save, hostNamed, sub] = created.options.items;
  assert.equal('handler' in hostNamed, false, 'an item without an action gets no channel of its own');
  assert.equal('handler' in prepended.items[1], false);
  pick(open.handler, 'open');
  pick(save.handler, 'host-2');
  pick(created.handler, 'host-3');
  pick(sub.items[0].handler, 'host-5');
  pick(save.handler, 'host-2');
  pick(appended.items[0].handler, 'host-6');
  pick(prepended.items[0].handler, 'host-7');
  pick(inserted.items[0].handler, 'host-8');
  assert.deepEqual(picked, [
    ['open', 'open'],
    ['save', 'host-2'],
    ['menu', 'host-3'],
    ['deep', 'host-5'],
    ['save', 'host-2'],
    ['appended', 'host-6'],
    ['prepended', 'host-7'],
    ['inserted', 'host-8'],
  ]);
  // The page's options are left as they were.
  const options = { text: 'x', icon: new page.v.image.Image(1), action: noop };
  await menu.IconMenuItem.new(options);
  assert.equal(typeof options.action, 'function');
  assert.ok(options.icon instanceof page.v.image.Image);
});

test('value types: construction, conversion and JSON forms', () => {
  const { dpi } = mockedPage().v;
  const forms = [
    new dpi.LogicalSize(4, 2),
    new dpi.LogicalSize({ width: 4, height: 2 }),
    new dpi.LogicalSize({ Logical: { width: 4, height: 2 } }),
  ];
  for (const size of forms) {
    assert.deepEqual([size.type, size.width, size.height], ['Logical', 4, 2]);
    assert.equal(JSON.stringify(size), '{"width":4,"height":2}');
  }
  const physical = new dpi.PhysicalPosition({ Physical: { x: 3, y: 6 } });
  assert.deepEqual([physical.type, physical.x, physical.y], ['Physical', 3, 6]);

  const logical = physical.toLogical(1.5);
  assert.ok(logical instanceof dpi.LogicalPosition);
  assert.deepEqual([logical.x, logical.y], [2, 4]);
  const back = logical.toPhysical(1.5);
  assert.ok(back instanceof dpi.PhysicalPosition);
  assert.deepEqual([back.x, back.y], [3, 6]);
  const scaled = new dpi.PhysicalSize(300, 150).toLogical(1.5);
  assert.deepEqual([scaled.type, scaled.width, scaled.height], ['Logical', 200, 100]);
  assert.deepEqual(JSON.stringify(forms[0].toPhysical(2)), '{"width":8,"height":4}');

  const size = new dpi.Size(forms[0]);
  assert.equal(JSON.stringify(size), '{"Logical":{"width":4,"height":2}}');
  assert.equal(size.toLogical(2), forms[0], 'already logical: the wrapped value itself');
  assert.deepEqual(JSON.stringify(size.toPhysical(2)), '{"width":8,"height":4}');
  const position = new dpi.Position(physical);
  assert.equal(JSON.stringify(position), '{"Physical":{"x":3,"y":6}}');
  assert.equal(position.toPhysical(2), physical);
  assert.deepEqual([position.toLogical(3).x, position.toLogical(3).type], [1, 'Logical']);
  // The window module hands out the same types.
  assert.equal(mockedPage().v.window.LogicalSize.name, 'LogicalSize');
});

test('transformImage and itemFromKind', () => {
  const { image, menu } = mockedPage().v;
  const bytes = new Uint8Array([1]);
  const cases = [
    [null, null],
    [undefined, undefined],
    ['icons/a.png', 'icons/a.png'],
    [new image.Image(9), 9],
    [bytes, bytes],
    [
      [1, 2],
      [1, 2],
    ],
  ];
  for (const [given, sent] of cases) assert.deepEqual(image.transformImage(given), sent);
  const item = menu.itemFromKind([3, 'x', 'Predefined']);
  assert.deepEqual([item.constructor, item.rid, item.id, item.kind], [menu.PredefinedMenuItem, 3, 'x', 'Predefined']);
});

test('modules and enumerations: order, frozen, values', () => {
  const { window } = mockedPage();
  const v = window.__VELIX__;
  assert.deepEqual(Object.keys(v), [
    'app',
    'core',
    'dpi',
    'event',
    'image',
    'menu',
    'mocks',
    'path',
    'tray',
    'webview',
    'webviewWindow',
    'window',
  ]);
  const enumerations = [
    v.app.BundleType,
    v.path.BaseDirectory,
    v.window.UserAttentionType,
    v.window.ProgressBarStatus,
    v.window.EffectState,
    v.window.Effect,
    v.menu.NativeIcon,
    v.event.VelixEvent,
  ];
  for (const object of [...Object.values(v), ...enumerations]) {
    assert.ok(Object.isFrozen(object));
    assert.throws(() => {
      object.extra = 1;
    }, TypeError);
  }
  assert.deepEqual(v.app.BundleType, {
    Nsis: 'nsis',
    Msi: 'msi',
    Deb: 'deb',
    Rpm: 'rpm',
    AppImage: 'appimage',
    App: 'app',
  });
  // Numeric enumerations also map each number back to its name.
  assert.deepEqual(
    [v.path.BaseDirectory.Audio, v.path.BaseDirectory.Template, v.path.BaseDirectory[17]],
    [1, 23, 'AppLog'],
  );
  assert.equal(Object.keys(v.path.BaseDirectory).length, 46);
  assert.deepEqual(
    { ...v.window.UserAttentionType },
    { 1: 'Critical', 2: 'Informational', Critical: 1, Informational: 2 },
  );
  assert.deepEqual(Object.values(v.window.ProgressBarStatus), ['none', 'normal', 'indeterminate', 'paused', 'error']);
  assert.deepEqual(v.window.EffectState, {
    FollowsWindowActiveState: 'followsWindowActiveState',
    Active: 'active',
    Inactive: 'inactive',
  });
  assert.equal(Object.keys(v.window.Effect).length, 25);
  assert.deepEqual(
    [v.window.Effect.AppearanceBased, v.window.Effect.FullScreenUI, v.window.Effect.Mica],
    ['appearanceBased', 'fullScreenUI', 'mica'],
  );
  assert.equal(Object.keys(v.menu.NativeIcon).length, 56);
  assert.ok(Object.entries(v.menu.NativeIcon).every(([name, value]) => name === value));
  assert.deepEqual([v.menu.NativeIcon.IChatTheater, v.menu.NativeIcon.UserGuest], ['IChatTheater', 'UserGuest']);
});

test('mocks: the event service in the page, windows, file addresses, and clearMocks puts the host back', async () => {
  const fetched = [];
  const page = makePage({ answer: (call) => (fetched.push(call.cmd), response({ body: '"from the host"' })) });
  const { core, event, mocks } = page.window.__VELIX__;
  const hostInvoke = page.internals.invoke;
  const handled = [];
  mocks.mockIPC((cmd, args, options) => (handled.push([cmd, args, options]), 'mocked'), { shouldMockEvents: true });

  const seen = [];
  const unlisten = await event.listen('ping', (e) => seen.push(['listen', e]));
  await event.once('ping', (e) => seen.push(['once', e]));
  await event.emit('ping', { n: 1 });
  await event.emit('ping', { n: 2 });
  await unlisten();
  await event.emit('ping', { n: 3 });
  assert.deepEqual(seen, [
    ['listen', { event: 'ping', payload: { n: 1 }, id: 1 }],
    ['once', { event: 'ping', payload: { n: 1 }, id: 2 }],
    ['listen', { event: 'ping', payload: { n: 2 }, id: 1 }],
  ]);
  assert.equal(await core.invoke('greet', { name: 'Ada' }, { headers: { A: 'b' } }), 'mocked');
  await event.emitTo('main', 'ping', 4); // served by the handler: only listen, emit and unlisten are mocked
  assert.deepEqual(handled, [
    ['greet', { name: 'Ada' }, { headers: { A: 'b' } }],
    ['plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'ping', payload: 4 }, undefined],
  ]);

  // Without shouldMockEvents the handler sees the event service's calls too.
  mocks.mockIPC((cmd) => (handled.push(cmd), 5));
  assert.equal(typeof (await event.listen('x', noop)), 'function');
  assert.equal(handled.at(-1), 'plugin:event|listen');

  mocks.mockWindows('second', 'third');
  assert.equal(page.window.__VELIX__.window.getCurrentWindow().label, 'second');
  assert.equal(page.window.__VELIX__.webview.getCurrentWebview().label, 'second');
  mocks.mockConvertFileSrc('windows');
  assert.equal(core.convertFileSrc('C:/a b.png'), 'http://asset.localhost/C%3A%2Fa%20b.png');
  mocks.mockConvertFileSrc('linux');
  assert.equal(core.convertFileSrc('/a', 'img'), 'img://localhost/%2Fa');

  mocks.clearMocks();
  assert.equal(page.internals.invoke, hostInvoke);
  assert.equal(page.window.__VELIX__.window.getCurrentWindow().label, 'main');
  assert.equal(core.convertFileSrc('a'), 'asset://localhost/a');
  assert.equal(await core.invoke('greet'), 'from the host');
  assert.deepEqual(fetched, ['greet']);
  assert.equal(typeof page.window.__VELIX_EVENT_PLUGIN_INTERNALS__.unregisterListener, 'function');
});

test('a page without a host: the injected library loads, and the mocks answer its calls', async () => {
  const window = {};
  new Function('window', librarySource())(window);
  const v = window.__VELIX__;
  assert.equal(v.core.isVelix(), false);
  v.mocks.mockIPC((cmd, args) => [cmd, args], { shouldMockEvents: true });
  v.mocks.mockWindows('main');
  const current = v.window.getCurrentWindow();
  assert.deepEqual(await current.setTitle('T'), ['plugin:window|set_title', { label: 'main', value: 'T' }]);
  const sizes = [];
  await current.onResized((event) => sizes.push(event.payload));
  await v.event.emit('velix://resize', { width: 3, height: 4 });
  assert.ok(sizes[0] instanceof v.dpi.PhysicalSize);
  assert.deepEqual([sizes[0].width, sizes[0].height], [3, 4]);

  v.mocks.clearMocks();
  for (const member of ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'metadata']) {
    assert.equal(member in window.__VELIX_INTERNALS__, false, member);
  }
  assert.equal('unregisterListener' in window.__VELIX_EVENT_PLUGIN_INTERNALS__, false);
});

test('a page that replaces Object.freeze, Promise or JSON after load does not change what the library sends', async () => {
  const expected = await runRows(mockedPage());
  const page = mockedPage();
  const fetchedPage = makePage({ answer: () => response({ body: '"ok"' }) });
  const originals = [Object.freeze, Promise, JSON];
  const touched = [];
  const trap = (name) =>
    function () {
      touched.push(name);
      throw new Error(`${name} replaced by the page`);
    };
  let actual;
  let viaHost;
  globalThis.Promise = trap('Promise');
  globalThis.JSON = { parse: trap('JSON.parse'), stringify: trap('JSON.stringify') };
  Object.freeze = trap('Object.freeze');
  try {
    actual = await runRows(page);
    viaHost = await fetchedPage.window.__VELIX__.window.getCurrentWindow().title();
  } finally {
    [Object.freeze, globalThis.Promise, globalThis.JSON] = originals;
  }
  assert.deepEqual(touched, []);
  assert.equal(viaHost, 'ok');
  assert.equal(actual.length, expected.length);
  for (const [index, [member, calls]] of actual.entries()) {
    assert.deepEqual(
      calls.map(([cmd, args]) => [cmd, wire(args)]),
      expected[index][1].map(([cmd, args]) => [cmd, wire(args)]),
      member,
    );
  }
});
