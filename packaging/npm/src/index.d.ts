// Types of the ES module: each export is the module of window.__VELIX__ with the same name. Importing this package
// also brings the global `Velix` namespace, which names every type of the library (Velix.PhysicalSize, …).
/// <reference path="./velix.d.ts" />

/** Whether this page runs in NUBO desktop (or a unit test installed the library). */
export declare function isNubo(): boolean;
/** The whole library, `window.__VELIX__`; throws when the page is not running in NUBO desktop. */
export declare function velix(): Velix.Library;

/** The app's name, version, identity, theme and bundle type. */
export declare const app: Velix.AppModule;
/** Commands, channels, callbacks and host-side resources. */
export declare const core: Velix.CoreModule;
/** Logical and physical sizes and positions. */
export declare const dpi: Velix.DpiModule;
/** Events: listen, once, emit, emitTo. */
export declare const event: Velix.EventModule;
/** Images held by the host. */
export declare const image: Velix.ImageModule;
/** Native menus: menu bars, context menus and their items. */
export declare const menu: Velix.MenuModule;
/** Calls answered by page functions, for tests without the host. */
export declare const mocks: Velix.MocksModule;
/** Desktop notifications. */
export declare const notification: Velix.NotificationModule;
/** Addresses and files handed to the desktop's default applications. */
export declare const opener: Velix.OpenerModule;
/** Base directories and path arithmetic. */
export declare const path: Velix.PathModule;
/** Tray icons (refused by this build's host). */
export declare const tray: Velix.TrayModule;
/** The current web view and its events. */
export declare const webview: Velix.WebviewModule;
/** Windows and their web views in one handle. */
export declare const webviewWindow: Velix.WebviewWindowModule;
/** Windows, monitors and the cursor. */
export declare const window: Velix.WindowModule;
