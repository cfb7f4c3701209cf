// Round trips from the hosted page through NUBO's bridge, timed like the bare reference's page (warm-up, then a
// large count), reported to the fixture server as key=value lines.
(async function () {
  const MB = 1 << 20;
  const W = 20;
  const report = (lines) => fetch('/result', { method: 'POST', body: lines.join('\n') + '\n' });
  const fail = (e) => report(['page_error=' + String((e && e.message) || e).replace(/\s+/g, '_')]);

  async function timed(n, f) {
    const t0 = performance.now();
    for (let i = 0; i < n; i++) await f();
    return performance.now() - t0;
  }

  const invoke = window.__VELIX_INTERNALS__.invoke;
  const small = async () => {
    const v = await invoke('plugin:event|emit', { event: 'bench', payload: null });
    if (v !== null) throw new Error('bad small reply ' + JSON.stringify(v));
  };

  // A granted window query, answered from the window system on the UI thread.
  const innerSize = async () => {
    const v = await invoke('plugin:window|inner_size');
    if (!v || typeof v.width !== 'number') throw new Error('bad inner_size reply ' + JSON.stringify(v));
  };

  const up = new Uint8Array(MB);
  for (let i = 0; i < MB; i++) up[i] = (i * 7) & 255;
  // No command echoes bytes: an event emit with a bytes payload carries the whole upload to the host and is
  // answered with its argument error.
  const expectedUploadError = 'expected a value for key event but the IPC call used a bytes payload';
  const upload = async (bytes = up) => {
    try {
      await invoke('plugin:event|emit', bytes.buffer);
    } catch (e) {
      if (!String(e).includes(expectedUploadError)) throw new Error('bad upload reply ' + e);
      return;
    }
    throw new Error('bytes upload was accepted');
  };
  // The image service, when present, stores bytes and gives them back raw: a download of the same size.
  async function imageDownload() {
    let rid;
    try {
      rid = await invoke('plugin:image|new', { rgba: up, width: 512, height: 512 });
    } catch (e) {
      return null;
    }
    return async () => {
      const b = new Uint8Array(await invoke('plugin:image|rgba', { rid }));
      if (b.length !== MB || b[12345] !== up[12345]) throw new Error('bad rgba reply len=' + b.length);
    };
  }

  // A probe call every 20 ms while bodies over the 64 MiB limit are sent on one transport: how long a call
  // waits while the host turns such a body away.
  async function oversized(config, out) {
    const LIMIT = 64 * MB;
    const probe = [];
    let since = null;
    const tick = () => {
      if (since !== null) return;
      const t0 = performance.now();
      since = t0;
      small().finally(() => {
        probe.push(performance.now() - t0);
        since = null;
      });
    };
    // On the message channel the host cannot tell which call an oversized message was: it says so in the console.
    let waiter = null;
    const consoleError = console.error;
    console.error = (...args) => {
      if (waiter && args.map(String).join(' ').includes('exceeds the limit')) waiter();
      return consoleError.apply(console, args);
    };
    const message = config.mode === 'message-oversized';
    // Made before the probes start: building it is the page's own work, which would delay them too.
    const body = message
      ? '{"cmd":"plugin:event|emit","callback":1,"error":2,"payload":{"event":"big","payload":"' + 'x'.repeat(LIMIT) + '"}}'
      : new Uint8Array(LIMIT + 1);
    const timer = setInterval(tick, 20);
    const t0 = performance.now();
    for (let i = 0; i < config.oversized; i++) {
      // A probe leaves with every body too: a body refused at once would otherwise go unprobed.
      tick();
      if (message) {
        const arrived = new Promise((resolve) => (waiter = resolve));
        window.ipc.postMessage(body);
        await arrived;
      } else {
        let refused = '';
        await invoke('plugin:event|emit', body).catch((e) => (refused = String(e)));
        if (!refused.includes('exceeds the limit')) throw new Error('oversized body answered ' + refused);
      }
    }
    const ms = performance.now() - t0;
    clearInterval(timer);
    while (since !== null) await new Promise((r) => setTimeout(r, 5));
    probe.sort((a, b) => a - b);
    const at = (q) => probe[Math.min(probe.length - 1, Math.floor(q * probe.length))];
    out.push(`nubo_${config.mode}_body_ms=${(ms / config.oversized).toFixed(0)}`);
    out.push(`nubo_${config.mode}_probe_calls=${probe.length}`);
    out.push(`nubo_${config.mode}_probe_p99_ms=${at(0.99).toFixed(1)}`);
    out.push(`nubo_${config.mode}_probe_worst_ms=${probe[probe.length - 1].toFixed(1)}`);
  }

  // A probe call every 20 ms while a page floods the host with what it must refuse or do, one item after another:
  // a 36 MB text on window.ipc that no key can be in, a 36 MB body of a call the grants refuse (greet, which the
  // hosted page may not call), a menu bar of 30,000 items. Each item is made before the probes start.
  async function flood(config, out) {
    const COUNT = 12e6; // 12 million "{}": 36 MB of JSON text, a value each to the host's parser
    const many = () => new Array(COUNT).fill({});
    let waiter = null;
    const consoleError = console.error;
    console.error = (...args) => {
      if (waiter) waiter();
      return consoleError.apply(console, args);
    };
    let send;
    if (config.mode === 'relay-flood') {
      const text = JSON.stringify(many());
      send = () => {
        const arrived = new Promise((resolve) => (waiter = resolve));
        window.ipc.postMessage(text);
        return arrived;
      };
    } else if (config.mode === 'refused-body') {
      const payload = { items: many() };
      send = async () => {
        let refused = '';
        await invoke('greet', payload).catch((e) => (refused = String(e)));
        if (!refused.includes('not allowed by ACL')) throw new Error('refused body answered ' + refused);
      };
    } else {
      const handler = `__CHANNEL__:${new window.__VELIX__.core.Channel(() => {}).id}`;
      // 30,000 items in `config.menus` menus of the bar.
      const menus = config.menus || 30;
      const items = Array.from({ length: menus }, (_, m) => ({
        text: `Menu ${m}`,
        items: Array.from({ length: 30000 / menus }, (_, i) => ({ id: `i${m}-${i}`, text: `Item ${i}` })),
      }));
      send = async () => {
        const [rid] = await invoke('plugin:menu|new', { kind: 'Menu', options: { items }, handler });
        await invoke('plugin:menu|set_as_window_menu', { rid, window: null });
      };
    }
    const probe = [];
    let since = null;
    const tick = () => {
      if (since !== null) return;
      const t0 = performance.now();
      since = t0;
      small().finally(() => {
        probe.push(performance.now() - t0);
        since = null;
      });
    };
    const timer = setInterval(tick, 20);
    const t0 = performance.now();
    for (let i = 0; i < config.oversized; i++) {
      tick();
      await send();
    }
    const ms = performance.now() - t0;
    // The host may still be busy after the last answer (a menu bar's widgets): probe a second longer.
    await new Promise((r) => setTimeout(r, 1000));
    clearInterval(timer);
    while (since !== null) await new Promise((r) => setTimeout(r, 5));
    console.error = consoleError;
    probe.sort((a, b) => a - b);
    const at = (q) => probe[Math.min(probe.length - 1, Math.floor(q * probe.length))];
    out.push(`nubo_${config.mode}_item_ms=${(ms / config.oversized).toFixed(0)}`);
    out.push(`nubo_${config.mode}_probe_calls=${probe.length}`);
    out.push(`nubo_${config.mode}_probe_p99_ms=${at(0.99).toFixed(1)}`);
    out.push(`nubo_${config.mode}_probe_worst_ms=${probe[probe.length - 1].toFixed(1)}`);
  }

  try {
    const config = await (await fetch('/config')).json();
    if (['relay-flood', 'refused-body', 'menu-bar'].includes(config.mode)) {
      const out = [];
      await small();
      await flood(config, out);
      return await report(out);
    }
    if (config.mode.endsWith('-oversized')) {
      const out = [];
      await small();
      await oversized(config, out);
      return await report(out);
    }
    const N = config.n;
    const NB = config.nbig;
    const out = [];
    await small();
    await timed(W, small);
    const s = await timed(N, small);
    out.push(`nubo_${config.mode}_small_calls_per_s=${((N * 1000) / s).toFixed(0)}`);
    if (config.mode === 'scheme') {
      await timed(W, innerSize);
      out.push(`nubo_scheme_inner_size_calls_per_s=${((N * 1000) / (await timed(N, innerSize))).toFixed(0)}`);
      await upload();
      await timed(3, upload);
      out.push(`nubo_scheme_upload_only_MiB_per_s=${((NB * 1000) / (await timed(NB, upload))).toFixed(1)}`);
      if (config.nbig16) {
        // 16 MiB bodies: the reader's later turns, beside the reference built for 16 MiB.
        const up16 = new Uint8Array(16 * MB);
        for (let i = 0; i < up16.length; i++) up16[i] = (i * 7) & 255;
        const upload16 = () => upload(up16);
        // Warmed like the 1 MiB uploads: the first few bodies of this size each took about 10 ms more, outside the
        // host's handler; the reference's upload figure comes after nine transfers of its size.
        await upload16();
        await timed(3, upload16);
        const t = await timed(config.nbig16, upload16);
        out.push(`nubo_scheme_upload_16MiB_MiB_per_s=${((16 * config.nbig16 * 1000) / t).toFixed(1)}`);
      }
      const download = await imageDownload();
      if (download) {
        await download();
        await timed(3, download);
        out.push(`nubo_scheme_download_only_MiB_per_s=${((NB * 1000) / (await timed(NB, download))).toFixed(1)}`);
      } else {
        out.push('nubo_scheme_download_only_MiB_per_s=unavailable');
      }
    }
    if (config.mode === 'scheme') {
      // Page-side cost alone: the same invoke with the transport answering at once, without the engine.
      const internals = window.__VELIX_INTERNALS__;
      Object.defineProperty(internals, 'postMessage', {
        value: (m) => {
          JSON.stringify(m.payload);
          queueMicrotask(() => internals.runCallback(m.callback, null));
        },
        configurable: true,
      });
      await timed(W, small);
      out.push(`nubo_invoke_page_side_only_calls_per_s=${((N * 1000) / (await timed(N, small))).toFixed(0)}`);
    }
    await report(out);
  } catch (e) {
    await fail(e);
  }
})();
