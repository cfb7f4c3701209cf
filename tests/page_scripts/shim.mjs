// A tiny page for the page scripts under Node: fake window, document, fetch, timers, console, nodes and clicks.
// `URL` is Node's own, the WHATWG one the engine has.
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';
import path from 'node:path';
import vm from 'node:vm';

// The readable sources, or a build's minified copies when NUBO_PAGE_SCRIPTS_DIR names them.
import { libraryModules, scriptsDir } from '../../page_scripts/library.mjs';

// The engine's own parser: a page that replaces `JSON` does not reach into a response.
const parseJSON = JSON.parse;

/// An event target: listeners by type, removable, called in order.
function eventTarget(members = {}, listeners = []) {
  return Object.assign(members, {
    addEventListener: (type, handler) => listeners.push([type, handler]),
    removeEventListener: (type, handler) => {
      const at = listeners.findIndex(([t, h]) => t === type && h === handler);
      if (at >= 0) listeners.splice(at, 1);
    },
    dispatchEvent(event) {
      for (const [type, handler] of listeners.slice()) if (type === event.type) handler.call(this, event);
      return true;
    },
  });
}

/// The DOM events the scripts make.
export class CustomEvent {
  constructor(type, init = {}) {
    this.type = type;
    this.detail = init.detail === undefined ? null : init.detail;
  }
  initCustomEvent(type, bubbles, cancelable, detail) {
    this.type = type;
    this.detail = detail === undefined ? null : detail;
  }
}
export class MouseEvent {
  constructor(type, init = {}) {
    this.type = type;
    this.relatedTarget = init.relatedTarget || null;
  }
}

/// A fetch answer with the headers the host sends; `ok` is true, false, or the "Velix-Response" text itself.
export function response({ ok = true, type = 'application/json', body = 'null' } = {}) {
  const headers = new Map([['content-type', type]]);
  if (ok !== undefined && ok !== null) headers.set('velix-response', typeof ok === 'string' ? ok : ok ? 'ok' : 'error');
  return {
    headers: { get: (name) => (headers.has(name.toLowerCase()) ? headers.get(name.toLowerCase()) : null) },
    json: async () => parseJSON(body),
    text: async () => body,
    arrayBuffer: async () => (body instanceof Uint8Array ? body.buffer : new TextEncoder().encode(body).buffer),
  };
}

// What a real fetch reads of its init dictionary (WebIDL reads every member, in this order, through the prototype
// chain), so a getter a page puts on Object.prototype runs here as it would in the engine.
const requestInitMembers = [
  'body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method', 'mode', 'priority',
  'redirect', 'referrer', 'referrerPolicy', 'signal', 'window',
];

/// The DOM's Node, for `instanceof` checks; tests make elements with element().
export class Node {}

/// A DOM element stand-in: a Node with the given nodeName and extra members (href, target, ...).
export function element(nodeName, members = {}) {
  return Object.assign(new Node(), { nodeName }, members);
}

/// A click as the page's listeners see it: `path` is what composedPath() returns, `init` the event's fields.
export function clickEvent(path, init = {}) {
  return {
    type: 'click',
    button: 0,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    defaultPrevented: false,
    ...init,
    composedPath: () => path,
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
}

/// A fresh page. `answer(call)` decides each scheme request: return a response(), or throw to fail the request.
/// `services` adds the URL-opening and notification scripts (their initial permission check calls the host);
/// `bundle: false` leaves out the script API.
/// The scheme address parts the host passes for each platform form: prefix + scheme name + suffix.
export function schemeAddress(platform) {
  return platform === 'windows' ? ['http://', '.localhost/'] : ['', '://localhost/'];
}

/// The event by which the transport offers its port to the message sender.
export const CALL_EVENT = 'velix-ipc-call-port';
/// The host's "Velix-Response" to a call whose body the engine lost.
export const BODY_LOST = 'body-lost';

export function makePage({
  platform = 'linux',
  key = 'HelloWorldHelloWorld',
  answer,
  reply,
  bridgeWorldLast = false,
  maxMessage = 64 * 1024 * 1024,
  services = false,
  bundle = true,
} = {}) {
  const timers = [];
  const logs = { warn: [], error: [] };
  const fetchCalls = [];
  const posted = [];
  const listeners = {};
  const windowListeners = [];
  const scriptErrors = [];
  const fetch = async (url, init) => {
    for (const member of requestInitMembers) void init[member];
    const call = { url, init, cmd: decodeURIComponent(url.slice(url.lastIndexOf('/') + 1)) };
    fetchCalls.push(call);
    if (!answer) throw new TypeError('Load failed');
    return answer(call);
  };
  // Scripts reach fetch as `window.fetch`, so a page's later replacement is in their way as it would be in the
  // engine; a bare `fetch` would find Node's own and fail every request.
  // One window, two script worlds: the page's and the bridge's, which share its listeners (the DOM) but not its
  // globals. The bridge's world holds the native channel, here `posted`.
  const window = eventTarget(
    {
      crypto: { getRandomValues: (array) => webcrypto.getRandomValues(array) },
      fetch,
      Node,
    },
    windowListeners,
  );
  // `reply(text)`, when given, is the engine's direct answer to a message: JSON text, or undefined for none.
  const bridgeWindow = eventTarget({}, windowListeners);
  const bridgeWorld = vm.createContext({ window: bridgeWindow, CustomEvent });
  const BridgePromise = vm.runInContext('Promise', bridgeWorld);
  bridgeWindow.__VELIX_NATIVE_POST__ = (text) => {
    posted.push(text);
    return reply ? new BridgePromise((resolve) => resolve(reply(text))) : undefined;
  };
  // As the web view host defines it: frozen and fixed, ahead of every other script.
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: (text) => posted.push(text) }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
  const document = {
    addEventListener: (type, handler) => (listeners[type] = listeners[type] || []).push(handler),
    createElement: (nodeName) => eventTarget(element(nodeName.toUpperCase())),
  };
  const console = {
    warn: (...args) => logs.warn.push(args),
    error: (...args) => logs.error.push(args),
    log: () => {},
  };
  const setTimeout = (fn, ms) => timers.push({ fn, ms });
  const globals = ['window', 'document', 'console', 'setTimeout', 'Node', 'CustomEvent', 'MouseEvent'];
  const globalValues = [window, document, console, setTimeout, Node, CustomEvent, MouseEvent];

  function read(name) {
    return readFileSync(path.join(scriptsDir, `${name}.js`), 'utf8');
  }

  /// Loads a page script file as the function expression it is.
  function load(name) {
    const factory = new Function(...globals, `"use strict";\nreturn (${read(name)}\n);`);
    return factory(...globalValues);
  }

  /// Loads a script of the bridge's own world: a realm of its own (its own JSON, Object.prototype and the rest,
  /// out of reach of a page that replaces the page world's), sharing only the DOM with the page.
  function loadInBridgeWorld(name) {
    return vm.runInContext(`"use strict";\n(${read(name)}\n)`, bridgeWorld);
  }

  /// Runs a plain script as the host injects it (without its header comment line). Returns a reader for the
  /// script's top-level variables, which the engine would make globals.
  function runScript(name) {
    const source = read(name);
    const body = source.slice(source.indexOf('\n') + 1);
    const factory = new Function(...globals, `"use strict";\n${body}\nreturn (variable) => eval(variable);`);
    const variables = factory(...globalValues);
    page.scripts[name] = variables;
    return variables;
  }

  const page = {
    window,
    document,
    logs,
    fetchCalls,
    posted,
    listeners,
    windowListeners,
    scriptErrors,
    timers,
    load,
    run: (name, ...args) => load(name)(...args),
    runScript,
    /// Each plain script's top-level variables, by script name.
    scripts: {},
    /// Hands an event to the window's listeners for its type. A listener that throws is reported, as the engine
    /// does, and the dispatch goes on.
    dispatch(event) {
      for (const [type, handler] of windowListeners) {
        if (type !== event.type) continue;
        try {
          handler.call(window, event);
        } catch (error) {
          scriptErrors.push(error);
        }
      }
      return event;
    },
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

  // The host's order: marker, transport, metadata, core, the services' scripts (link clicks, notifications, the
  // event service's script, path values, drag regions), then the script API with the services' modules last.
  // The engine may start either world's scripts first.
  const startSender = () => loadInBridgeWorld('message_sender')({ invokeKey: key, callEvent: CALL_EVENT });
  if (!bridgeWorldLast) startSender();
  page.run('marker');
  page.run('transport', { invokeKey: key, platform, schemeAddress: schemeAddress(platform), ipcScheme: 'ipc', callEvent: CALL_EVENT,
    maxMessage, tooLarge: `request body exceeds the limit of ${maxMessage} bytes`, bodyLost: BODY_LOST });
  if (bridgeWorldLast) startSender();
  page.run('metadata', { windowLabel: 'main', webviewLabel: 'main' });
  page.run('core', { platform, schemeAddress: schemeAddress(platform), pattern: 'brownfield' });
  if (services) {
    page.runScript('open_links');
    page.run('notification', { platform });
  }
  page.run('event_internals');
  page.run('path_values', platform === 'windows' ? { sep: '\\', delimiter: ';' } : { sep: '/', delimiter: ':' });
  page.run('drag_region');
  if (bundle) {
    page.run('api_bundle', ...libraryModules.map(load));
  }
  if (services) {
    page.runScript('api_notification');
    page.runScript('api_opener');
  }
  return page;
}

/// The rejections that `run` leaves without a handler, as the page would see them; the test runner's own
/// reporting of such rejections is held back meanwhile.
export async function unhandledRejections(run) {
  const runnerListeners = process.rawListeners('unhandledRejection');
  process.removeAllListeners('unhandledRejection');
  const reasons = [];
  process.on('unhandledRejection', (reason) => reasons.push(reason));
  try {
    await run();
    await new Promise((resolve) => setTimeout(resolve, 10));
  } finally {
    process.removeAllListeners('unhandledRejection');
    for (const listener of runnerListeners) process.on('unhandledRejection', listener);
  }
  return reasons;
}

/// A page with the services' scripts whose host answers each command from `answers` (command name → JSON
/// value, or a function of the arguments returning one; a thrown text rejects) and null otherwise. `calls` lists
/// [command, arguments] in order.
export function servicePage({ platform = 'linux', answers = {} } = {}) {
  const calls = [];
  const page = makePage({
    platform,
    services: true,
    answer: (call) => {
      const args = JSON.parse(call.init.body);
      calls.push([call.cmd, args]);
      const answer = answers[call.cmd];
      try {
        const value = typeof answer === 'function' ? answer(args) : answer;
        return response({ body: JSON.stringify(value === undefined ? null : value) });
      } catch (failure) {
        return response({ ok: false, body: JSON.stringify(failure) });
      }
    },
  });
  page.calls = calls;
  return page;
}
