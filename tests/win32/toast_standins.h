/* Stand-ins for the Windows Runtime's toast classes (Wine has none), reached through the toast code's activation
   seam: they record what the display handed them and can refuse any one step. */
#pragma once

#include "platform/win32/toasts_winrt.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The step a stand-in refuses, and what it answers there. The display must drop any failure alike, so only the
    first two codes are the runtime's own for that case; the others are plain failure codes. */
typedef enum toast_standin_refusal {
  TOAST_STANDIN_NOTHING,
  TOAST_STANDIN_NO_DOCUMENT_CLASS, /* RoActivateInstance of XmlDocument: REGDB_E_CLASSNOTREG, a class not registered */
  TOAST_STANDIN_LOAD_XML,          /* LoadXml: 0xC00CE556, the XML parser's "invalid at the top level" */
  TOAST_STANDIN_NO_TOAST_FACTORY,  /* RoGetActivationFactory of ToastNotification: REGDB_E_CLASSNOTREG */
  TOAST_STANDIN_NO_MANAGER,        /* RoGetActivationFactory of ToastNotificationManager: REGDB_E_CLASSNOTREG, as
                                      Wine 8 answers */
  TOAST_STANDIN_NOTIFIER,          /* CreateToastNotifierWithId: E_INVALIDARG */
  TOAST_STANDIN_SHOW               /* Show: E_FAIL */
} toast_standin_refusal;

/** What the stand-ins saw. Counts are of calls; `live` is the stand-in objects not yet released. */
typedef struct toast_standin_record {
  int activations; /* RoActivateInstance */
  int factories;   /* RoGetActivationFactory */
  int loads;       /* LoadXml */
  WCHAR loaded[4096];
  UINT32 loaded_length;
  int notifications;    /* CreateToastNotification */
  int made_from_loaded; /* the notification was made from the document LoadXml filled */
  int activated_handlers;
  int dismissed_handlers;
  int notifiers; /* CreateToastNotifierWithId */
  WCHAR app_id[256];
  UINT32 app_id_length;
  int shows;
  int shown_made; /* Show got the notification CreateToastNotification made */
  LONG live;
} toast_standin_record;

typedef struct toast_standins toast_standins;

/** Stand-ins that refuse `refusal`. */
toast_standins* toast_standins_new(toast_standin_refusal refusal);
/** The seam's calls, reaching these stand-ins. */
nubo_toast_activation toast_standins_activation(toast_standins* standins);
const toast_standin_record* toast_standins_record(const toast_standins* standins);
/** Raises the shown toast's Activated event as a click does; S_FALSE when no toast is on show. */
HRESULT toast_standins_click(toast_standins* standins);
/** The toast leaves the screen: the system lets go of it and of its handlers. */
void toast_standins_take_down(toast_standins* standins);
void toast_standins_free(toast_standins* standins);

#ifdef __cplusplus
}
#endif
