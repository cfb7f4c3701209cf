// Types of the test entry: the script library installed where there is no NUBO desktop.
/// <reference path="./velix.d.ts" />

/**
 * Installs `window.__VELIX__` as NUBO desktop injects it on `target` (by default the page's window, or Node's
 * global object), unless one is there already, and returns it. Its calls reach no host: answer them with
 * `mocks.mockIPC` (and `mocks.mockWindows` for the window handles).
 */
export declare function installLibrary(target?: object): Velix.Library;
