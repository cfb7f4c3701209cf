; The NUBO installer for Windows: a per-user install without elevation, the Start-menu entry that carries the
; toasts' identity, the Add/Remove Programs entry and the WebView2 runtime through Microsoft's bootstrapper.
; Built by scripts/package-windows.sh, which defines VERSION, STAGE (the folder of nubo-desktop.exe and
; WebView2Loader.dll), ICON, OUTFILE and BOOTSTRAPPER_URL.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "NUBO"
!define PUBLISHER "nubo"
!define APP_ID "in.nubo.desktop"
!define EXE "nubo-desktop.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The Evergreen WebView2 runtime's client entry in EdgeUpdate's registry records.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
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

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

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
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
