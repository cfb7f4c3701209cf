// The script library for the hosted app's unit tests without NUBO desktop: installs window.__VELIX__ as the host
// injects it, so the app's code runs against it and the library's mocks answer its calls.
import { installInto } from './library.js';

/// Installs the library on `target` (the page's window, or Node's global object) unless one is there already, and
/// returns it. The package's exports read the library from the global object.
export function installLibrary(target = globalThis.window ?? globalThis) {
  if (target.__VELIX__ === undefined) installInto(target);
  return target.__VELIX__;
}
