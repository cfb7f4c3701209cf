// A page script that uses every module of window.__VELIX__ the way page code does; it must type-check.
/// <reference path="../../page_scripts/velix.d.ts" />

async function useEveryModule(): Promise<void> {
  const {
    app,
    core,
    dpi,
    event,
    image,
    menu,
    mocks,
    path,
    tray,
    webview,
    webviewWindow,
    window: windows,
  } = window.__VELIX__;

  const version: string = await app.getVersion();
  const bundle: Velix.BundleType | null = await app.getBundleType();
  const isNsis: boolean = bundle === app.BundleType.Nsis;
  const icon: Velix.Image | null = await app.defaultWindowIcon();
  const multiple: boolean = await app.supportsMultipleWindows();
  await app.setTheme('dark');
  const backListener: Velix.PluginListener = await app.onBackButtonPress(({ canGoBack }) => console.log(canGoBack));
  await backListener.unregister();

  const greeting = await core.invoke<string>('greet', { name: 'Ada' }, { headers: { 'X-Trace': '1' } });
  const channel = new core.Channel<number>((message) => console.log(message * 2));
  await core.invoke('plugin:example|stream', { channel });
  const address: string = core.convertFileSrc('C:/photos/a.png');
  const id: number = core.transformCallback<string>((text) => text.length, true);
  await new core.Resource(id).close();
  const ipcKey: '__VELIX_TO_IPC_KEY__' = core.SERIALIZE_TO_IPC_FN;

  const logical = new dpi.LogicalSize(800, 600);
  const physical: Velix.PhysicalSize = logical.toPhysical(1.5);
  const point = new dpi.PhysicalPosition({ Physical: { x: 1, y: 2 } });
  const tagged = new dpi.Size(physical);
  const back: Velix.LogicalSize = tagged.toLogical(1.5);

  const unlisten: Velix.UnlistenFn = await event.listen<{ n: number }>('ping', (e) => console.log(e.payload.n), {
    target: { kind: 'Window', label: 'main' },
  });
  await event.once(event.VelixEvent.WINDOW_CREATED, (e) => console.log(e.id));
  await event.emit('ping', { n: 1 });
  await event.emitTo('main', 'ping');
  await unlisten();

  const pixels = await image.Image.new(new Uint8Array([0, 0, 0, 255]), 1, 1);
  const rgba: Uint8Array = await pixels.rgba();
  const { width }: Velix.ImageSize = await pixels.size();
  const sent: number = image.transformImage(pixels);
  const pathSent: string = image.transformImage('icons/a.png');

  const quit = await menu.PredefinedMenuItem.new({ item: 'Quit' });
  const about = await menu.PredefinedMenuItem.new({ item: { About: { name: 'NUBO', icon: pixels } } });
  const check = await menu.CheckMenuItem.new({ id: 'dark', text: 'Dark', checked: true, action: (item) => item });
  const file = await menu.Submenu.new({
    text: 'File',
    icon: menu.NativeIcon.Folder,
    items: [check, { id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O', action: (item) => console.log(item) }],
  });
  const bar = await menu.Menu.new({ items: [file, quit, about], action: (item) => console.log(item) });
  const checked: boolean = await check.isChecked();
  for (const entry of await bar.items()) {
    if (entry.kind === 'Check') await entry.setChecked(!checked);
    if (entry.kind === 'Submenu') await entry.append({ text: 'More' });
  }
  const previous: Velix.Menu | null = await bar.setAsWindowMenu(windows.getCurrentWindow());
  await bar.popup(new dpi.LogicalPosition(10, 20), 'main');
  const found: Velix.MenuEntry | null = await bar.get('open');
  const fromKind = menu.itemFromKind([1, 'x', 'Icon']);

  const dataDir: string = await path.appDataDir();
  const joined: string = await path.join(dataDir, 'a', 'b.txt');
  const absolute: boolean = await path.isAbsolute(joined);
  const separator: string = path.sep() + path.delimiter();
  const logs: string = await path.resolveResource('logs');
  const directory: Velix.BaseDirectory = path.BaseDirectory.AppLog;

  const trayIcon = await tray.TrayIcon.new({ icon: pixels, menu: bar, tooltip: 'NUBO' });
  await trayIcon.setMenu(null);
  const again: Velix.TrayIcon | null = await tray.TrayIcon.getById(trayIcon.id);

  const current = windows.getCurrentWindow();
  const title: string = await current.title();
  const size: Velix.PhysicalSize = await current.innerSize();
  await current.setSize(new windows.LogicalSize(1024, 768));
  await current.setMinSize(null);
  await current.setSizeConstraints({ minWidth: 960 });
  await current.requestUserAttention(windows.UserAttentionType.Critical);
  await current.setProgressBar({ status: windows.ProgressBarStatus.Normal, progress: 40 });
  await current.setEffects({ effects: [windows.Effect.Mica], state: windows.EffectState.Active });
  const stopDrops = await current.onDragDropEvent((e) => {
    if (e.payload.type === 'drop') console.log(e.payload.paths, e.payload.position.x);
  });
  await current.onCloseRequested(async (request) => {
    if (!(await current.isMaximized())) request.preventDefault();
  });
  await stopDrops();
  const monitor: Velix.Monitor | null = await windows.currentMonitor();
  const focused: Velix.Window | null = await windows.Window.getFocusedWindow();
  const created = new windows.Window('second', { parent: current, title: 'Second' });
  await created.once('velix://created', () => console.log('created'));

  const view = webview.getCurrentWebview();
  const viewPosition: Velix.PhysicalPosition = await view.position();
  await view.setZoom(1.25);
  const owner: Velix.Window = view.window;
  const all: Velix.Webview[] = await webview.getAllWebviews();

  const both = webviewWindow.getCurrentWebviewWindow();
  const maximized: boolean = await both.isMaximized();
  await both.setZoom(2);
  await both.setBackgroundColor([0, 0, 0]);

  mocks.mockIPC((cmd, args) => (cmd === 'plugin:app|version' ? '0.1.0' : args), { shouldMockEvents: true });
  mocks.mockWindows('main', 'other');
  mocks.mockConvertFileSrc('windows');
  mocks.clearMocks();

  await window.__VELIX__.opener.openUrl('https://example.com/');
  window.__VELIX__.notification.sendNotification({ title: 'NUBO', body: 'Saved' });
  const granted: boolean = await window.__VELIX__.notification.isPermissionGranted();

  console.log(version, isNsis, icon, multiple, greeting, address, ipcKey, point, back, rgba, width, sent, pathSent);
  console.log(previous, found, fromKind, absolute, separator, logs, directory, again, title, size, monitor);
  console.log(focused, viewPosition, owner, all, maximized, granted);
}

void useEveryModule();
