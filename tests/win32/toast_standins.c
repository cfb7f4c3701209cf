/* Stand-ins for the Windows Runtime's toast classes, written against the C section of the SDK's headers. Each models
   what Microsoft's API reference (learn.microsoft.com, namespaces Windows.UI.Notifications and Windows.Data.Xml.Dom,
   and roapi.h) says a caller can observe, as cited beside it; nothing more. */
#define COBJMACROS
#include "toast_standins.h"

#include "platform/win32/toast_abi.h"

/* Serves the toast classes a caller reaches by activation from plain heap objects, so each step of
   showing a toast can be watched or made to fail. standin_factory and standin_activate receive
   this struct as their context and stamp it as owner on what they create, so later calls on a
   document, factory, manager, notifier or toast find the same record and refusal. Activation and
   the steps from LoadXml to Show count themselves before they check for a refusal, so a refused
   step still shows in its counter. This struct must outlive the objects it owns, because their
   last release writes to its record. */
struct toast_standins {
  toast_standin_refusal refusal;
  toast_standin_record record;
  /* Only compared by address in factory_create, never read through, so it needs no reference. */
  XmlDocument* loaded;        /* the document LoadXml filled, not held */
  ToastNotification* made;    /* the notification CreateToastNotification made, not held */
  ToastNotification* on_show; /* held from Show until the toast is taken down */
};

/* Every stand-in: its first interface, its references, and what it answers to. */
typedef struct Object {
  /* Must stay the first field: an interface pointer is the address of a vtable pointer, which is
     what lets an Object be cast to the interface it serves. */
  const void* vtable;
  LONG references;
  toast_standins* owner;
  const IID* iid; /* the one interface of its first face besides IUnknown and IInspectable */
  /* Gives back what the larger struct holds, just before its memory is freed; NULL when there is
     nothing to give back. */
  void (*destroy)(struct Object* self);
} Object;

/* Declared ahead of its body because the vtables below need its address, while the body needs
   document_vtable. */
static HRESULT STDMETHODCALLTYPE object_query_interface(void* self, REFIID iid, void** out);

/* Atomic, since a toast can be shown on one thread and clicked or released on another. */
static ULONG STDMETHODCALLTYPE object_add_ref(void* self) {
  return (ULONG)InterlockedIncrement(&((Object*)self)->references);
}

/* The last release lowers the live count, lets destroy drop held references, then frees the
   memory. The order matters: both earlier steps read the object. */
static ULONG STDMETHODCALLTYPE object_release(void* self) {
  Object* object = (Object*)self;
  const LONG left = InterlockedDecrement(&object->references);
  if (left == 0) {
    InterlockedDecrement(&object->owner->record.live);
    if (object->destroy != NULL) object->destroy(object);
    HeapFree(GetProcessHeap(), 0, object);
  }
  return (ULONG)left;
}

/* Reports an empty list, which callers must not take as a sign that the object has no other
   interface; object_query_interface decides that. */
static HRESULT STDMETHODCALLTYPE object_get_iids(void* self, ULONG* count, IID** iids) {
  (void)self;
  *count = 0;
  *iids = NULL;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE object_class_name(void* self, HSTRING* name) {
  (void)self;
  *name = NULL;
  return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE object_trust_level(void* self, TrustLevel* level) {
  (void)self;
  *level = BaseTrust;
  return S_OK;
}

/* The caller receives the first reference. `size` is that of the whole struct, which must begin
   with an Object; the zeroed memory leaves its further fields NULL, which toast_destroy relies on
   for handlers that were never added. */
static void* new_object(toast_standins* owner, size_t size, const void* vtable, const IID* iid,
                        void (*destroy)(Object*)) {
  Object* object = (Object*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
  object->vtable = vtable;
  object->references = 1;
  object->owner = owner;
  object->iid = iid;
  object->destroy = destroy;
  InterlockedIncrement(&owner->record.live);
  return object;
}

#define UNKNOWN_AND_INSPECTABLE(type)                                                           \
  .QueryInterface = (HRESULT(STDMETHODCALLTYPE*)(type*, REFIID, void**))object_query_interface, \
  .AddRef = (ULONG(STDMETHODCALLTYPE*)(type*))object_add_ref,                                   \
  .Release = (ULONG(STDMETHODCALLTYPE*)(type*))object_release,                                  \
  .GetIids = (HRESULT(STDMETHODCALLTYPE*)(type*, ULONG*, IID**))object_get_iids,                \
  .GetRuntimeClassName = (HRESULT(STDMETHODCALLTYPE*)(type*, HSTRING*))object_class_name,       \
  .GetTrustLevel = (HRESULT(STDMETHODCALLTYPE*)(type*, TrustLevel*))object_trust_level

/* XmlDocument: one object with two faces, IXmlDocument first and IXmlDocumentIO second. */
typedef struct Document {
  Object base;
  /* The address of this field is itself the IXmlDocumentIO pointer handed to callers. */
  const void* io_vtable;
} Document;

/* Steps back from the second face to the start of the object. In a 64-bit build Object takes 40
   bytes, so a document at address 1000 has its second face at 1040, and 1040 - 40 gives 1000
   again. */
static Document* document_of_io(XmlDocumentIO* io) { return (Document*)((char*)io - offsetof(Document, io_vtable)); }

/* Forwarding to the document keeps COM's identity rule: asking either face for IUnknown gives the
   same pointer. */
static HRESULT STDMETHODCALLTYPE io_query_interface(XmlDocumentIO* self, REFIID iid, void** out) {
  return object_query_interface(document_of_io(self), iid, out);
}
/* Both faces share the one count in base, so a reference taken through one may be released through
   the other. */
static ULONG STDMETHODCALLTYPE io_add_ref(XmlDocumentIO* self) { return object_add_ref(document_of_io(self)); }
static ULONG STDMETHODCALLTYPE io_release(XmlDocumentIO* self) { return object_release(document_of_io(self)); }
/* The pointer goes on unadjusted here and in the next two, which works only because the shared
   functions ignore self. */
static HRESULT STDMETHODCALLTYPE io_get_iids(XmlDocumentIO* self, ULONG* count, IID** iids) {
  return object_get_iids(self, count, iids);
}
static HRESULT STDMETHODCALLTYPE io_class_name(XmlDocumentIO* self, HSTRING* name) {
  return object_class_name(self, name);
}
static HRESULT STDMETHODCALLTYPE io_trust_level(XmlDocumentIO* self, TrustLevel* level) {
  return object_trust_level(self, level);
}

/* XmlDocument.LoadXml(String): loads the document from the string; a string that does not parse is an error. */
static HRESULT STDMETHODCALLTYPE io_load_xml(XmlDocumentIO* self, HSTRING xml) {
  Document* document = document_of_io(self);
  toast_standins* owner = document->base.owner;
  UINT32 length = 0;
  const WCHAR* text = WindowsGetStringRawBuffer(xml, &length);
  owner->record.loads++;
  /* The buffer holds 4096 UTF-16 units: a text of 4096 fits and one of 4097 is refused with the
     record's text left as it was. No terminator is added, so readers must go by loaded_length. */
  if (length > sizeof owner->record.loaded / sizeof(WCHAR)) return E_OUTOFMEMORY;
  CopyMemory(owner->record.loaded, text, length * sizeof(WCHAR));
  owner->record.loaded_length = length;
  /* Comes after the copy, so the record shows the text even when it is refused, while `loaded` is
     left unset. */
  if (owner->refusal == TOAST_STANDIN_LOAD_XML) return (HRESULT)0xC00CE556;
  owner->loaded = (XmlDocument*)document;
  return S_OK;
}

/* Written out instead of using the macro, because self here points into the middle of the object
   and has to be adjusted first. */
static const __x_ABI_CWindows_CData_CXml_CDom_CIXmlDocumentIOVtbl io_vtable = {
    .QueryInterface = io_query_interface,
    .AddRef = io_add_ref,
    .Release = io_release,
    .GetIids = io_get_iids,
    .GetRuntimeClassName = io_class_name,
    .GetTrustLevel = io_trust_level,
    .LoadXml = io_load_xml,
};

static const __x_ABI_CWindows_CData_CXml_CDom_CIXmlDocumentVtbl document_vtable = {
    UNKNOWN_AND_INSPECTABLE(XmlDocument),
};

/* The handlers a notification holds, released with it. */
typedef struct Toast {
  Object base;
  ActivatedHandler* activated;
  DismissedHandler* dismissed;
} Toast;

/* Returns the references taken by the two add methods; either handler may be missing if the caller
   never got that far. */
static void toast_destroy(Object* self) {
  Toast* toast = (Toast*)self;
  if (toast->activated != NULL)
    __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectable_Release(toast->activated);
  if (toast->dismissed != NULL)
    __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastDismissedEventArgs_Release(
        toast->dismissed);
}

/* ToastNotification.Activated and .Dismissed: adding a handler keeps the delegate (a reference) until it is removed
   or the toast goes, and gives an EventRegistrationToken. */
static HRESULT STDMETHODCALLTYPE toast_add_activated(ToastNotification* self, ActivatedHandler* handler,
                                                     EventRegistrationToken* token) {
  Toast* toast = (Toast*)self;
  if (handler == NULL || token == NULL) return E_INVALIDARG;
  /* This reference keeps the delegate alive after the caller drops its own; toast_destroy gives it
     back. */
  __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectable_AddRef(handler);
  toast->activated = handler;
  /* A fixed value, 1 here and 2 for Dismissed, so the two tokens differ; nothing here looks them
     up again. */
  token->value = 1;
  toast->base.owner->record.activated_handlers++;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE toast_add_dismissed(ToastNotification* self, DismissedHandler* handler,
                                                     EventRegistrationToken* token) {
  Toast* toast = (Toast*)self;
  if (handler == NULL || token == NULL) return E_INVALIDARG;
  __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastDismissedEventArgs_AddRef(
      handler);
  toast->dismissed = handler;
  token->value = 2;
  toast->base.owner->record.dismissed_handlers++;
  return S_OK;
}

static const __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationVtbl toast_vtable = {
    UNKNOWN_AND_INSPECTABLE(ToastNotification),
    .add_Dismissed = toast_add_dismissed,
    .add_Activated = toast_add_activated,
};

static HRESULT STDMETHODCALLTYPE factory_create(ToastNotificationFactory* self, XmlDocument* content,
                                                ToastNotification** made) {
  toast_standins* owner = ((Object*)self)->owner;
  owner->record.notifications++;
  if (content == NULL || made == NULL) return E_INVALIDARG;
  /* Compares addresses, so it holds only for the document's IXmlDocument face; the IXmlDocumentIO
     pointer of the same document would not match. The toast takes no reference to the content. */
  owner->record.made_from_loaded = content == owner->loaded;
  *made = (ToastNotification*)new_object(owner, sizeof(Toast), &toast_vtable,
                                         &IID___x_ABI_CWindows_CUI_CNotifications_CIToastNotification, toast_destroy);
  owner->made = *made;
  return S_OK;
}

static const __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationFactoryVtbl factory_vtable = {
    UNKNOWN_AND_INSPECTABLE(ToastNotificationFactory),
    .CreateToastNotification = factory_create,
};

/* ToastNotifier.Show(ToastNotification): the toast goes to the system, which holds it while it is on show (its
   events are raised later, from there). */
static HRESULT STDMETHODCALLTYPE notifier_show(ToastNotifier* self, ToastNotification* toast) {
  toast_standins* owner = ((Object*)self)->owner;
  owner->record.shows++;
  /* Set before the refusal, so it also tells what a refused Show was handed. The NULL test matters
     because `made` is NULL until a notification exists. */
  owner->record.shown_made = toast != NULL && toast == owner->made;
  if (owner->refusal == TOAST_STANDIN_SHOW) return E_FAIL;
  if (toast == NULL) return E_INVALIDARG;
  /* Stands for the system's hold: the caller can release its toast and the handlers still live on.
     A refused Show takes no such reference, so a later click finds nothing. */
  __x_ABI_CWindows_CUI_CNotifications_CIToastNotification_AddRef(toast);
  owner->on_show = toast;
  return S_OK;
}

static const __x_ABI_CWindows_CUI_CNotifications_CIToastNotifierVtbl notifier_vtable = {
    UNKNOWN_AND_INSPECTABLE(ToastNotifier),
    .Show = notifier_show,
};

static HRESULT STDMETHODCALLTYPE manager_notifier_with_id(ToastNotificationManagerStatics* self, HSTRING app_id,
                                                          ToastNotifier** notifier) {
  toast_standins* owner = ((Object*)self)->owner;
  UINT32 length = 0;
  const WCHAR* text = WindowsGetStringRawBuffer(app_id, &length);
  owner->record.notifiers++;
  /* Same limit rule as in LoadXml: 256 units fit, 257 do not, and app_id_length marks the end. */
  if (length > sizeof owner->record.app_id / sizeof(WCHAR)) return E_INVALIDARG;
  CopyMemory(owner->record.app_id, text, length * sizeof(WCHAR));
  owner->record.app_id_length = length;
  if (owner->refusal == TOAST_STANDIN_NOTIFIER) return E_INVALIDARG;
  *notifier = (ToastNotifier*)new_object(owner, sizeof(Object), &notifier_vtable,
                                         &IID___x_ABI_CWindows_CUI_CNotifications_CIToastNotifier, NULL);
  return S_OK;
}

static const __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationManagerStaticsVtbl manager_vtable = {
    UNKNOWN_AND_INSPECTABLE(ToastNotificationManagerStatics),
    .CreateToastNotifierWithId = manager_notifier_with_id,
};

/* Answers to IUnknown, IInspectable and the object's own interface with its start address; a
   document, recognised by its vtable, also answers with its second face. `out` is NULL on any
   refusal, and a success adds a reference the caller must release. */
static HRESULT STDMETHODCALLTYPE object_query_interface(void* self, REFIID iid, void** out) {
  Object* object = (Object*)self;
  if (out == NULL) return E_POINTER;
  *out = NULL;
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IInspectable) || IsEqualIID(iid, object->iid)) {
    *out = object;
  } else if (object->vtable == &document_vtable &&
             IsEqualIID(iid, &IID___x_ABI_CWindows_CData_CXml_CDom_CIXmlDocumentIO)) {
    *out = &((Document*)object)->io_vtable;
  } else {
    return E_NOINTERFACE;
  }
  object_add_ref(object);
  return S_OK;
}

/* Exact and case-sensitive. The length test keeps a class from matching a longer name that starts
   the same: "Windows.UI.Notifications.ToastNotification" has 42 characters, its "...Manager"
   sibling 49. */
static int is_class(HSTRING class_id, const WCHAR* name) {
  UINT32 length = 0;
  const WCHAR* text = WindowsGetStringRawBuffer(class_id, &length);
  return length == (UINT32)lstrlenW(name) && CompareStringOrdinal(text, (int)length, name, -1, FALSE) == CSTR_EQUAL;
}

/* RoGetActivationFactory (roapi.h): the factory interface asked for; REGDB_E_CLASSNOTREG for a class that is not
   registered, E_NOINTERFACE for an interface the factory lacks. */
static HRESULT standin_factory(void* context, HSTRING class_id, REFIID iid, void** factory) {
  toast_standins* owner = (toast_standins*)context;
  owner->record.factories++;
  *factory = NULL;
  if (is_class(class_id, L"Windows.UI.Notifications.ToastNotification")) {
    /* Tested before the interface, so a refused class looks unregistered whatever interface is
       asked for. */
    if (owner->refusal == TOAST_STANDIN_NO_TOAST_FACTORY) return REGDB_E_CLASSNOTREG;
    if (!IsEqualIID(iid, &IID___x_ABI_CWindows_CUI_CNotifications_CIToastNotificationFactory)) return E_NOINTERFACE;
    *factory = new_object(owner, sizeof(Object), &factory_vtable, iid, NULL);
    return S_OK;
  }
  if (is_class(class_id, L"Windows.UI.Notifications.ToastNotificationManager")) {
    if (owner->refusal == TOAST_STANDIN_NO_MANAGER) return REGDB_E_CLASSNOTREG;
    if (!IsEqualIID(iid, &IID___x_ABI_CWindows_CUI_CNotifications_CIToastNotificationManagerStatics))
      return E_NOINTERFACE;
    *factory = new_object(owner, sizeof(Object), &manager_vtable, iid, NULL);
    return S_OK;
  }
  return REGDB_E_CLASSNOTREG;
}

/* RoActivateInstance (roapi.h): a new instance by its default constructor, here an empty XmlDocument. */
static HRESULT standin_activate(void* context, HSTRING class_id, IInspectable** instance) {
  toast_standins* owner = (toast_standins*)context;
  owner->record.activations++;
  *instance = NULL;
  if (!is_class(class_id, L"Windows.Data.Xml.Dom.XmlDocument") || owner->refusal == TOAST_STANDIN_NO_DOCUMENT_CLASS)
    return REGDB_E_CLASSNOTREG;
  Document* document = (Document*)new_object(owner, sizeof(Document), &document_vtable,
                                             &IID___x_ABI_CWindows_CData_CXml_CDom_CIXmlDocument, NULL);
  /* new_object sets only the first face; without this line a LoadXml call would go through a NULL
     vtable. */
  document->io_vtable = &io_vtable;
  *instance = (IInspectable*)document;
  return S_OK;
}

/* The zeroed memory starts the counts at 0 and the three toast pointers at NULL. Freed with
   toast_standins_free. */
toast_standins* toast_standins_new(toast_standin_refusal refusal) {
  toast_standins* standins = (toast_standins*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *standins);
  standins->refusal = refusal;
  return standins;
}

nubo_toast_activation toast_standins_activation(toast_standins* standins) {
  nubo_toast_activation activation = {standin_factory, standin_activate, standins};
  return activation;
}

/* Points into the live struct and is no copy: later calls show through it, and it ends with
   toast_standins_free. */
const toast_standin_record* toast_standins_record(const toast_standins* standins) { return &standins->record; }

static const IInspectableVtbl inspectable_vtable = {
    UNKNOWN_AND_INSPECTABLE(IInspectable),
};

/* ToastNotification.Activated, "when user activates a toast notification through a click or touch": the sender is
   the toast, the arguments an Object (a ToastActivatedEventArgs; here one of no interface beyond IInspectable),
   raised on a thread of the runtime's. */
HRESULT toast_standins_click(toast_standins* standins) {
  Toast* toast = (Toast*)standins->on_show;
  if (toast == NULL || toast->activated == NULL) return S_FALSE;
  /* Made with one reference, released after Invoke returns; a handler that wants the arguments for
     longer must add its own. The handler runs on the calling thread, and its result is passed
     back. */
  Object* args = (Object*)new_object(standins, sizeof(Object), &inspectable_vtable, &IID_IInspectable, NULL);
  const HRESULT result = __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectable_Invoke(
      toast->activated, standins->on_show, (IInspectable*)args);
  object_release(args);
  return result;
}

/* Harmless to repeat, as the pointer is cleared. If this was the last reference, the toast is
   destroyed here and its handlers are released with it. */
void toast_standins_take_down(toast_standins* standins) {
  if (standins->on_show == NULL) return;
  __x_ABI_CWindows_CUI_CNotifications_CIToastNotification_Release(standins->on_show);
  standins->on_show = NULL;
}

void toast_standins_free(toast_standins* standins) {
  /* Has to precede the free, since releasing the toast updates the record's live count. Any other
     object the caller still holds must be released before this call for the same reason. */
  toast_standins_take_down(standins);
  HeapFree(GetProcessHeap(), 0, standins);
}
