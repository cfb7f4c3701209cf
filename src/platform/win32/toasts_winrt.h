/* The toast display through the Windows Runtime, in C: the SDK's WinRT headers compile only as C. */
#pragma once

#include <hstring.h>
#include <inspectable.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/** How the display reaches the runtime classes: RoGetActivationFactory and RoActivateInstance in the program,
    stand-ins in tests. `context` is handed back to each call. */
typedef struct nubo_toast_activation {
  HRESULT (*get_factory)(void* context, HSTRING class_id, REFIID iid, void** factory);
  HRESULT (*activate)(void* context, HSTRING class_id, IInspectable** instance);
  void* context;
} nubo_toast_activation;

/** What a click on the toast does, from whichever thread the runtime raises Activated on; `release` runs once when
    the toast no longer holds the handler. Either may be null. */
typedef struct nubo_toast_click {
  void (*clicked)(void* context);
  void (*release)(void* context);
  void* context;
} nubo_toast_click;

/** The runtime's own activation calls. */
nubo_toast_activation nubo_toast_runtime_activation(void);

/** Shows `document` (UTF-16, `document_length` units) as a toast under `app_id`: the XML document filled with
    LoadXml, the notification made from it with its Activated and Dismissed handlers, the notifier of `app_id`, Show,
    then a pause of 10 ms. The first failure ends it and is returned; `click` is released in every case. */
HRESULT nubo_show_toast(const nubo_toast_activation* activation, const WCHAR* app_id, UINT32 app_id_length,
                        const WCHAR* document, UINT32 document_length, nubo_toast_click click);

#ifdef __cplusplus
}
#endif
