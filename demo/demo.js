// Drives the offline demo page through the script library window.__VELIX__.
'use strict';

const velix = window.__VELIX__;
const $ = (id) => document.getElementById(id);

function log(list, text, kind) {
  const item = document.createElement('li');
  item.textContent = text;
  if (kind) item.className = kind;
  list.prepend(item);
  while (list.children.length > 12) list.lastChild.remove();
}

function show(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function facts(list, rows) {
  list.replaceChildren();
  for (const [name, value] of rows) {
    const term = document.createElement('dt');
    term.textContent = name;
    const detail = document.createElement('dd');
    detail.textContent = value;
    list.append(term, detail);
  }
}

// Resolves to the value, or to the rejection text marked with ✗.
const settle = (promise) => promise.then(show, (error) => '✗ ' + show(error));

const state = $('bridge-state');
if (velix && velix.core) {
  state.textContent = 'Desktop bridge found: window.__VELIX__ with ' + Object.keys(velix).join(', ');
  state.className = 'ok';
} else {
  state.textContent = 'No desktop bridge: this page is running in an ordinary browser.';
  state.className = 'missing';
}

// The profile is persistent: both counters go on across restarts of the program.
const visits = Number(localStorage.getItem('demo-visits') || 0) + 1;
localStorage.setItem('demo-visits', String(visits));
const cookieVisits = Number((document.cookie.match(/(?:^|; )demo_visits=(\d+)/) || [])[1] || 0) + 1;
document.cookie = 'demo_visits=' + cookieVisits + '; max-age=31536000; secure; samesite=strict';
$('visits').textContent = 'Start number ' + visits + ' of this profile (local storage), ' + cookieVisits + ' by cookie.';

async function showApp() {
  const { app } = velix;
  facts($('app-facts'), [
    ['name', await settle(app.getName())],
    ['version', await settle(app.getVersion())],
    ['identifier', await settle(app.getIdentifier())],
    ['shell version', await settle(app.getVelixVersion())],
    ['bundle type', await settle(app.getBundleType())],
  ]);
}

async function showFolders() {
  const { path } = velix;
  facts($('folders'), [
    ['home', await settle(path.homeDir())],
    ['downloads', await settle(path.downloadDir())],
    ['app data', await settle(path.appDataDir())],
    ['app log', await settle(path.appLogDir())],
    ['temporary', await settle(path.tempDir())],
    ['join("a", "..", "b")', await settle(path.join('a', '..', 'b'))],
    ['separator', path.sep()],
  ]);
}

async function showWindow() {
  const current = velix.window.getCurrentWindow();
  const scale = await current.scaleFactor();
  const inner = await current.innerSize();
  const outer = await current.outerPosition();
  const monitor = await velix.window.currentMonitor();
  facts($('window-panel'), [
    ['label', current.label],
    ['title', await settle(current.title())],
    ['inner size', inner.width + ' × ' + inner.height + ' (logical ' + inner.toLogical(scale).width + ' × ' +
      inner.toLogical(scale).height + ')'],
    ['position', outer.x + ', ' + outer.y],
    ['maximised', String(await current.isMaximized())],
    ['focused', String(await current.isFocused())],
    ['theme', await settle(current.theme())],
    ['monitor', monitor ? (monitor.name || 'unnamed') + ', ' + monitor.size.width + ' × ' + monitor.size.height : 'none'],
  ]);
}

async function followWindow() {
  const current = velix.window.getCurrentWindow();
  const refresh = () => showWindow().catch((error) => log($('events'), 'window ✗ ' + show(error), 'err'));
  await current.onResized(refresh);
  await current.onMoved(refresh);
  await current.onFocusChanged(refresh);
  await current.onThemeChanged(refresh);
  await refresh();
}

async function showImage() {
  const size = 64;
  const pixels = new Uint8Array(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const i = (y * size + x) * 4;
      pixels[i] = x * 4;
      pixels[i + 1] = y * 4;
      pixels[i + 2] = 200;
      pixels[i + 3] = 255;
    }
  }
  const image = await velix.image.Image.new(pixels, size, size);
  const measured = await image.size();
  const back = await image.rgba();
  const context = $('image').getContext('2d');
  context.putImageData(new ImageData(new Uint8ClampedArray(back), measured.width, measured.height), 0, 0);
  const same = back.length === pixels.length && back.every((value, i) => value === pixels[i]);
  $('image-state').textContent =
    'resource ' + image.rid + ', ' + measured.width + ' × ' + measured.height + ', bytes back ' + (same ? 'intact' : 'changed');
  await image.close();
}

async function buildMenus() {
  const { Menu } = velix.menu;
  const picked = (id) => log($('menu-log'), 'picked ' + id, 'ok');
  const bar = await Menu.new({
    action: picked,
    items: [
      {
        text: 'File',
        items: [
          { id: 'file-new', text: 'New note', accelerator: 'CmdOrCtrl+N' },
          { id: 'file-save', text: 'Save', accelerator: 'CmdOrCtrl+S' },
          { item: 'Separator' },
          { item: 'CloseWindow' },
        ],
      },
      { text: 'Edit', items: [{ item: 'Undo' }, { item: 'Redo' }, { item: 'Separator' }, { item: 'Copy' },
        { item: 'Paste' }, { item: 'SelectAll' }] },
      { text: 'View', items: [{ id: 'view-compact', text: 'Compact list', checked: false }] },
      { text: 'Help', items: [{ item: { About: { name: 'NUBO', version: '0.1.0', comments: 'The demo of NUBO desktop' } } }] },
    ],
  });
  await bar.setAsWindowMenu();
  const context = await Menu.new({
    action: picked,
    items: [
      { id: 'context-refresh', text: 'Refresh the panels' },
      { id: 'context-notify', text: 'Notify me' },
      { item: 'Separator' },
      { item: 'Copy' },
    ],
  });
  document.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    context.popup().catch((error) => log($('menu-log'), 'popup ✗ ' + show(error), 'err'));
  });
}

async function listenToEvents() {
  for (const name of ['demo-ping', 'velix://drag-drop']) {
    await velix.event.listen(name, (event) => log($('events'), event.event + ' ' + show(event.payload)));
  }
}

$('notify').addEventListener('click', () => {
  new Notification('Hello from NUBO', { body: 'Sent by the demo page at ' + new Date().toLocaleTimeString() });
});
$('open').addEventListener('click', () => {
  velix.opener.openUrl('https://nubo.in/').catch((error) => log($('events'), 'openUrl ✗ ' + show(error), 'err'));
});
$('emit').addEventListener('click', () => velix.event.emit('demo-ping', { at: new Date().toISOString() }));
$('set-title').addEventListener('click', async () => {
  log($('events'), 'setTitle → ' + (await settle(velix.window.getCurrentWindow().setTitle('Renamed'))));
});
$('greet').addEventListener('click', async () => {
  log($('events'), 'greet → ' + (await settle(velix.core.invoke('greet', { name: 'demo' }))));
});

// Every panel on its own: one that fails says so and leaves the others alone.
if (velix && velix.core) {
  for (const [name, step] of [['app', showApp], ['folders', showFolders], ['window', followWindow],
    ['image', showImage], ['menus', buildMenus], ['events', listenToEvents]]) {
    step().catch((error) => log($('events'), name + ' ✗ ' + show(error), 'err'));
  }
}
