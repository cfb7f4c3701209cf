/* Short names for the Windows Runtime toast interfaces this edition and its tests use, from the C section of the
   SDK's generated headers (their C++ section does not compile with GCC). */
#pragma once

#ifndef COBJMACROS
#define COBJMACROS
#endif
#include <roapi.h>
#include <windows.data.xml.dom.h>
#include <windows.ui.notifications.h>
#include <winstring.h>

typedef __x_ABI_CWindows_CData_CXml_CDom_CIXmlDocument XmlDocument;
typedef __x_ABI_CWindows_CData_CXml_CDom_CIXmlDocumentIO XmlDocumentIO;
typedef __x_ABI_CWindows_CUI_CNotifications_CIToastNotification ToastNotification;
typedef __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationFactory ToastNotificationFactory;
typedef __x_ABI_CWindows_CUI_CNotifications_CIToastNotificationManagerStatics ToastNotificationManagerStatics;
typedef __x_ABI_CWindows_CUI_CNotifications_CIToastNotifier ToastNotifier;
typedef __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectable ActivatedHandler;
typedef __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastDismissedEventArgs
    DismissedHandler;
