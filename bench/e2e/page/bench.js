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
  const upload = async () => {
    try {
      await invoke('plugin:event|emit', up.buffer);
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

  try {
    const config = await (await fetch('/config')).json();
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
      const download = await imageDownload();
      if (download) {
        await download();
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
