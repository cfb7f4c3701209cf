// Misuses of window.__VELIX__ that the declarations must refuse: each marked line is one expected error.
/// <reference path="../../page_scripts/velix.d.ts" />

async function misuse(): Promise<void> {
  const { app, dpi, menu, path, window: windows } = window.__VELIX__;
  const current = windows.getCurrentWindow();
  await current.setTitle(42); // error TS2345
  await current.setSize({ width: 1, height: 2 }); // error TS2345
  await current.fly(); // error TS2339
  const version: number = await app.getVersion(); // error TS2322
  await path.join(['a', 'b']); // error TS2345
  const size = new dpi.LogicalSize('wide', 2); // error TS2345
  await menu.MenuItem.new({ id: 'no-text' }); // error TS2345
  await menu.Menu.new({ items: [{ item: 'Rewind' }] }); // error TS2322
  const directory: Velix.BaseDirectory = 24; // error TS2322
  window.__VELIX__.unknownModule.call(); // error TS2339
  await current.requestUserAttention('Critical'); // error TS2345
  new Velix.Window('x'); // error TS2708
  console.log(version, size, directory);
}

void misuse();
