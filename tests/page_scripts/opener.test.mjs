// The URL-opening page scripts under Node's test runner: the link-click script and the `opener` module.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { clickEvent, element, makePage, response, servicePage, unhandledRejections } from './shim.mjs';

// A page whose start-up calls are done, so `calls` holds only what the test does.
async function openerPage(answers) {
  const page = servicePage({ answers });
  await page.settle();
  page.calls.length = 0;
  return page;
}

test('the link-click script is one header line and then 551 bytes ending in a line feed', () => {
  const bytes = readFileSync(new URL('../../page_scripts/open_links.js', import.meta.url));
  const start = bytes.indexOf(0x0a) + 1;
  assert.ok(bytes.subarray(0, start).toString().startsWith('//'));
  assert.equal(bytes.subarray(start).toString().startsWith('//'), false);
  assert.equal(bytes.length - start, 551);
  assert.equal(bytes.at(-1), 0x0a);
});

test('the link-click script listens for clicks on window, bubbling, without options', async () => {
  const page = await openerPage();
  assert.equal(page.windowListeners.length, 1);
  const [type, handler, ...rest] = page.windowListeners[0];
  assert.equal(type, 'click');
  assert.equal(typeof handler, 'function');
  assert.deepEqual(rest, []);
});

test('link clicks: which ones go to the desktop', async () => {
  const page = await openerPage();
  const link = (href, target = '', nodeName = 'A') => element(nodeName, { href, target });
  const blank = link('https://example.com/a', '_blank');
  const span = element('SPAN');
  const host = element('VELIX-CARD');
  const shadowRoot = element('#document-fragment');
  const ancestors = [element('BODY'), element('HTML'), element('#document'), page.window];
  // [why, composed path, event fields, the address sent or null]
  const cases = [
    ['_blank https link', [blank, ...ancestors], {}, 'https://example.com/a'],
    ['plain click on a link without target', [link('https://example.com/a'), ...ancestors], {}, null],
    ['Ctrl-click on http', [link('http://example.com/')], { ctrlKey: true }, 'http://example.com/'],
    ['Shift-click on mailto', [link('mailto:ada@example.com')], { shiftKey: true }, 'mailto:ada@example.com'],
    ['Ctrl-click on tel', [link('tel:+4930123')], { ctrlKey: true }, 'tel:+4930123'],
    ['Alt held', [blank], { altKey: true }, null],
    ['Meta held', [blank], { metaKey: true }, null],
    ['Ctrl with Meta held', [blank], { ctrlKey: true, metaKey: true }, null],
    ['middle button', [blank], { button: 1 }, null],
    ['secondary button', [blank], { button: 2 }, null],
    ['default already prevented', [blank], { defaultPrevented: true }, null],
    ['_blank ftp', [link('ftp://example.com/f', '_blank')], {}, null],
    ['_blank javascript', [link('javascript:void(0)', '_blank')], {}, null],
    ['_blank file', [link('file:///etc/hosts', '_blank')], {}, null],
    ['Ctrl-click on a velix page', [link('velix://localhost/index.html')], { ctrlKey: true }, null],
    ['empty href', [link('', '_blank')], {}, null],
    ['no link on the path', [span, ...ancestors], { ctrlKey: true }, null],
    ['a link around the clicked element', [span, element('DIV'), blank, ...ancestors], {}, 'https://example.com/a'],
    ['lower-case node name', [link('https://example.com/b', '_blank', 'a')], {}, 'https://example.com/b'],
    [
      'a non-Node named A is passed over',
      [{ nodeName: 'A', href: 'https://no.example/', target: '_blank' }, blank],
      {},
      'https://example.com/a',
    ],
    ['the first link wins', [link('https://example.com/inner'), blank], {}, null],
    [
      'a link inside a shadow tree',
      [span, link('https://example.com/in', '_blank'), shadowRoot, host, ...ancestors],
      {},
      'https://example.com/in',
    ],
    ['a link around a shadow host', [span, shadowRoot, host, blank, ...ancestors], {}, 'https://example.com/a'],
    ['the address as the URL parser writes it', [link('HTTPS://Example.COM', '_blank')], {}, 'https://example.com/'],
  ];
  for (const [why, path, init, sent] of cases) {
    const before = page.calls.length;
    const event = page.dispatch(clickEvent(path, init));
    await page.settle();
    assert.deepEqual(page.scriptErrors, [], why);
    assert.equal(event.defaultPrevented, sent !== null || init.defaultPrevented === true, why);
    assert.deepEqual(page.calls.slice(before), sent === null ? [] : [['plugin:opener|open_url', { url: sent }]], why);
  }
});

test('an unparsable address ends the listener with a script error and the click proceeds', async () => {
  const page = await openerPage();
  const event = page.dispatch(clickEvent([element('A', { href: 'https://exa mple.com/', target: '_blank' })]));
  await page.settle();
  assert.equal(page.scriptErrors.length, 1);
  assert.ok(page.scriptErrors[0] instanceof TypeError);
  assert.equal(event.defaultPrevented, false);
  assert.deepEqual(page.calls, []);
});

test('a refused open from a link click is left unhandled', async () => {
  const page = await openerPage({
    'plugin:opener|open_url': () => {
      throw 'Not allowed to open url https://example.com/';
    },
  });
  const reasons = await unhandledRejections(async () => {
    const event = page.dispatch(clickEvent([element('A', { href: 'https://example.com', target: '_blank' })]));
    assert.equal(event.defaultPrevented, true);
    await page.settle();
  });
  assert.deepEqual(reasons, ['Not allowed to open url https://example.com/']);
});

test('the opener module: installed read-only and hidden, also as the global variable', async () => {
  const page = await openerPage();
  const { window } = page;
  const descriptor = Object.getOwnPropertyDescriptor(window.__VELIX__, 'opener');
  assert.deepEqual(
    { enumerable: descriptor.enumerable, writable: descriptor.writable, configurable: descriptor.configurable },
    { enumerable: false, writable: false, configurable: false },
  );
  assert.equal(page.scripts.api_opener('__VELIX_PLUGIN_OPENER__'), descriptor.value);
  assert.deepEqual(Object.keys(descriptor.value), ['openUrl', 'openPath', 'revealItemInDir']);
  assert.equal(Object.keys(window.__VELIX__).includes('opener'), false);
});

test('opener members: arguments, an omitted program, results and rejections', async () => {
  const page = await openerPage({
    'plugin:opener|open_path': () => {
      throw 'Command open_path not allowed by ACL';
    },
  });
  const { opener } = page.window.__VELIX__;
  // [call, the command's arguments, what the promise resolves to]
  const cases = [
    [
      () => opener.openUrl('https://example.com/'),
      ['plugin:opener|open_url', { url: 'https://example.com/' }],
      undefined,
    ],
    [
      () => opener.openUrl('https://example.com/', 'firefox'),
      ['plugin:opener|open_url', { url: 'https://example.com/', with: 'firefox' }],
      undefined,
    ],
    [() => opener.revealItemInDir('/tmp/a.txt'), ['plugin:opener|reveal_item_in_dir', { paths: ['/tmp/a.txt'] }], null],
    [
      () => opener.revealItemInDir(['/tmp/a.txt', '/var/b']),
      ['plugin:opener|reveal_item_in_dir', { paths: ['/tmp/a.txt', '/var/b'] }],
      null,
    ],
    [() => opener.revealItemInDir([]), ['plugin:opener|reveal_item_in_dir', { paths: [] }], null],
  ];
  for (const [call, sent, result] of cases) {
    page.calls.length = 0;
    assert.equal(await call(), result);
    assert.deepEqual(page.calls, [sent]);
  }
  page.calls.length = 0;
  await assert.rejects(opener.openPath('/tmp/a.txt'), (error) => error === 'Command open_path not allowed by ACL');
  assert.deepEqual(page.calls, [['plugin:opener|open_path', { path: '/tmp/a.txt' }]]);
});

test('openUrl settles only once the command has finished', async () => {
  let finish;
  const page = makePage({
    services: true,
    answer: (call) => {
      if (call.cmd !== 'plugin:opener|open_url') return response();
      return new Promise((resolve) => (finish = () => resolve(response())));
    },
  });
  let settled = false;
  const pending = page.window.__VELIX__.opener.openUrl('https://example.com/').then(() => (settled = true));
  await page.settle();
  assert.equal(settled, false);
  finish();
  await pending;
  assert.equal(settled, true);
});

test('without the script API the opener script does nothing', () => {
  const page = makePage({ bundle: false });
  const variable = page.runScript('api_opener');
  assert.equal(variable('__VELIX_PLUGIN_OPENER__'), undefined);
  assert.equal(page.window.__VELIX__, undefined);
});
