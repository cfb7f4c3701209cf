; The NUBO installer for Windows: a per-user install without elevation, the Start-menu entry that carries the
; toasts' identity, the Add/Remove Programs entry and the WebView2 runtime through Microsoft's bootstrapper. It
; installs over a running NUBO (asking it to close first), and so does a silent install; uninstalling closes it too.
; Built by scripts/package-windows.sh, which defines VERSION, STAGE (the folder of nubo-desktop.exe and
; WebView2Loader.dll), ICON, OUTFILE and BOOTSTRAPPER_URL, and SIGN (a command that signs the file it is given)
; for a signed build.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "MUI2.nsh"

!define PRODUCT "NUBO"
!define PUBLISHER "nubo"
!define APP_ID "in.nubo.desktop"
!define EXE "nubo-desktop.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The class of the program's windows (the shell's default window class).
!define WINDOW_CLASS "Velix Window"
; The Evergreen WebView2 runtime's client entry in EdgeUpdate's registry records.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

!ifdef SIGN
; The uninstaller is signed before it is packed into the installer, the installer once it is written.
!uninstfinalize '${SIGN} "%1"' = 0
!finalize '${SIGN} "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 nubo"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; A silent install shows no page, so it starts nothing.
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Closes the installed program if it runs ($INSTDIR\${EXE}): each of its windows is asked to close as its close
; button asks (WM_SYSCOMMAND SC_CLOSE), and asked again after two seconds, since the program closes a window on a
; second request even when its page kept it open on the first. Then it waits for the program's file to be free.
; After 30 seconds the user may retry or give up; a silent run gives up, with exit code 2.
!macro CLOSE_RUNNING prefix
; $R0 = how many windows of the installed program there are; asks each to close when $R1 is 1.
Function ${prefix}InstalledWindows
  StrCpy $R0 0
  StrCpy $R2 0
  ${Do}
    System::Call 'user32::FindWindowExW(p 0, p R2, w "${WINDOW_CLASS}", p 0) p .R2'
    ${IfThen} $R2 P= 0 ${|} ${ExitDo} ${|}
    System::Call 'user32::GetWindowThreadProcessId(p R2, *i .R3)'
    ; PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i R3) p .R4'
    ${If} $R4 P<> 0
      System::Call 'kernel32::QueryFullProcessImageNameW(p R4, i 0, w .R5, *i ${NSIS_MAX_STRLEN}) i .R6'
      System::Call 'kernel32::CloseHandle(p R4)'
      ${If} $R6 <> 0
      ${AndIf} $R5 == "$INSTDIR\${EXE}"
        IntOp $R0 $R0 + 1
        ${If} $R1 = 1
          System::Call 'user32::PostMessageW(p R2, i 0x0112, p 0xF060, p 0)'
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd

Function ${prefix}CloseRunning
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    Return
  ${EndIf}
  retry:
  StrCpy $R7 0
  ${Do}
    ${If} $R7 = 0
    ${OrIf} $R7 = 8
      StrCpy $R1 1
    ${Else}
      StrCpy $R1 0
    ${EndIf}
    Call ${prefix}InstalledWindows
    ${If} $R0 = 0
      ; The windows are gone; the program's file is free once the process has ended.
      ClearErrors
      FileOpen $R8 "$INSTDIR\${EXE}" a
      ${IfNot} ${Errors}
        FileClose $R8
        Return
      ${EndIf}
    ${EndIf}
    ${IfThen} $R7 >= 120 ${|} ${ExitDo} ${|}
    Sleep 250
    IntOp $R7 $R7 + 1
  ${Loop}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running. Close it, then choose Retry." \
      /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; Sets System.AppUserModel.ID of the shortcut $0 to $1 through the shell link's property store, so Windows
; shows the program's toasts under that identity. Leaves $2-$9 changed; an error is reported and skipped.
Function SetShortcutAppId
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, \
      g "{000214F9-0000-0000-C000-000000000046}", *p .r2) i .r3'
  ${If} $3 <> 0
    DetailPrint "The Start-menu entry has no application identity (CoCreateInstance: $3)"
    Return
  ${EndIf}
  ; IPersistFile: Load(path, STGM_READWRITE), later Save(NULL, TRUE)
  System::Call '$2->0(g "{0000010B-0000-0000-C000-000000000046}", *p .r4) i .r3'
  ${If} $3 = 0
    System::Call '$4->5(w r0, i 2) i .r3'
    ${If} $3 = 0
      ; IPropertyStore: SetValue(PKEY_AppUserModel_ID, VT_LPWSTR value), Commit
      System::Call '$2->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r5) i .r3'
      ${If} $3 = 0
        System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r6'
        System::Call '*(&w128 r1) p .r7'
        System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r7, p 0) p .r8'
        System::Call '$5->6(p r6, p r8) i .r3'
        ${If} $3 = 0
          System::Call '$5->7() i .r3'
        ${EndIf}
        System::Free $8
        System::Free $7
        System::Free $6
        System::Call '$5->2()'
        ${If} $3 = 0
          System::Call '$4->6(p 0, i 1) i .r3'
        ${EndIf}
      ${EndIf}
    ${EndIf}
    System::Call '$4->2()'
  ${EndIf}
  System::Call '$2->2()'
  ${If} $3 <> 0
    DetailPrint "The Start-menu entry has no application identity (error $3)"
  ${EndIf}
FunctionEnd

; $0 = 1 when a WebView2 runtime is registered for the machine or for this user, else 0.
Function WebView2Registered
  StrCpy $0 0
  ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    ReadRegStr $1 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

Section "NUBO"
  Call CloseRunning
  SetOutPath "$INSTDIR"
  File "${STAGE}\${EXE}"
  File "${STAGE}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  StrCpy $0 "${SHORTCUT}"
  StrCpy $1 "${APP_ID}"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The program never falls back to a private browser folder: without a runtime it says so and ends. A failed
  ; download leaves that message as the user's guide.
  Call WebView2Registered
  ${If} $0 = 0
    InitPluginsDir
    DetailPrint "Installing the Microsoft Edge WebView2 Runtime"
    System::Call 'urlmon::URLDownloadToFileW(p 0, w "${BOOTSTRAPPER_URL}", \
        w "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe", i 0, p 0) i .r0'
    ${If} $0 = 0
      ExecWait '"$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" /silent /install' $1
      DetailPrint "WebView2 bootstrapper exit code: $1"
    ${Else}
      DetailPrint "The WebView2 bootstrapper could not be downloaded (error $0)"
    ${EndIf}
  ${EndIf}
SectionEnd

; The user's data (the web view's folder ${APP_ID} under the local app data) stays, as after removing the .deb.
Section "Uninstall"
  Call un.CloseRunning
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
