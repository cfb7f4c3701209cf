// A tiny page for the page scripts under Node: fake window, document, fetch, timers and console.
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const scriptsDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'page_scripts');

/// A fetch answer with the headers the host sends.
export function response({ ok = true, type = 'application/json', body = 'null' } = {}) {
  const headers = new Map([['content-type', type]]);
  if (ok !== undefined && ok !== null) headers.set('velix-response', ok ? 'ok' : 'error');
  return {
    headers: { get: (name) => (headers.has(name.toLowerCase()) ? headers.get(name.toLowerCase()) : null) },
    json: async () => JSON.parse(body),
    text: async () => body,
    arrayBuffer: async () => (body instanceof Uint8Array ? body.buffer : new TextEncoder().encode(body).buffer),
  };
}

/// A fresh page. `answer(call)` decides each scheme request: return a response(), or throw to fail the request.
export function makePage({ platform = 'linux', key = 'HelloWorldHelloWorld', answer } = {}) {
  const timers = [];
  const logs = { warn: [], error: [] };
  const fetchCalls = [];
  const posted = [];
  const listeners = {};
  const window = {
    crypto: { getRandomValues: (array) => webcrypto.getRandomValues(array) },
    ipc: { postMessage: (text) => posted.push(text) },
  };
  const document = {
    addEventListener: (type, handler) => (listeners[type] = listeners[type] || []).push(handler),
  };
  const console = {
    warn: (...args) => logs.warn.push(args),
    error: (...args) => logs.error.push(args),
    log: () => {},
  };
  const setTimeout = (fn, ms) => timers.push({ fn, ms });
  const fetch = async (url, init) => {
    const call = { url, init, cmd: decodeURIComponent(url.slice(url.lastIndexOf('/') + 1)) };
    fetchCalls.push(call);
    if (!answer) throw new TypeError('Load failed');
    return answer(call);
  };

  /// Loads a page script file as the function expression it is.
  function load(name) {
    const source = readFileSync(path.join(scriptsDir, `${name}.js`), 'utf8');
    const factory = new Function('window', 'document', 'console', 'setTimeout', 'fetch', `"use strict";\nreturn (${source}\n);`);
    return factory(window, document, console, setTimeout, fetch);
  }

  const page = {
    window,
    document,
    logs,
    fetchCalls,
    posted,
    listeners,
    timers,
    load,
    run: (name, ...args) => load(name)(...args),
    /// Runs the timers queued so far (not those they queue).
    tick() {
      for (const timer of timers.splice(0)) timer.fn();
    },
    /// Lets pending promise reactions run.
    settle: () => new Promise((resolve) => setImmediate(resolve)),
    get internals() {
      return window.__VELIX_INTERNALS__;
    },
  };

  // The host's order: marker, transport, metadata, core, the event service's script, path values, drag regions,
  // then the script API.
  page.run('marker');
  page.run('transport', { invokeKey: key, platform });
  page.run('metadata', { windowLabel: 'main', webviewLabel: 'main' });
  page.run('core', { platform, pattern: 'brownfield' });
  page.run('event_internals');
  page.run('path_values', platform === 'windows' ? { sep: '\\', delimiter: ';' } : { sep: '/', delimiter: ':' });
  page.run('drag_region');
  page.run('api_bundle');
  page.run('api_core');
  page.run('api_event');
  return page;
}
