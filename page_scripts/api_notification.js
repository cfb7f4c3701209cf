// Module `notification` of the script API: notifications, permission, schedules and the service's listeners.
if (window.__VELIX__) {
  var __VELIX_PLUGIN_NOTIFICATION__ = (function () {
    const invoke = (cmd, args) => window.__VELIX_INTERNALS__.invoke(cmd, args);
    const { addPluginListener } = window.__VELIX__.core;

    // Names to values, plus the reverse mapping from each value back to its name.
    function twoWayEnum(entries) {
      const mapping = {};
      for (const [name, value] of Object.entries(entries)) {
        mapping[name] = value;
        mapping[value] = name;
      }
      return Object.freeze(mapping);
    }

    const ScheduleEvery = Object.freeze({
      Year: 'year',
      Month: 'month',
      TwoWeeks: 'twoWeeks',
      Week: 'week',
      Day: 'day',
      Hour: 'hour',
      Minute: 'minute',
      Second: 'second',
    });
    const Importance = twoWayEnum({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 });
    const Visibility = twoWayEnum({ Secret: -1, Private: 0, Public: 1 });

    class Schedule {
      static at(date, repeating = false, allowWhileIdle = false) {
        return { at: { date, repeating, allowWhileIdle }, interval: undefined, every: undefined };
      }

      static interval(interval, allowWhileIdle = false) {
        return { at: undefined, interval: { interval, allowWhileIdle }, every: undefined };
      }

      static every(kind, count, allowWhileIdle = false) {
        return { at: undefined, interval: undefined, every: { interval: kind, count, allowWhileIdle } };
      }
    }

    function sendNotification(options) {
      if (typeof options === 'string') {
        new window.Notification(options);
      } else {
        new window.Notification(options.title, options);
      }
    }

    async function requestPermission() {
      return window.Notification.requestPermission();
    }

    // Only an undecided page asks the host.
    async function isPermissionGranted() {
      if (window.Notification.permission !== 'default') return window.Notification.permission === 'granted';
      return invoke('plugin:notification|is_permission_granted');
    }

    return Object.freeze({
      sendNotification,
      requestPermission,
      isPermissionGranted,
      registerActionTypes: async (types) => invoke('plugin:notification|register_action_types', { types }),
      pending: async () => invoke('plugin:notification|get_pending'),
      cancel: async (notifications) => invoke('plugin:notification|cancel', { notifications }),
      cancelAll: async () => invoke('plugin:notification|cancel'),
      active: async () => invoke('plugin:notification|get_active'),
      removeActive: async (notifications) => invoke('plugin:notification|remove_active', { notifications }),
      removeAllActive: async () => invoke('plugin:notification|remove_active'),
      createChannel: async (channel) => invoke('plugin:notification|create_channel', { ...channel }),
      removeChannel: async (id) => invoke('plugin:notification|delete_channel', { id }),
      channels: async () => invoke('plugin:notification|listChannels'),
      onAction: async (callback) => addPluginListener('notification', 'actionPerformed', callback),
      onNotificationReceived: async (callback) => addPluginListener('notification', 'notification', callback),
      Schedule,
      ScheduleEvery,
      Importance,
      Visibility,
    });
  })();
  Object.defineProperty(window.__VELIX__, 'notification', { value: __VELIX_PLUGIN_NOTIFICATION__ });
}
