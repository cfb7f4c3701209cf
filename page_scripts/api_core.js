// Module `core` of the script API: calls, callbacks, channels, resources and service listeners.
(function () {
  // Looked up per call: the mocks may put in their own internals, also on a page that has no host.
  const internals = () => window.__VELIX_INTERNALS__;
  const SERIALIZE_TO_IPC_FN = '__VELIX_TO_IPC_KEY__';

  function transformCallback(callback, once = false) {
    return internals().transformCallback(callback, once);
  }

  function invoke(cmd, args = {}, options) {
    return internals().invoke(cmd, args, options);
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return internals().convertFileSrc(filePath, protocol);
  }

  // A stream of messages from the host: records {index, message} or {index, end: true}, passed on in index order.
  class Channel {
    #onmessage = () => {};
    #nextIndex = 0;
    #early = new Map();
    #endIndex = undefined;

    constructor(onmessage) {
      if (onmessage) this.#onmessage = onmessage;
      this.id = transformCallback((record) => this.#receive(record));
    }

    #receive(record) {
      const index = record.index;
      if ('end' in record) {
        this.#endIndex = index;
      } else if (index === this.#nextIndex) {
        this.#onmessage(record.message);
        this.#nextIndex += 1;
        while (this.#early.has(this.#nextIndex)) {
          const message = this.#early.get(this.#nextIndex);
          this.#early.delete(this.#nextIndex);
          this.#onmessage(message);
          this.#nextIndex += 1;
        }
      } else {
        this.#early.set(index, record.message);
      }
      if (this.#endIndex !== undefined && this.#nextIndex === this.#endIndex) internals().unregisterCallback(this.id);
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    get onmessage() {
      return this.#onmessage;
    }

    [SERIALIZE_TO_IPC_FN]() {
      return `__CHANNEL__:${this.id}`;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }

    async unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, { event: this.event, channelId: this.channelId });
    }
  }

  async function addPluginListener(plugin, event, callback) {
    const handler = new Channel(callback);
    try {
      await invoke(`plugin:${plugin}|register_listener`, { event, handler });
    } catch {
      await invoke(`plugin:${plugin}|registerListener`, { event, handler });
    }
    return new PluginListener(plugin, event, handler.id);
  }

  async function checkPermissions(plugin) {
    return invoke(`plugin:${plugin}|check_permissions`);
  }

  async function requestPermissions(plugin) {
    return invoke(`plugin:${plugin}|request_permissions`);
  }

  class Resource {
    #rid;

    get rid() {
      return this.#rid;
    }

    constructor(rid) {
      this.#rid = rid;
    }

    async close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  function isVelix() {
    return !!window.isVelix;
  }

  window.__VELIX__.core = Object.freeze({
    Channel,
    PluginListener,
    Resource,
    SERIALIZE_TO_IPC_FN,
    addPluginListener,
    checkPermissions,
    convertFileSrc,
    invoke,
    isVelix,
    requestPermissions,
    transformCallback,
  });
})
