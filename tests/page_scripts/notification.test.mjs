// The notification page scripts under Node's test runner: the `Notification` replacement and the module.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { makePage, servicePage, unhandledRejections } from './shim.mjs';

// A page whose initial permission check has finished; `calls` then holds only what the test does.
async function notificationPage(options) {
  const page = servicePage(options);
  await page.settle();
  page.calls.length = 0;
  return page;
}

test('the initial permission check in both platform forms', async () => {
  const refuse = () => {
    throw 'Command is_permission_granted not found';
  };
  // [form, the host's answer, permission afterwards, whether the host was asked]
  const cases = [
    ['windows', true, 'denied', false],
    ['linux', true, 'granted', true],
    ['linux', false, 'denied', true],
    ['linux', 'granted', 'denied', true],
    ['linux', refuse, 'denied', true],
  ];
  for (const [platform, answer, permission, asked] of cases) {
    const why = `${platform}, host answers ${typeof answer === 'function' ? 'with a refusal' : answer}`;
    const page = servicePage({ platform, answers: { 'plugin:notification|is_permission_granted': answer } });
    assert.equal(page.window.Notification.permission, 'default', why);
    await page.settle();
    assert.equal(page.window.Notification.permission, permission, why);
    const expected = asked ? [['plugin:notification|is_permission_granted', {}]] : [];
    assert.deepEqual(page.calls, expected, why);
  }
});

test('Notification sends with or without new, into the caller\'s frozen options', async () => {
  const page = await notificationPage({ platform: 'windows' });
  const { Notification } = page.window;
  assert.equal(Notification.permission, 'denied'); // no check before sending
  const options = { body: 'Tea & cake', sound: 'Default' };
  const made = new Notification('Hi', options);
  assert.deepEqual(Object.getOwnPropertyNames(made), []);
  assert.deepEqual(options, { body: 'Tea & cake', sound: 'Default', title: 'Hi' });
  assert.ok(Object.isFrozen(options));
  assert.equal(Notification('Plain'), undefined);
  // [title, options, the options sent]
  const cases = [
    [undefined, { body: 'b' }, { body: 'b' }], // an undefined title drops out of the JSON
    ['Hi', undefined, { title: 'Hi' }],
    ['Hi', null, { title: 'Hi' }],
    ['Hi', 0, { title: 'Hi' }],
    ['Hi', '', { title: 'Hi' }],
  ];
  for (const [title, given] of cases) new Notification(title, given);
  await page.settle();
  assert.deepEqual(page.calls, [
    ['plugin:notification|notify', { options: { body: 'Tea & cake', sound: 'Default', title: 'Hi' } }],
    ['plugin:notification|notify', { options: { title: 'Plain' } }],
    ...cases.map(([, , sent]) => ['plugin:notification|notify', { options: sent }]),
  ]);
});

test('a refused notification surfaces as an unhandled rejection', async () => {
  const text = "invalid args `options` for command `notify`: invalid type: integer `1`, expected a string";
  const page = await notificationPage({
    answers: {
      'plugin:notification|notify': () => {
        throw text;
      },
    },
  });
  const reasons = await unhandledRejections(async () => {
    new page.window.Notification(1);
    await page.settle();
  });
  assert.deepEqual(reasons, [text]);
});

test('Notification.permission is an enumerable getter the page cannot assign', async () => {
  const page = await notificationPage({ platform: 'windows' });
  const { Notification } = page.window;
  const descriptor = Object.getOwnPropertyDescriptor(Notification, 'permission');
  assert.equal(descriptor.enumerable, true);
  assert.equal(typeof descriptor.get, 'function');
  assert.throws(
    () => (Notification.permission = 'granted'),
    (error) => error instanceof Error && error.message === 'Readonly property',
  );
  assert.equal(Notification.permission, 'denied');
});

test('requestPermission maps the host\'s answer, resolves to it and ignores a callback', async () => {
  // [the host's answer, the page's permission afterwards]
  const cases = [
    ['granted', 'granted'],
    ['denied', 'denied'],
    ['prompt', 'default'],
    ['prompt-with-rationale', 'default'],
  ];
  for (const [answer, permission] of cases) {
    const page = await notificationPage({ answers: { 'plugin:notification|request_permission': answer } });
    const { Notification } = page.window;
    let called = false;
    assert.equal(await Notification.requestPermission(() => (called = true)), answer);
    assert.equal(Notification.permission, permission, answer);
    assert.equal(called, false);
    assert.deepEqual(page.calls, [['plugin:notification|request_permission', {}]]);
  }
  const refusing = await notificationPage({
    answers: {
      'plugin:notification|request_permission': () => {
        throw 'Command request_permission not allowed by ACL';
      },
    },
  });
  await assert.rejects(refusing.window.Notification.requestPermission());
  assert.equal(refusing.window.Notification.permission, 'denied');
});

test('the notification module: installed read-only and hidden, also as the global variable', async () => {
  const page = await notificationPage();
  const descriptor = Object.getOwnPropertyDescriptor(page.window.__VELIX__, 'notification');
  assert.deepEqual(
    { enumerable: descriptor.enumerable, writable: descriptor.writable, configurable: descriptor.configurable },
    { enumerable: false, writable: false, configurable: false },
  );
  assert.equal(page.scripts.api_notification('__VELIX_PLUGIN_NOTIFICATION__'), descriptor.value);
  assert.deepEqual(Object.keys(descriptor.value), [
    'sendNotification',
    'requestPermission',
    'isPermissionGranted',
    'registerActionTypes',
    'pending',
    'cancel',
    'cancelAll',
    'active',
    'removeActive',
    'removeAllActive',
    'createChannel',
    'removeChannel',
    'channels',
    'onAction',
    'onNotificationReceived',
    'Schedule',
    'ScheduleEvery',
    'Importance',
    'Visibility',
  ]);
});

test('notification members call their commands', async () => {
  const page = await notificationPage({
    answers: {
      'plugin:notification|listChannels': () => {
        throw 'Command plugin:notification|listChannels not allowed by ACL';
      },
    },
  });
  const notification = page.window.__VELIX__.notification;
  const when = new Date(Date.UTC(2030, 0, 2, 3, 4, 5));
  // [call, the command, its arguments]
  const cases = [
    [() => notification.sendNotification('Hi'), 'notify', { options: { title: 'Hi' } }],
    [
      () => notification.sendNotification({ title: 'T', body: 'B', schedule: notification.Schedule.at(when) }),
      'notify',
      {
        options: {
          title: 'T',
          body: 'B',
          schedule: { at: { date: '2030-01-02T03:04:05.000Z', repeating: false, allowWhileIdle: false } },
        },
      },
    ],
    [() => notification.registerActionTypes([{ id: 'reply' }]), 'register_action_types', { types: [{ id: 'reply' }] }],
    [() => notification.pending(), 'get_pending', {}],
    [() => notification.cancel([1, 2]), 'cancel', { notifications: [1, 2] }],
    [() => notification.cancelAll(), 'cancel', {}],
    [() => notification.active(), 'get_active', {}],
    [() => notification.removeActive([{ id: 1 }]), 'remove_active', { notifications: [{ id: 1 }] }],
    [() => notification.removeAllActive(), 'remove_active', {}],
    [() => notification.createChannel({ id: 'news', name: 'News' }), 'create_channel', { id: 'news', name: 'News' }],
    [() => notification.removeChannel('news'), 'delete_channel', { id: 'news' }],
    [() => notification.channels().catch(() => {}), 'listChannels', {}],
  ];
  for (const [call, command, args] of cases) {
    page.calls.length = 0;
    await call();
    await page.settle();
    assert.deepEqual(page.calls, [[`plugin:notification|${command}`, args]], command);
  }
  await assert.rejects(
    notification.channels(),
    (error) => error === 'Command plugin:notification|listChannels not allowed by ACL',
  );
});

test('permission through the module: asks the host only while undecided', async () => {
  const page = await notificationPage({
    answers: {
      'plugin:notification|is_permission_granted': false,
      'plugin:notification|request_permission': 'prompt',
    },
  });
  const notification = page.window.__VELIX__.notification;
  assert.equal(page.window.Notification.permission, 'denied');
  assert.equal(await notification.isPermissionGranted(), false);
  assert.deepEqual(page.calls, []);
  assert.equal(await notification.requestPermission(), 'prompt');
  assert.equal(page.window.Notification.permission, 'default');
  assert.equal(await notification.isPermissionGranted(), false);
  assert.deepEqual(page.calls.map(([command]) => command), [
    'plugin:notification|request_permission',
    'plugin:notification|is_permission_granted',
  ]);

  const granted = await notificationPage({ answers: { 'plugin:notification|is_permission_granted': true } });
  assert.equal(await granted.window.__VELIX__.notification.isPermissionGranted(), true);
  assert.deepEqual(granted.calls, []);
});

test('onAction and onNotificationReceived register channel listeners', async () => {
  const page = await notificationPage();
  const notification = page.window.__VELIX__.notification;
  const seen = [];
  const action = await notification.onAction((data) => seen.push(data));
  const received = await notification.onNotificationReceived(() => {});
  assert.deepEqual([action.plugin, action.event], ['notification', 'actionPerformed']);
  assert.deepEqual([received.plugin, received.event], ['notification', 'notification']);
  page.internals.runCallback(action.channelId, { index: 0, message: { actionId: 'reply' } });
  assert.deepEqual(seen, [{ actionId: 'reply' }]);
  await action.unregister();
  assert.deepEqual(page.calls, [
    ['plugin:notification|register_listener', { event: 'actionPerformed', handler: `__CHANNEL__:${action.channelId}` }],
    ['plugin:notification|register_listener', { event: 'notification', handler: `__CHANNEL__:${received.channelId}` }],
    ['plugin:notification|remove_listener', { event: 'actionPerformed', channelId: action.channelId }],
  ]);

  // Where the host does not handle listeners (Windows), registering rejects.
  const notFound = (name) => () => {
    throw `Command ${name} not found`;
  };
  const windows = await notificationPage({
    platform: 'windows',
    answers: {
      'plugin:notification|register_listener': notFound('register_listener'),
      'plugin:notification|registerListener': notFound('registerListener'),
    },
  });
  await assert.rejects(windows.window.__VELIX__.notification.onAction(() => {}));
});

test('schedules and enumerations', () => {
  const { Schedule, ScheduleEvery, Importance, Visibility } = makePage({ services: true, platform: 'windows' }).window
    .__VELIX__.notification;
  const when = new Date(0);
  assert.deepEqual(Schedule.at(when), {
    at: { date: when, repeating: false, allowWhileIdle: false },
    interval: undefined,
    every: undefined,
  });
  assert.deepEqual(Schedule.at(when, true, true).at, { date: when, repeating: true, allowWhileIdle: true });
  assert.deepEqual(Schedule.interval({ hour: 1 }), {
    at: undefined,
    interval: { interval: { hour: 1 }, allowWhileIdle: false },
    every: undefined,
  });
  assert.deepEqual(Schedule.every(ScheduleEvery.TwoWeeks, 2, true), {
    at: undefined,
    interval: undefined,
    every: { interval: 'twoWeeks', count: 2, allowWhileIdle: true },
  });
  assert.deepEqual(
    { ...ScheduleEvery },
    {
      Year: 'year',
      Month: 'month',
      TwoWeeks: 'twoWeeks',
      Week: 'week',
      Day: 'day',
      Hour: 'hour',
      Minute: 'minute',
      Second: 'second',
    },
  );
  assert.deepEqual(
    { ...Importance },
    { None: 0, Min: 1, Low: 2, Default: 3, High: 4, 0: 'None', 1: 'Min', 2: 'Low', 3: 'Default', 4: 'High' },
  );
  assert.deepEqual({ ...Visibility }, { Secret: -1, Private: 0, Public: 1, '-1': 'Secret', 0: 'Private', 1: 'Public' });
});

test('without the script API the notification script does nothing', () => {
  const page = makePage({ bundle: false });
  const variable = page.runScript('api_notification');
  assert.equal(variable('__VELIX_PLUGIN_NOTIFICATION__'), undefined);
  assert.equal(page.window.__VELIX__, undefined);
});
