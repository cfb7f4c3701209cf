/* The toast display through the Windows Runtime's toast classes, written against the C section of the SDK's
   generated headers (their C++ section does not compile with GCC). */
#define COBJMACROS
#include "platform/win32/toasts_winrt.h"

#include "platform/win32/toast_abi.h"

/* One object serves as either delegate: both vtables begin with IUnknown, then Invoke(sender, args). The runtime may
   call it from any thread, so it says it is agile and counts its references atomically. */
typedef struct EventHandler {
  /* Must stay the first field: a COM interface pointer points at a vtable pointer, so the address
     of this struct can be passed as either delegate type and cast back in the callbacks. */
  const void* vtable;
  LONG references;
  /* The one delegate interface this object answers for, besides IUnknown and IAgileObject. It
     points at a constant IID, so it is not freed with the handler. */
  const IID* iid;
  nubo_toast_click click; /* its `clicked` is null for the handler that does nothing */
} EventHandler;

/* Takes `self` as void* so both vtables can share it; the same holds for handler_add_ref and
   handler_release. */
static HRESULT STDMETHODCALLTYPE handler_query_interface(void* self, REFIID iid, void** object) {
  EventHandler* handler = (EventHandler*)self;
  if (object == NULL) return E_POINTER;
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IAgileObject) || IsEqualIID(iid, handler->iid)) {
    /* The pointer handed out counts as a new reference, which the asker gives back through
       handler_release. */
    InterlockedIncrement(&handler->references);
    *object = handler;
    return S_OK;
  }
  *object = NULL;
  /* COM expects the out pointer to be null on refusal. The activated handler, for example, refuses
     the dismissed delegate's IID although both have the same layout. */
  return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE handler_add_ref(void* self) {
  return (ULONG)InterlockedIncrement(&((EventHandler*)self)->references);
}

static ULONG STDMETHODCALLTYPE handler_release(void* self) {
  EventHandler* handler = (EventHandler*)self;
  /* The atomic decrement returns the new count, so exactly one caller sees 0 even when threads
     release together. The result is kept in a local because the handler may be freed before the
     return. */
  const LONG left = InterlockedDecrement(&handler->references);
  if (left == 0) {
    /* The context goes before the handler's memory, since both the function pointer and the
       context are read from that memory. */
    if (handler->click.release != NULL) handler->click.release(handler->click.context);
    HeapFree(GetProcessHeap(), 0, handler);
  }
  return (ULONG)left;
}

/* Runs on the thread the runtime calls from, so `clicked` must cope with that. The arguments are
   ignored: the callback learns that the toast was activated, not which part of it. */
static HRESULT STDMETHODCALLTYPE on_activated(ActivatedHandler* self, ToastNotification* sender, IInspectable* args) {
  EventHandler* handler = (EventHandler*)self;
  (void)sender;
  (void)args;
  if (handler->click.clicked != NULL) handler->click.clicked(handler->click.context);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE on_dismissed(DismissedHandler* self, ToastNotification* sender,
                                              __x_ABI_CWindows_CUI_CNotifications_CIToastDismissedEventArgs* args) {
  (void)self;
  (void)sender;
  (void)args;
  return S_OK;
}

/* Slot order is the binary contract: QueryInterface, AddRef, Release, Invoke. The casts only
   change the type of `self`, so the shared functions fit the typed slots. */
static const __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectableVtbl
    activated_vtable = {
        (HRESULT(STDMETHODCALLTYPE*)(ActivatedHandler*, REFIID, void**))handler_query_interface,
        (ULONG(STDMETHODCALLTYPE*)(ActivatedHandler*))handler_add_ref,
        (ULONG(STDMETHODCALLTYPE*)(ActivatedHandler*))handler_release,
        on_activated,
};

static const __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastDismissedEventArgsVtbl
    dismissed_vtable = {
        (HRESULT(STDMETHODCALLTYPE*)(DismissedHandler*, REFIID, void**))handler_query_interface,
        (ULONG(STDMETHODCALLTYPE*)(DismissedHandler*))handler_add_ref,
        (ULONG(STDMETHODCALLTYPE*)(DismissedHandler*))handler_release,
        on_dismissed,
};

/* A handler with one reference, the caller's; null when there is no memory. */
static EventHandler* new_handler(const void* vtable, const IID* iid, nubo_toast_click click) {
  /* The memory is not zeroed, so each field has to be set below; a new field needs its own
     assignment here. */
  EventHandler* handler = (EventHandler*)HeapAlloc(GetProcessHeap(), 0, sizeof *handler);
  /* The click is not released on this path: the caller still owns its context. */
  if (handler == NULL) return NULL;
  handler->vtable = vtable;
  handler->references = 1;
  handler->iid = iid;
  handler->click = click;
  return handler;
}

/* Fits RoGetActivationFactory to the table's signature, which carries a context this call has no
   use for. */
static HRESULT runtime_factory(void* context, HSTRING class_id, REFIID iid, void** factory) {
  (void)context;
  return RoGetActivationFactory(class_id, iid, factory);
}

static HRESULT runtime_activate(void* context, HSTRING class_id, IInspectable** instance) {
  (void)context;
  return RoActivateInstance(class_id, instance);
}

/* Returned by value and pointing only at static functions, so the caller may keep or copy it
   freely. */
nubo_toast_activation nubo_toast_runtime_activation(void) {
  nubo_toast_activation activation = {runtime_factory, runtime_activate, NULL};
  return activation;
}

/* An HSTRING of a class name; null when it cannot be made. */
static HSTRING class_name(const WCHAR* name) {
  HSTRING text = NULL;
  /* The length excludes the terminator. The caller deletes the string, and treats null as out of
     memory. */
  if (FAILED(WindowsCreateString(name, (UINT32)lstrlenW(name), &text))) return NULL;
  return text;
}

/* Pastes the interface name onto `_Release`, so RELEASE(io, X) calls X_Release(io). The object is
   evaluated twice: pass a plain variable. */
#define RELEASE(object, kind)                     \
  do {                                            \
    if ((object) != NULL) kind##_Release(object); \
  } while (0)

/* The document, activated empty and filled from `xml`. */
static HRESULT load_document(const nubo_toast_activation* activation, HSTRING xml, XmlDocument** document) {
  HSTRING name = class_name(RuntimeClass_Windows_Data_Xml_Dom_XmlDocument);
  IInspectable* instance = NULL;
  XmlDocumentIO* io = NULL;
  HRESULT result = name != NULL ? activation->activate(activation->context, name, &instance) : E_OUTOFMEMORY;
  /* Loading text and being a document are two interfaces of one object: the first query gets
     LoadXml, the second, below, the interface the notification factory takes. */
  if (SUCCEEDED(result))
    result = IInspectable_QueryInterface(instance, &IID___x_ABI_CWindows_CData_CXml_CDom_CIXmlDocumentIO, (void**)&io);
  if (SUCCEEDED(result)) result = __x_ABI_CWindows_CData_CXml_CDom_CIXmlDocumentIO_LoadXml(io, xml);
  if (SUCCEEDED(result))
    result =
        IInspectable_QueryInterface(instance, &IID___x_ABI_CWindows_CData_CXml_CDom_CIXmlDocument, (void**)document);
  /* Drops only the working references; on success the one in `document` keeps the object alive for
     the caller. */
  RELEASE(io, __x_ABI_CWindows_CData_CXml_CDom_CIXmlDocumentIO);
  RELEASE(instance, IInspectable);
  WindowsDeleteString(name);
  return result;
}

/* The notification made from `document`, with both handlers attached. */
static HRESULT make_notification(const nubo_toast_activation* activation, XmlDocument* document, nubo_toast_click click,
                                 ToastNotification** toast) {
  HSTRING name = class_name(RuntimeClass_Windows_UI_Notifications_ToastNotification);
  ToastNotificationFactory* factory = NULL;
  /* Both handlers are made before the checks, so ownership of the click is settled whichever step
     fails later. */
  EventHandler* activated =
      new_handler(&activated_vtable,
                  &IID___FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectable, click);
  const nubo_toast_click nothing = {NULL, NULL, NULL};
  EventHandler* dismissed = new_handler(
      &dismissed_vtable,
      &IID___FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastDismissedEventArgs,
      nothing);
  EventRegistrationToken token;
  HRESULT result = name != NULL && activated != NULL && dismissed != NULL ? S_OK : E_OUTOFMEMORY;
  /* From here the activated handler owns the click's context and releases it. */
  if (activated == NULL && click.release != NULL) click.release(click.context);
  if (SUCCEEDED(result))
    result =
        activation->get_factory(activation->context, name,
                                &IID___x_ABI_CWindows_CUI_CNotifications_CIToastNotificationFactory, (void**)&factory);
  if (SUCCEEDED(result))
    result = __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationFactory_CreateToastNotification(factory, document,
                                                                                                    toast);
  /* Handlers are attached before the toast is shown, so an early click already finds its handler. */
  if (SUCCEEDED(result))
    result = __x_ABI_CWindows_CUI_CNotifications_CIToastNotification_add_Activated(*toast, (ActivatedHandler*)activated,
                                                                                   &token);
  if (SUCCEEDED(result))
    result = __x_ABI_CWindows_CUI_CNotifications_CIToastNotification_add_Dismissed(*toast, (DismissedHandler*)dismissed,
                                                                                   &token);
  /* Gives up the creator's reference. After a successful registration the count goes from 2 to 1
     and the toast keeps the handler; if registration was never reached it goes from 1 to 0, which
     releases the click here. */
  if (activated != NULL) handler_release(activated);
  if (dismissed != NULL) handler_release(dismissed);
  RELEASE(factory, __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationFactory);
  WindowsDeleteString(name);
  return result;
}

/* The notifier of `app_id` shows `toast`. */
static HRESULT show(const nubo_toast_activation* activation, HSTRING app_id, ToastNotification* toast) {
  HSTRING name = class_name(RuntimeClass_Windows_UI_Notifications_ToastNotificationManager);
  ToastNotificationManagerStatics* manager = NULL;
  ToastNotifier* notifier = NULL;
  HRESULT result = name != NULL ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(result))
    result = activation->get_factory(activation->context, name,
                                     &IID___x_ABI_CWindows_CUI_CNotifications_CIToastNotificationManagerStatics,
                                     (void**)&manager);
  if (SUCCEEDED(result))
    result = __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationManagerStatics_CreateToastNotifierWithId(
        manager, app_id, &notifier);
  if (SUCCEEDED(result)) result = __x_ABI_CWindows_CUI_CNotifications_CIToastNotifier_Show(notifier, toast);
  RELEASE(notifier, __x_ABI_CWindows_CUI_CNotifications_CIToastNotifier);
  RELEASE(manager, __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationManagerStatics);
  WindowsDeleteString(name);
  return result;
}

/* Each step runs only if those before it succeeded, while the cleanup at the end always runs and
   skips what was never made. The click's context may be needed after the return, until its
   `release` runs. */
HRESULT nubo_show_toast(const nubo_toast_activation* activation, const WCHAR* app_id, UINT32 app_id_length,
                        const WCHAR* document, UINT32 document_length, nubo_toast_click click) {
  HSTRING xml = NULL;
  HSTRING id = NULL;
  XmlDocument* loaded = NULL;
  ToastNotification* toast = NULL;
  HRESULT result = WindowsCreateString(document, document_length, &xml);
  if (SUCCEEDED(result)) result = WindowsCreateString(app_id, app_id_length, &id);
  if (SUCCEEDED(result)) result = load_document(activation, xml, &loaded);
  /* The click's ownership splits here: make_notification takes it over whatever its result, so it
     is released directly only when that call is skipped. If LoadXml rejects the document, for
     example, the else branch releases it and no toast is made. */
  if (SUCCEEDED(result)) {
    result = make_notification(activation, loaded, click, &toast);
  } else if (click.release != NULL) {
    click.release(click.context);
  }
  if (SUCCEEDED(result)) result = show(activation, id, toast);
  /* The display ends with a pause of 10 ms after Show, before the notifier is released. */
  if (SUCCEEDED(result)) Sleep(10);
  RELEASE(toast, __x_ABI_CWindows_CUI_CNotifications_CIToastNotification);
  RELEASE(loaded, __x_ABI_CWindows_CData_CXml_CDom_CIXmlDocument);
  /* WindowsDeleteString accepts null, so strings that were never created need no check. */
  WindowsDeleteString(id);
  WindowsDeleteString(xml);
  return result;
}
