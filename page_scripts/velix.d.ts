// Type declarations for the script library `window.__VELIX__` that NUBO desktop injects into every page of its
// window. A global declaration file: reference it from page code (/// <reference path="velix.d.ts" />) or list it
// in tsconfig's "files". `Velix` holds types only; every value is reached through `window.__VELIX__`.

declare namespace Velix {
  // ---- core ------------------------------------------------------------------------------------------------

  /** Arguments of a command: a JSON object, or bytes (sent as raw bytes). */
  type InvokeArgs = Record<string, unknown> | number[] | ArrayBuffer | ArrayBufferView;

  /** Extra request headers of one call. */
  interface InvokeOptions {
    headers?: Record<string, string>;
  }

  /** A stream of messages from the host, passed to `onmessage` in the order the host sent them. */
  interface Channel<T = unknown> {
    /** The callback id the host addresses. */
    readonly id: number;
    onmessage: (message: T) => void;
    /** Its form in a call's arguments: "__CHANNEL__:" + id. */
    toJSON(): string;
    __VELIX_TO_IPC_KEY__(): string;
  }
  interface ChannelConstructor {
    new <T = unknown>(onmessage?: (message: T) => void): Channel<T>;
    readonly prototype: Channel;
  }

  /** A host-side object held by number. */
  interface Resource {
    readonly rid: number;
    /** Releases the host object ("plugin:resources|close"). */
    close(): Promise<void>;
  }
  interface ResourceConstructor {
    new (rid: number): Resource;
    readonly prototype: Resource;
  }

  /** A listener registered with a service by `addPluginListener`. */
  interface PluginListener {
    plugin: string;
    event: string;
    channelId: number;
    unregister(): Promise<void>;
  }
  interface PluginListenerConstructor {
    new (plugin: string, event: string, channelId: number): PluginListener;
    readonly prototype: PluginListener;
  }

  interface CoreModule {
    readonly Channel: ChannelConstructor;
    readonly PluginListener: PluginListenerConstructor;
    readonly Resource: ResourceConstructor;
    /** The member name by which an argument value gives its own form for the host. */
    readonly SERIALIZE_TO_IPC_FN: '__VELIX_TO_IPC_KEY__';
    addPluginListener<T>(plugin: string, event: string, callback: (payload: T) => void): Promise<PluginListener>;
    checkPermissions<T>(plugin: string): Promise<T>;
    /** A file address for the web view: "http://" + protocol + ".localhost/" + the encoded path on Windows. */
    convertFileSrc(filePath: string, protocol?: string): string;
    /** Calls a command through the bridge; rejects with the command's error text. */
    invoke<T>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T>;
    isVelix(): boolean;
    requestPermissions<T>(plugin: string): Promise<T>;
    transformCallback<T = unknown>(callback?: (response: T) => void, once?: boolean): number;
  }
  /** `window.__VELIX__`. Each module's section adds its own member here (declarations of an interface merge). */
  interface Library {
    readonly core: CoreModule;
  }

  // ---- event -----------------------------------------------------------------------------------------------

  type EventTarget =
    | { kind: 'Any' }
    | { kind: 'AnyLabel'; label: string }
    | { kind: 'App' }
    | { kind: 'Window'; label: string }
    | { kind: 'Webview'; label: string }
    | { kind: 'WebviewWindow'; label: string };

  /** What a listener receives. */
  interface Event<T> {
    event: string;
    /** The listener's id; -1 for a handle's local events. */
    id: number;
    payload: T;
  }
  type EventCallback<T> = (event: Event<T>) => void;
  /** Removes what a listen added, in the page and at the host. */
  type UnlistenFn = () => Promise<void>;

  interface ListenOptions {
    /** A text names every window and web view with that label. Default: every target. */
    target?: string | EventTarget;
  }

  interface VelixEventNames {
    readonly WINDOW_RESIZED: 'velix://resize';
    readonly WINDOW_MOVED: 'velix://move';
    readonly WINDOW_CLOSE_REQUESTED: 'velix://close-requested';
    readonly WINDOW_DESTROYED: 'velix://destroyed';
    readonly WINDOW_FOCUS: 'velix://focus';
    readonly WINDOW_BLUR: 'velix://blur';
    readonly WINDOW_SCALE_FACTOR_CHANGED: 'velix://scale-change';
    readonly WINDOW_THEME_CHANGED: 'velix://theme-changed';
    readonly WINDOW_CREATED: 'velix://window-created';
    readonly WEBVIEW_CREATED: 'velix://webview-created';
    readonly DRAG_ENTER: 'velix://drag-enter';
    readonly DRAG_OVER: 'velix://drag-over';
    readonly DRAG_DROP: 'velix://drag-drop';
    readonly DRAG_LEAVE: 'velix://drag-leave';
  }
  type VelixEvent = VelixEventNames[keyof VelixEventNames];

  interface EventModule {
    readonly VelixEvent: VelixEventNames;
    listen<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
    once<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
    emit(event: string, payload?: unknown): Promise<void>;
    emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void>;
  }
  interface Library {
    readonly event: EventModule;
  }

  // ---- dpi -------------------------------------------------------------------------------------------------

  interface SizeFields {
    width: number;
    height: number;
  }
  interface PositionFields {
    x: number;
    y: number;
  }

  interface LogicalSize extends SizeFields {
    readonly type: 'Logical';
    toPhysical(scaleFactor: number): PhysicalSize;
    toJSON(): SizeFields;
  }
  interface LogicalSizeConstructor {
    new (width: number, height: number): LogicalSize;
    new (size: SizeFields | { Logical: SizeFields }): LogicalSize;
    readonly prototype: LogicalSize;
  }
  interface PhysicalSize extends SizeFields {
    readonly type: 'Physical';
    toLogical(scaleFactor: number): LogicalSize;
    toJSON(): SizeFields;
  }
  interface PhysicalSizeConstructor {
    new (width: number, height: number): PhysicalSize;
    new (size: SizeFields | { Physical: SizeFields }): PhysicalSize;
    readonly prototype: PhysicalSize;
  }
  interface LogicalPosition extends PositionFields {
    readonly type: 'Logical';
    toPhysical(scaleFactor: number): PhysicalPosition;
    toJSON(): PositionFields;
  }
  interface LogicalPositionConstructor {
    new (x: number, y: number): LogicalPosition;
    new (position: PositionFields | { Logical: PositionFields }): LogicalPosition;
    readonly prototype: LogicalPosition;
  }
  interface PhysicalPosition extends PositionFields {
    readonly type: 'Physical';
    toLogical(scaleFactor: number): LogicalPosition;
    toJSON(): PositionFields;
  }
  interface PhysicalPositionConstructor {
    new (x: number, y: number): PhysicalPosition;
    new (position: PositionFields | { Physical: PositionFields }): PhysicalPosition;
    readonly prototype: PhysicalPosition;
  }

  /** A logical or physical size, sent tagged with its kind: {"Logical": {...}} or {"Physical": {...}}. */
  interface Size {
    size: LogicalSize | PhysicalSize;
    toLogical(scaleFactor: number): LogicalSize;
    toPhysical(scaleFactor: number): PhysicalSize;
    toJSON(): { Logical: SizeFields } | { Physical: SizeFields };
  }
  interface SizeConstructor {
    new (size: LogicalSize | PhysicalSize): Size;
    readonly prototype: Size;
  }
  /** A logical or physical position, sent tagged with its kind. */
  interface Position {
    position: LogicalPosition | PhysicalPosition;
    toLogical(scaleFactor: number): LogicalPosition;
    toPhysical(scaleFactor: number): PhysicalPosition;
    toJSON(): { Logical: PositionFields } | { Physical: PositionFields };
  }
  interface PositionConstructor {
    new (position: LogicalPosition | PhysicalPosition): Position;
    readonly prototype: Position;
  }

  interface DpiModule {
    readonly LogicalPosition: LogicalPositionConstructor;
    readonly LogicalSize: LogicalSizeConstructor;
    readonly PhysicalPosition: PhysicalPositionConstructor;
    readonly PhysicalSize: PhysicalSizeConstructor;
    readonly Position: PositionConstructor;
    readonly Size: SizeConstructor;
  }
  interface Library {
    readonly dpi: DpiModule;
  }

  // ---- image -----------------------------------------------------------------------------------------------

  /** Image data the host reads: raw bytes. */
  type ImageBytes = number[] | Uint8Array | ArrayBuffer;

  interface ImageSize {
    width: number;
    height: number;
  }

  /** An image held by the host (a resource of the page's window). */
  interface Image extends Resource {
    /** Its RGBA pixels, 4 bytes per pixel, row by row. */
    rgba(): Promise<Uint8Array>;
    size(): Promise<ImageSize>;
  }
  interface ImageConstructor {
    new (rid: number): Image;
    readonly prototype: Image;
    /** Stores RGBA pixels at the host ("plugin:image|new"). */
    'new'(rgba: ImageBytes, width: number, height: number): Promise<Image>;
    /** Always rejected by this build's host: it decodes no image formats. */
    fromBytes(bytes: ImageBytes): Promise<Image>;
    /** Always rejected by this build's host: it decodes no image formats. */
    fromPath(path: string): Promise<Image>;
  }

  /** Any image argument: a handle, a path or icon name, or image data. */
  type ImageArgument = Image | string | ImageBytes;

  interface ImageModule {
    readonly Image: ImageConstructor;
    /** A handle becomes its resource id; everything else is passed on unchanged. */
    transformImage<T>(image: T): T extends Image ? number : T;
  }
  interface Library {
    readonly image: ImageModule;
  }

  // ---- app -------------------------------------------------------------------------------------------------

  interface BundleTypes {
    readonly Nsis: 'nsis';
    readonly Msi: 'msi';
    readonly Deb: 'deb';
    readonly Rpm: 'rpm';
    readonly AppImage: 'appimage';
    readonly App: 'app';
  }
  type BundleType = BundleTypes[keyof BundleTypes];

  type Theme = 'light' | 'dark';
  /** A web view data store's identifier: 16 bytes. */
  type DataStoreIdentifier = number[];

  interface AppModule {
    readonly BundleType: BundleTypes;
    defaultWindowIcon(): Promise<Image | null>;
    fetchDataStoreIdentifiers(): Promise<DataStoreIdentifier[]>;
    /** The kind of installer that carries the program, or null. */
    getBundleType(): Promise<BundleType | null>;
    getIdentifier(): Promise<string>;
    getName(): Promise<string>;
    getVelixVersion(): Promise<string>;
    getVersion(): Promise<string>;
    hide(): Promise<void>;
    onBackButtonPress(handler: (payload: { canGoBack: boolean }) => void): Promise<PluginListener>;
    removeDataStore(uuid: DataStoreIdentifier): Promise<void>;
    setDockVisibility(visible: boolean): Promise<void>;
    /** null follows the system. */
    setTheme(theme?: Theme | null): Promise<void>;
    show(): Promise<void>;
    supportsMultipleWindows(): Promise<boolean>;
  }
  interface Library {
    readonly app: AppModule;
  }

  // ---- path ------------------------------------------------------------------------------------------------

  interface BaseDirectories {
    readonly Audio: 1;
    readonly Cache: 2;
    readonly Config: 3;
    readonly Data: 4;
    readonly LocalData: 5;
    readonly Document: 6;
    readonly Download: 7;
    readonly Picture: 8;
    readonly Public: 9;
    readonly Video: 10;
    readonly Resource: 11;
    readonly Temp: 12;
    readonly AppConfig: 13;
    readonly AppData: 14;
    readonly AppLocalData: 15;
    readonly AppCache: 16;
    readonly AppLog: 17;
    readonly Desktop: 18;
    readonly Executable: 19;
    readonly Font: 20;
    readonly Home: 21;
    readonly Runtime: 22;
    readonly Template: 23;
    /** Each number also names its directory. */
    readonly [directory: number]: string;
  }
  type BaseDirectory = Exclude<BaseDirectories[keyof BaseDirectories], string>;

  interface PathModule {
    readonly BaseDirectory: BaseDirectories;
    audioDir(): Promise<string>;
    cacheDir(): Promise<string>;
    configDir(): Promise<string>;
    dataDir(): Promise<string>;
    localDataDir(): Promise<string>;
    documentDir(): Promise<string>;
    downloadDir(): Promise<string>;
    pictureDir(): Promise<string>;
    publicDir(): Promise<string>;
    videoDir(): Promise<string>;
    resourceDir(): Promise<string>;
    tempDir(): Promise<string>;
    appConfigDir(): Promise<string>;
    appDataDir(): Promise<string>;
    appLocalDataDir(): Promise<string>;
    appCacheDir(): Promise<string>;
    appLogDir(): Promise<string>;
    desktopDir(): Promise<string>;
    executableDir(): Promise<string>;
    fontDir(): Promise<string>;
    homeDir(): Promise<string>;
    runtimeDir(): Promise<string>;
    templateDir(): Promise<string>;
    /** A path inside the program's folder; ".." and roots never leave it. */
    resolveResource(path: string): Promise<string>;
    join(...paths: string[]): Promise<string>;
    resolve(...paths: string[]): Promise<string>;
    normalize(path: string): Promise<string>;
    dirname(path: string): Promise<string>;
    /** The extension without its dot. */
    extname(path: string): Promise<string>;
    basename(path: string, ext?: string): Promise<string>;
    isAbsolute(path: string): Promise<boolean>;
    /** The platform's path separator, without a call. */
    sep(): string;
    /** The platform's path list delimiter, without a call. */
    delimiter(): string;
  }
  interface Library {
    readonly path: PathModule;
  }

  // ---- menu ------------------------------------------------------------------------------------------------

  type ItemKind = 'MenuItem' | 'Predefined' | 'Check' | 'Icon' | 'Submenu' | 'Menu';

  type NativeIconName =
    | 'Add'
    | 'Advanced'
    | 'Bluetooth'
    | 'Bookmarks'
    | 'Caution'
    | 'ColorPanel'
    | 'ColumnView'
    | 'Computer'
    | 'EnterFullScreen'
    | 'Everyone'
    | 'ExitFullScreen'
    | 'FlowView'
    | 'Folder'
    | 'FolderBurnable'
    | 'FolderSmart'
    | 'FollowLinkFreestanding'
    | 'FontPanel'
    | 'GoLeft'
    | 'GoRight'
    | 'Home'
    | 'IChatTheater'
    | 'IconView'
    | 'Info'
    | 'InvalidDataFreestanding'
    | 'LeftFacingTriangle'
    | 'ListView'
    | 'LockLocked'
    | 'LockUnlocked'
    | 'MenuMixedState'
    | 'MenuOnState'
    | 'MobileMe'
    | 'MultipleDocuments'
    | 'Network'
    | 'Path'
    | 'PreferencesGeneral'
    | 'QuickLook'
    | 'RefreshFreestanding'
    | 'Refresh'
    | 'Remove'
    | 'RevealFreestanding'
    | 'RightFacingTriangle'
    | 'Share'
    | 'Slideshow'
    | 'SmartBadge'
    | 'StatusAvailable'
    | 'StatusNone'
    | 'StatusPartiallyAvailable'
    | 'StatusUnavailable'
    | 'StopProgressFreestanding'
    | 'StopProgress'
    | 'TrashEmpty'
    | 'TrashFull'
    | 'User'
    | 'UserAccounts'
    | 'UserGroup'
    | 'UserGuest';
  type NativeIcons = { readonly [Name in NativeIconName]: Name };

  /** A menu icon: an image, or the name of a native icon. */
  type MenuIcon = ImageArgument;

  /** Called with the id of the activated item. */
  type MenuAction = (id: string) => void;

  interface MenuItemOptions {
    /** The item's id; the host assigns one when absent. */
    id?: string;
    text: string;
    enabled?: boolean;
    accelerator?: string;
    /** Called once each time the user picks this item, also when it is made inline in a menu or submenu. */
    action?: MenuAction;
  }
  interface CheckMenuItemOptions extends MenuItemOptions {
    checked?: boolean;
  }
  interface IconMenuItemOptions extends MenuItemOptions {
    icon?: MenuIcon;
  }
  interface AboutMetadata {
    name?: string;
    version?: string;
    shortVersion?: string;
    authors?: string[];
    comments?: string;
    copyright?: string;
    license?: string;
    /** An http: or https: URL; any other is refused when the item is made. */
    website?: string;
    websiteLabel?: string;
    credits?: string;
    icon?: MenuIcon;
  }
  type PredefinedMenuItemKind =
    | 'Separator'
    | 'Copy'
    | 'Cut'
    | 'Paste'
    | 'SelectAll'
    | 'Undo'
    | 'Redo'
    | 'Minimize'
    | 'Maximize'
    | 'Fullscreen'
    | 'Hide'
    | 'HideOthers'
    | 'ShowAll'
    | 'CloseWindow'
    | 'Quit'
    | 'Services'
    | 'BringAllToFront'
    | { About: AboutMetadata | null };
  interface PredefinedMenuItemOptions {
    item: PredefinedMenuItemKind;
    text?: string;
  }
  interface SubmenuOptions {
    id?: string;
    text: string;
    enabled?: boolean;
    items?: MenuItemLike[];
    icon?: MenuIcon;
    action?: MenuAction;
  }
  interface MenuOptions {
    id?: string;
    items?: MenuItemLike[];
    /** Receives the activations of the items made with this menu that have no action of their own. */
    action?: MenuAction;
  }

  /** An existing item, or the options of a new one made inline. */
  type MenuItemLike =
    | MenuItem
    | CheckMenuItem
    | IconMenuItem
    | PredefinedMenuItem
    | Submenu
    | MenuItemOptions
    | CheckMenuItemOptions
    | IconMenuItemOptions
    | PredefinedMenuItemOptions
    | SubmenuOptions;

  /** What every menu object has. */
  interface MenuItemBase extends Resource {
    readonly id: string;
    readonly kind: ItemKind;
  }
  interface TextMember {
    text(): Promise<string>;
    setText(text: string): Promise<void>;
  }
  interface EnabledMember {
    isEnabled(): Promise<boolean>;
    setEnabled(enabled: boolean): Promise<void>;
  }
  interface AcceleratorMember {
    /** null removes the accelerator. */
    setAccelerator(accelerator: string | null): Promise<void>;
  }
  interface IconMember {
    setIcon(icon: MenuIcon | null): Promise<void>;
  }
  /** Where a menu pops up: a point of the window's client area, or null for the cursor. */
  type PopupAt = LogicalPosition | PhysicalPosition | Position | null;
  interface ContainerMembers {
    append(items: MenuItemLike | MenuItemLike[]): Promise<void>;
    prepend(items: MenuItemLike | MenuItemLike[]): Promise<void>;
    insert(items: MenuItemLike | MenuItemLike[], position: number): Promise<void>;
    remove(item: MenuItemBase): Promise<void>;
    removeAt(position: number): Promise<MenuEntry | null>;
    items(): Promise<MenuEntry[]>;
    get(id: string): Promise<MenuEntry | null>;
    /** null: the calling window. */
    popup(at?: PopupAt, window?: Window | string | null): Promise<void>;
  }

  interface MenuItem extends MenuItemBase, TextMember, EnabledMember, AcceleratorMember {
    readonly kind: 'MenuItem';
  }
  interface CheckMenuItem extends MenuItemBase, TextMember, EnabledMember, AcceleratorMember {
    readonly kind: 'Check';
    isChecked(): Promise<boolean>;
    setChecked(checked: boolean): Promise<void>;
  }
  interface IconMenuItem extends MenuItemBase, TextMember, EnabledMember, AcceleratorMember, IconMember {
    readonly kind: 'Icon';
  }
  interface PredefinedMenuItem extends MenuItemBase, TextMember {
    readonly kind: 'Predefined';
  }
  interface Submenu extends MenuItemBase, TextMember, EnabledMember, IconMember, ContainerMembers {
    readonly kind: 'Submenu';
    setAsWindowsMenuForNSApp(): Promise<void>;
    setAsHelpMenuForNSApp(): Promise<void>;
  }
  interface Menu extends MenuItemBase, ContainerMembers {
    readonly kind: 'Menu';
    /** Answers the menu it replaced, or null. */
    setAsAppMenu(): Promise<Menu | null>;
    /** null: the calling window. Answers the window's previous menu, or null. */
    setAsWindowMenu(window?: Window | string | null): Promise<Menu | null>;
  }
  /** An item found in a menu. */
  type MenuEntry = MenuItem | CheckMenuItem | IconMenuItem | PredefinedMenuItem | Submenu;

  interface MenuItemConstructor {
    new (rid: number, id: string): MenuItem;
    readonly prototype: MenuItem;
    'new'(options: MenuItemOptions): Promise<MenuItem>;
  }
  interface CheckMenuItemConstructor {
    new (rid: number, id: string): CheckMenuItem;
    readonly prototype: CheckMenuItem;
    'new'(options: CheckMenuItemOptions): Promise<CheckMenuItem>;
  }
  interface IconMenuItemConstructor {
    new (rid: number, id: string): IconMenuItem;
    readonly prototype: IconMenuItem;
    'new'(options: IconMenuItemOptions): Promise<IconMenuItem>;
  }
  interface PredefinedMenuItemConstructor {
    new (rid: number, id: string): PredefinedMenuItem;
    readonly prototype: PredefinedMenuItem;
    'new'(options: PredefinedMenuItemOptions): Promise<PredefinedMenuItem>;
  }
  interface SubmenuConstructor {
    new (rid: number, id: string): Submenu;
    readonly prototype: Submenu;
    'new'(options: SubmenuOptions): Promise<Submenu>;
  }
  interface MenuConstructor {
    new (rid: number, id: string): Menu;
    readonly prototype: Menu;
    'new'(options?: MenuOptions): Promise<Menu>;
    /** A menu filled with the platform's default items. */
    default(): Promise<Menu>;
  }

  interface MenuModule {
    readonly CheckMenuItem: CheckMenuItemConstructor;
    readonly IconMenuItem: IconMenuItemConstructor;
    readonly Menu: MenuConstructor;
    readonly MenuItem: MenuItemConstructor;
    readonly NativeIcon: NativeIcons;
    readonly PredefinedMenuItem: PredefinedMenuItemConstructor;
    readonly Submenu: SubmenuConstructor;
    /** The handle for an item the host described as [rid, id, kind]. */
    itemFromKind(item: [rid: number, id: string, kind: ItemKind]): MenuEntry;
  }
  interface Library {
    readonly menu: MenuModule;
  }

  // ---- tray ------------------------------------------------------------------------------------------------

  interface TrayIconOptions {
    id?: string;
    icon?: ImageArgument;
    menu?: Menu | Submenu;
    tooltip?: string;
    title?: string;
    tempDirPath?: string;
    iconAsTemplate?: boolean;
    showMenuOnLeftClick?: boolean;
    /** Receives the tray icon's events. */
    action?: (event: unknown) => void;
  }

  /** A tray icon held by the host. This build's host has no tray service: every call is rejected. */
  interface TrayIcon extends Resource {
    readonly id: string;
    setIcon(icon: ImageArgument | null): Promise<void>;
    setMenu(menu: Menu | Submenu | null): Promise<void>;
    setTooltip(tooltip: string | null): Promise<void>;
    setTitle(title: string | null): Promise<void>;
    setVisible(visible: boolean): Promise<void>;
    setTempDirPath(path: string | null): Promise<void>;
    setIconAsTemplate(asTemplate: boolean): Promise<void>;
    setIconWithAsTemplate(icon: ImageArgument | null, asTemplate: boolean): Promise<void>;
    setShowMenuOnLeftClick(onLeft: boolean): Promise<void>;
    setMenuOnLeftClick(onLeft: boolean): Promise<void>;
  }
  interface TrayIconConstructor {
    new (rid: number, id: string): TrayIcon;
    readonly prototype: TrayIcon;
    'new'(options?: TrayIconOptions): Promise<TrayIcon>;
    getById(id: string): Promise<TrayIcon | null>;
    removeById(id: string): Promise<void>;
  }

  interface TrayModule {
    readonly TrayIcon: TrayIconConstructor;
  }
  interface Library {
    readonly tray: TrayModule;
  }

  // ---- window, webview, webviewWindow ----------------------------------------------------------------------

  interface Monitor {
    name: string | null;
    scaleFactor: number;
    position: PhysicalPosition;
    size: PhysicalSize;
    workArea: { position: PhysicalPosition; size: PhysicalSize };
  }

  interface UserAttentionTypes {
    readonly Critical: 1;
    readonly Informational: 2;
    readonly 1: 'Critical';
    readonly 2: 'Informational';
  }
  type UserAttentionType = 1 | 2;

  interface ProgressBarStatuses {
    readonly None: 'none';
    readonly Normal: 'normal';
    readonly Indeterminate: 'indeterminate';
    readonly Paused: 'paused';
    readonly Error: 'error';
  }
  type ProgressBarStatus = ProgressBarStatuses[keyof ProgressBarStatuses];
  interface ProgressBarState {
    status?: ProgressBarStatus;
    /** 0 to 100. */
    progress?: number;
  }

  interface EffectStates {
    readonly FollowsWindowActiveState: 'followsWindowActiveState';
    readonly Active: 'active';
    readonly Inactive: 'inactive';
  }
  type EffectState = EffectStates[keyof EffectStates];

  type EffectName =
    | 'AppearanceBased'
    | 'Light'
    | 'Dark'
    | 'MediumLight'
    | 'UltraDark'
    | 'Titlebar'
    | 'Selection'
    | 'Menu'
    | 'Popover'
    | 'Sidebar'
    | 'HeaderView'
    | 'Sheet'
    | 'WindowBackground'
    | 'HudWindow'
    | 'FullScreenUI'
    | 'Tooltip'
    | 'ContentBackground'
    | 'UnderWindowBackground'
    | 'UnderPageBackground'
    | 'Mica'
    | 'Blur'
    | 'Acrylic'
    | 'Tabbed'
    | 'TabbedDark'
    | 'TabbedLight';
  type Effects = { readonly [Name in EffectName]: Uncapitalize<Name> };
  type Effect = Uncapitalize<EffectName>;

  /** A colour: [r, g, b], [r, g, b, a], an object of the four, or a CSS-like text. */
  type Color =
    | [number, number, number]
    | [number, number, number, number]
    | { red: number; green: number; blue: number; alpha: number }
    | string;

  interface WindowEffects {
    effects: Effect[];
    state?: EffectState;
    radius?: number;
    color?: Color;
  }

  /** Limits in logical pixels; a missing one is no limit. */
  interface WindowSizeConstraints {
    minWidth?: number;
    minHeight?: number;
    maxWidth?: number;
    maxHeight?: number;
  }

  type DragDropEvent =
    | { type: 'enter'; paths: string[]; position: PhysicalPosition }
    | { type: 'over'; position: PhysicalPosition }
    | { type: 'drop'; paths: string[]; position: PhysicalPosition }
    | { type: 'leave' };

  interface ScaleFactorChanged {
    scaleFactor: number;
    size: SizeFields;
  }

  /** What a handle that creates its window or web view is given; `skip` makes a handle only. */
  interface CreateOptions {
    skip?: boolean;
    /** Further options of the new window or web view, read by the host. */
    [option: string]: unknown;
  }
  interface WindowOptions extends CreateOptions {
    parent?: Window | WebviewWindow | string;
    title?: string;
    width?: number;
    height?: number;
  }
  interface WebviewOptions extends CreateOptions {
    url?: string;
    x?: number;
    y?: number;
    width?: number;
    height?: number;
  }

  /** The event members that windows and web views share. */
  interface EventMembers {
    readonly label: string;
    /**
     * Listens with this handle as the target. "velix://created" and "velix://error" are the handle's own: they never
     * reach the host.
     */
    listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
    once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
    emit(event: string, payload?: unknown): Promise<void>;
    emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void>;
    onDragDropEvent(handler: EventCallback<DragDropEvent>): Promise<UnlistenFn>;
  }

  interface CloseRequestedEvent {
    event: string;
    id: number;
    /** Keeps the window open. */
    preventDefault(): void;
    isPreventDefault(): boolean;
  }
  interface CloseRequestedEventConstructor {
    new (event: Event<unknown>): CloseRequestedEvent;
    readonly prototype: CloseRequestedEvent;
  }

  interface Window extends EventMembers {
    scaleFactor(): Promise<number>;
    innerPosition(): Promise<PhysicalPosition>;
    outerPosition(): Promise<PhysicalPosition>;
    innerSize(): Promise<PhysicalSize>;
    outerSize(): Promise<PhysicalSize>;
    isFullscreen(): Promise<boolean>;
    isMinimized(): Promise<boolean>;
    isMaximized(): Promise<boolean>;
    isFocused(): Promise<boolean>;
    isDecorated(): Promise<boolean>;
    isResizable(): Promise<boolean>;
    isMaximizable(): Promise<boolean>;
    isMinimizable(): Promise<boolean>;
    isClosable(): Promise<boolean>;
    isVisible(): Promise<boolean>;
    isEnabled(): Promise<boolean>;
    title(): Promise<string>;
    theme(): Promise<Theme | null>;
    isAlwaysOnTop(): Promise<boolean>;
    activityName(): Promise<string>;
    sceneIdentifier(): Promise<string>;

    center(): Promise<void>;
    maximize(): Promise<void>;
    unmaximize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    minimize(): Promise<void>;
    unminimize(): Promise<void>;
    show(): Promise<void>;
    hide(): Promise<void>;
    close(): Promise<void>;
    destroy(): Promise<void>;
    setFocus(): Promise<void>;
    startDragging(): Promise<void>;

    setResizable(resizable: boolean): Promise<void>;
    setEnabled(enabled: boolean): Promise<void>;
    setMaximizable(maximizable: boolean): Promise<void>;
    setMinimizable(minimizable: boolean): Promise<void>;
    setClosable(closable: boolean): Promise<void>;
    setTitle(title: string): Promise<void>;
    setDecorations(decorations: boolean): Promise<void>;
    setShadow(enable: boolean): Promise<void>;
    setEffects(effects: WindowEffects): Promise<void>;
    clearEffects(): Promise<void>;
    setAlwaysOnTop(alwaysOnTop: boolean): Promise<void>;
    setAlwaysOnBottom(alwaysOnBottom: boolean): Promise<void>;
    setContentProtected(enabled: boolean): Promise<void>;
    setSize(size: LogicalSize | PhysicalSize | Size): Promise<void>;
    /** null removes the limit. */
    setMinSize(size: LogicalSize | PhysicalSize | Size | null | undefined): Promise<void>;
    /** null removes the limit. */
    setMaxSize(size: LogicalSize | PhysicalSize | Size | null | undefined): Promise<void>;
    setSizeConstraints(constraints: WindowSizeConstraints | null | undefined): Promise<void>;
    setPosition(position: LogicalPosition | PhysicalPosition | Position): Promise<void>;
    setCursorPosition(position: LogicalPosition | PhysicalPosition | Position): Promise<void>;
    setFullscreen(fullscreen: boolean): Promise<void>;
    setSimpleFullscreen(fullscreen: boolean): Promise<void>;
    setFocusable(focusable: boolean): Promise<void>;
    setIcon(icon: ImageArgument): Promise<void>;
    setSkipTaskbar(skip: boolean): Promise<void>;
    setCursorGrab(grab: boolean): Promise<void>;
    setCursorVisible(visible: boolean): Promise<void>;
    setCursorIcon(icon: string): Promise<void>;
    setIgnoreCursorEvents(ignore: boolean): Promise<void>;
    startResizeDragging(direction: string): Promise<void>;
    setBadgeCount(count?: number | null): Promise<void>;
    setBadgeLabel(label?: string | null): Promise<void>;
    setOverlayIcon(icon?: ImageArgument | null): Promise<void>;
    setProgressBar(state: ProgressBarState): Promise<void>;
    setVisibleOnAllWorkspaces(visible: boolean): Promise<void>;
    setTitleBarStyle(style: string): Promise<void>;
    /** null follows the system. */
    setTheme(theme?: Theme | null): Promise<void>;
    /** null stops asking. */
    requestUserAttention(type: UserAttentionType | null): Promise<void>;
    setBackgroundColor(color: Color): Promise<void>;

    onResized(handler: EventCallback<PhysicalSize>): Promise<UnlistenFn>;
    onMoved(handler: EventCallback<PhysicalPosition>): Promise<UnlistenFn>;
    onFocusChanged(handler: EventCallback<boolean>): Promise<UnlistenFn>;
    onScaleChanged(handler: EventCallback<ScaleFactorChanged>): Promise<UnlistenFn>;
    onThemeChanged(handler: EventCallback<Theme>): Promise<UnlistenFn>;
    /**
     * While this listens, the host leaves closing the window to the page: after the handler has finished, the window
     * is destroyed unless the handler called `preventDefault()`.
     */
    onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn>;
  }
  interface WindowConstructor {
    /** Asks the host to create the window, unless `skip`; then emits "velix://created" or "velix://error". */
    new (label: string, options?: WindowOptions): Window;
    readonly prototype: Window;
    getCurrent(): Window;
    getAll(): Promise<Window[]>;
    getByLabel(label: string): Promise<Window | null>;
    getFocusedWindow(): Promise<Window | null>;
  }

  interface WindowModule {
    readonly CloseRequestedEvent: CloseRequestedEventConstructor;
    readonly Effect: Effects;
    readonly EffectState: EffectStates;
    readonly LogicalPosition: LogicalPositionConstructor;
    readonly LogicalSize: LogicalSizeConstructor;
    readonly PhysicalPosition: PhysicalPositionConstructor;
    readonly PhysicalSize: PhysicalSizeConstructor;
    readonly ProgressBarStatus: ProgressBarStatuses;
    readonly UserAttentionType: UserAttentionTypes;
    readonly Window: WindowConstructor;
    availableMonitors(): Promise<Monitor[]>;
    currentMonitor(): Promise<Monitor | null>;
    cursorPosition(): Promise<PhysicalPosition>;
    getAllWindows(): Promise<Window[]>;
    getCurrentWindow(): Window;
    monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
    primaryMonitor(): Promise<Monitor | null>;
  }
  interface Library {
    readonly window: WindowModule;
  }

  interface Webview extends EventMembers {
    readonly window: Window;
    position(): Promise<PhysicalPosition>;
    size(): Promise<PhysicalSize>;
    close(): Promise<void>;
    hide(): Promise<void>;
    show(): Promise<void>;
    setFocus(): Promise<void>;
    setSize(size: LogicalSize | PhysicalSize | Size): Promise<void>;
    setPosition(position: LogicalPosition | PhysicalPosition | Position): Promise<void>;
    setAutoResize(autoResize: boolean): Promise<void>;
    setZoom(scaleFactor: number): Promise<void>;
    reparent(window: Window | WebviewWindow | string): Promise<void>;
    clearAllBrowsingData(): Promise<void>;
    /** Acts on the calling web view. */
    setBackgroundColor(color: Color): Promise<void>;
  }
  interface WebviewConstructor {
    /** Asks the host to create the web view, unless `skip`; then emits "velix://created" or "velix://error". */
    new (window: Window | WebviewWindow, label: string, options?: WebviewOptions): Webview;
    readonly prototype: Webview;
  }

  interface WebviewModule {
    readonly Webview: WebviewConstructor;
    getAllWebviews(): Promise<Webview[]>;
    getCurrentWebview(): Webview;
  }
  interface Library {
    readonly webview: WebviewModule;
  }

  /** A window and its web view in one handle: the window's members first, then the web view's. */
  interface WebviewWindow extends Window, Omit<Webview, keyof Window | 'window'> {}
  interface WebviewWindowConstructor {
    new (label: string, options?: WindowOptions & WebviewOptions): WebviewWindow;
    readonly prototype: WebviewWindow;
  }

  interface WebviewWindowModule {
    readonly WebviewWindow: WebviewWindowConstructor;
    getAllWebviewWindows(): Promise<WebviewWindow[]>;
    getCurrentWebviewWindow(): WebviewWindow;
  }
  interface Library {
    readonly webviewWindow: WebviewWindowModule;
  }

  // ---- mocks -----------------------------------------------------------------------------------------------

  /** Answers a call made under `mockIPC`: a value, or a promise of one; a throw rejects the call. */
  type MockHandler = (cmd: string, args: InvokeArgs, options?: InvokeOptions) => unknown;

  interface MocksModule {
    /**
     * Passes every call to `handler` instead of the host. With `shouldMockEvents` the page serves
     * "plugin:event|listen", "|emit" and "|unlisten" itself, so its own listeners receive its own events.
     */
    mockIPC(handler: MockHandler, options?: { shouldMockEvents?: boolean }): void;
    /** Makes `current` the label of the page's window and web view; further labels are accepted and unused. */
    mockWindows(current: string, ...additionalWindows: string[]): void;
    /** File addresses in the given system's form ("windows": http://<protocol>.localhost/). */
    mockConvertFileSrc(osName: string): void;
    /** Removes every mock; on a page with a host its bridge answers again. */
    clearMocks(): void;
  }
  interface Library {
    readonly mocks: MocksModule;
  }

  // ---- services' modules -----------------------------------------------------------------------------------

  /** The options of a desktop notification; on Windows the toast shows `title`, `body` and `sound`. */
  interface NotificationOptions {
    id?: number;
    channelId?: string;
    title: string;
    body?: string;
    schedule?: NotificationSchedule;
    largeBody?: string;
    summary?: string;
    actionTypeId?: string;
    group?: string;
    groupSummary?: boolean;
    sound?: string;
    inboxLines?: string[];
    icon?: string;
    largeIcon?: string;
    iconColor?: string;
    attachments?: { id: string; url: string }[];
    extra?: Record<string, unknown>;
    ongoing?: boolean;
    autoCancel?: boolean;
    silent?: boolean;
  }

  interface ScheduleInterval {
    year?: number;
    month?: number;
    day?: number;
    weekday?: number;
    hour?: number;
    minute?: number;
    second?: number;
  }
  interface ScheduleEveryKinds {
    readonly Year: 'year';
    readonly Month: 'month';
    readonly TwoWeeks: 'twoWeeks';
    readonly Week: 'week';
    readonly Day: 'day';
    readonly Hour: 'hour';
    readonly Minute: 'minute';
    readonly Second: 'second';
  }
  type ScheduleEvery = ScheduleEveryKinds[keyof ScheduleEveryKinds];
  /** Checked for form by the host, then ignored: notifications show at once. */
  type NotificationSchedule =
    | { at: { date: string; repeating: boolean; allowWhileIdle: boolean }; interval: undefined; every: undefined }
    | { at: undefined; interval: { interval: ScheduleInterval; allowWhileIdle: boolean }; every: undefined }
    | {
        at: undefined;
        interval: undefined;
        every: { interval: ScheduleEvery; count: number; allowWhileIdle: boolean };
      };
  interface ScheduleFactory {
    at(date: string, repeating?: boolean, allowWhileIdle?: boolean): NotificationSchedule;
    interval(interval: ScheduleInterval, allowWhileIdle?: boolean): NotificationSchedule;
    every(kind: ScheduleEvery, count: number, allowWhileIdle?: boolean): NotificationSchedule;
  }
  interface Importances {
    readonly None: 0;
    readonly Min: 1;
    readonly Low: 2;
    readonly Default: 3;
    readonly High: 4;
    readonly [importance: number]: string;
  }
  interface Visibilities {
    readonly Secret: -1;
    readonly Private: 0;
    readonly Public: 1;
    readonly [visibility: number]: string;
  }

  /** Desktop notifications. Only the first three members are handled by this build's host on Windows. */
  interface NotificationModule {
    sendNotification(options: string | NotificationOptions): void;
    requestPermission(): Promise<NotificationPermission>;
    isPermissionGranted(): Promise<boolean>;
    registerActionTypes(types: unknown[]): Promise<void>;
    pending(): Promise<unknown[]>;
    cancel(notifications: number[]): Promise<void>;
    cancelAll(): Promise<void>;
    active(): Promise<unknown[]>;
    removeActive(notifications: { id: number; tag?: string }[]): Promise<void>;
    removeAllActive(): Promise<void>;
    createChannel(channel: { id: string; name: string; [option: string]: unknown }): Promise<void>;
    removeChannel(id: string): Promise<void>;
    channels(): Promise<unknown[]>;
    onAction(callback: (notification: NotificationOptions) => void): Promise<PluginListener>;
    onNotificationReceived(callback: (notification: NotificationOptions) => void): Promise<PluginListener>;
    readonly Schedule: ScheduleFactory;
    readonly ScheduleEvery: ScheduleEveryKinds;
    readonly Importance: Importances;
    readonly Visibility: Visibilities;
  }
  interface Library {
    /** Added by the notification service. */
    readonly notification: NotificationModule;
  }

  interface OpenerModule {
    /** Opens an address in the desktop's default application for it (mailto:, tel:, http: and https: only). */
    openUrl(url: string, openWith?: string): Promise<void>;
    /** Refused by this build's grants. */
    openPath(path: string, openWith?: string): Promise<void>;
    /** Shows files selected in the file manager. */
    revealItemInDir(paths: string | string[]): Promise<null>;
  }
  interface Library {
    /** Added by the URL-opening service. */
    readonly opener: OpenerModule;
  }
}

interface Window {
  /** The script library of NUBO desktop; absent in an ordinary browser. */
  readonly __VELIX__: Velix.Library;
}
