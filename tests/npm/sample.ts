// Page code of the hosted app that uses every module through the package's exports; it must type-check.
import {
  app,
  core,
  dpi,
  event,
  image,
  isNubo,
  menu,
  mocks,
  notification,
  opener,
  path,
  tray,
  velix,
  webview,
  webviewWindow,
  window as windows,
} from '@nubo/desktop-api';
import { installLibrary } from '@nubo/desktop-api/testing';

export async function useEveryModule(): Promise<void> {
  const library: Velix.Library = isNubo() ? velix() : installLibrary();
  const version: string = await app.getVersion();
  const bundle: Velix.BundleType | null = await app.getBundleType();
  const greeting = await core.invoke<string>('greet', { name: 'Ada' });
  const channel = new core.Channel<number>((message) => console.log(message * 2));
  const physical: Velix.PhysicalSize = new dpi.LogicalSize(800, 600).toPhysical(1.5);
  const unlisten: Velix.UnlistenFn = await event.listen<{ n: number }>('ping', (e) => console.log(e.payload.n));
  await event.emitTo({ kind: 'Window', label: 'main' }, 'ping', { n: 1 });
  const pixels: Velix.Image = await image.Image.new(new Uint8Array([0, 0, 0, 255]), 1, 1);
  const bar = await menu.Menu.new({ items: [{ id: 'open', text: '&Open', accelerator: 'CmdOrCtrl+O' }] });
  const previous: Velix.Menu | null = await bar.setAsWindowMenu();
  mocks.mockIPC((cmd) => (cmd === 'plugin:app|version' ? '0.1.0' : null), { shouldMockEvents: true });
  mocks.clearMocks();
  notification.sendNotification({ title: 'NUBO', body: 'Saved' });
  const granted: boolean = await notification.isPermissionGranted();
  await opener.openUrl('https://nubo.in/');
  const shown: null = await opener.revealItemInDir(['/tmp/a.txt']);
  const log: string = await path.join(await path.appLogDir(), 'today.log');
  const trayIcon: Velix.TrayIcon = await tray.TrayIcon.new({ icon: pixels, tooltip: 'NUBO' });
  const zoomed: Promise<void> = webview.getCurrentWebview().setZoom(1.25);
  const maximized: boolean = await webviewWindow.getCurrentWebviewWindow().isMaximized();
  const size: Velix.PhysicalSize = await windows.getCurrentWindow().innerSize();
  const monitor: Velix.Monitor | null = await windows.currentMonitor();
  await unlisten();
  console.log(library, version, bundle, greeting, channel, physical, previous, granted, shown, log, trayIcon);
  console.log(await zoomed, maximized, size, monitor);
}
