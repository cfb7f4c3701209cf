// Drives the offline demo page: calls a few commands through the bridge and logs events.
'use strict';

const results = document.getElementById('results');
const events = document.getElementById('events');

function log(list, text, kind) {
  const item = document.createElement('li');
  item.textContent = text;
  if (kind) item.className = kind;
  list.prepend(item);
}

function show(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

const velix = window.__VELIX__;
const state = document.getElementById('bridge-state');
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
document.getElementById('visits').textContent =
  'Start number ' + visits + ' of this profile (local storage), ' + cookieVisits + ' by cookie.';

async function call(cmd) {
  if (!velix) return log(results, cmd + ' → no bridge', 'err');
  const args = cmd.startsWith('plugin:window|') ? { label: 'main' } : cmd === 'greet' ? { name: 'demo' } : {};
  try {
    const answer = await velix.core.invoke(cmd, args);
    log(results, cmd + ' → ' + show(answer), 'ok');
  } catch (error) {
    log(results, cmd + ' ✗ ' + show(error), 'err');
  }
}

for (const button of document.querySelectorAll('button[data-cmd]')) {
  button.addEventListener('click', () => call(button.dataset.cmd));
}

async function listenAll() {
  if (!velix || !velix.event) return;
  const names = ['demo-ping', 'velix://resize', 'velix://move', 'velix://focus', 'velix://blur',
    'velix://theme-changed', 'velix://drag-enter', 'velix://drag-drop', 'velix://drag-leave'];
  for (const name of names) {
    try {
      await velix.event.listen(name, (event) => log(events, event.event + ' ' + show(event.payload)));
    } catch (error) {
      log(events, 'listen ' + name + ' ✗ ' + show(error), 'err');
    }
  }
  log(events, 'listening for ' + names.length + ' events', 'ok');
}

document.getElementById('emit').addEventListener('click', async () => {
  if (!velix || !velix.event) return log(events, 'no bridge', 'err');
  try {
    await velix.event.emit('demo-ping', { at: new Date().toISOString() });
  } catch (error) {
    log(events, 'emit ✗ ' + show(error), 'err');
  }
});

// Show some answers at once, so a screenshot of a fresh start already tells the story.
listenAll()
  .then(() => Promise.all(['plugin:window|title', 'plugin:app|version', 'greet'].map(call)))
  .then(() => velix && velix.event && velix.event.emit('demo-ping', { at: 'start-up' }))
  .catch((error) => log(events, 'emit ✗ ' + show(error), 'err'));
