// The modules of window.__VELIX__, the script library NUBO desktop puts into every page of its window, as named
// exports. Each export reaches the library when a member is read, not when this module is imported: page code can
// import it anywhere, and a unit test can install the library (./testing.js) after importing.

// Pages see the library on their window, which is the global object; a Node test installs it there too.
const host = () => globalThis.window ?? globalThis;

/// Whether this page runs in NUBO desktop (or a test installed the library).
export function isNubo() {
  return host().__VELIX__ !== undefined;
}

/// The whole library; throws when the page is not running in NUBO desktop.
export function velix() {
  const library = host().__VELIX__;
  if (library === undefined) {
    throw new Error(
      'window.__VELIX__ is missing: this page is not running in NUBO desktop. In a unit test, call ' +
        "installLibrary() from '@nubo/desktop-api/testing' first.",
    );
  }
  return library;
}

function module(name) {
  const current = () => {
    const found = velix()[name];
    if (found === undefined) throw new Error(`window.__VELIX__.${name} is missing: this NUBO build has no such module`);
    return found;
  };
  return new Proxy(Object.create(null), {
    get: (_target, member) => current()[member],
    has: (_target, member) => member in current(),
  });
}

export const app = module('app');
export const core = module('core');
export const dpi = module('dpi');
export const event = module('event');
export const image = module('image');
export const menu = module('menu');
export const mocks = module('mocks');
export const notification = module('notification');
export const opener = module('opener');
export const path = module('path');
export const tray = module('tray');
export const webview = module('webview');
export const webviewWindow = module('webviewWindow');
export const window = module('window');
