; The installer of KoRvel for Windows, made by tools/build-windows.sh from the portable folder:
;   makensis -DVERSION=4.0.0 -DSOURCE=build-windows/KoRvel-4.0.0 -DOUTFILE=...setup.exe korvel.nsi
; It installs both programs for all users, adds a Start menu entry, an uninstaller (also in
; "Apps & features") and "Open with KoRvel" for *.pch files. "/S" installs and uninstalls silently.
; The installed programs keep their configuration in %APPDATA%\KoRvel, which the uninstaller leaves.
; A 64-bit installer for the 64-bit programs.
Target amd64-unicode
!include "MUI2.nsh"

Name "KoRvel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KoRvel"
InstallDirRegKey HKLM "Software\KoRvel" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KoRvel"

!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; 64-bit registry view and the all-users Start menu, for the installer and the uninstaller alike.
Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "KoRvel"
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    ; Tells the programs that they are installed, so that they keep their settings in %APPDATA%.
    FileOpen $0 "$INSTDIR\korvel.installed" w
    FileWrite $0 "Installed by korvel-${VERSION}-setup.exe$\r$\n"
    FileClose $0
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "$SMPROGRAMS\KoRvel"
    CreateShortcut "$SMPROGRAMS\KoRvel\KoRvel.lnk" "$INSTDIR\korvel.exe"
    CreateShortcut "$SMPROGRAMS\KoRvel\Uninstall KoRvel.lnk" "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "Software\Classes\KoRvel.Patch" "" "Nord Modular patch"
    WriteRegStr HKLM "Software\Classes\KoRvel.Patch\DefaultIcon" "" "$INSTDIR\korvel.exe,0"
    WriteRegStr HKLM "Software\Classes\KoRvel.Patch\shell\open" "" "Open with KoRvel"
    WriteRegStr HKLM "Software\Classes\KoRvel.Patch\shell\open\command" "" '"$INSTDIR\korvel.exe" "%1"'
    WriteRegStr HKLM "Software\Classes\.pch\OpenWithProgids" "KoRvel.Patch" ""
    WriteRegStr HKLM "Software\Classes\Applications\korvel.exe\shell\open\command" "" '"$INSTDIR\korvel.exe" "%1"'
    WriteRegStr HKLM "Software\Classes\Applications\korvel.exe\SupportedTypes" ".pch" ""

    WriteRegStr HKLM "Software\KoRvel" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KoRvel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The KoRvel authors"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvel.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; SHCNE_ASSOCCHANGED: Explorer shows the new "Open with" entry at once.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
    ; Only what the installer put there: a folder chosen by the user may hold files of their own.
    Delete "$INSTDIR\korvel.exe"
    Delete "$INSTDIR\korvel-stamp.exe"
    Delete "$INSTDIR\*.dll"
    Delete "$INSTDIR\platforms\*.dll"
    Delete "$INSTDIR\styles\*.dll"
    Delete "$INSTDIR\imageformats\*.dll"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\korvel.installed"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR\platforms"
    RMDir "$INSTDIR\styles"
    RMDir "$INSTDIR\imageformats"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\KoRvel\KoRvel.lnk"
    Delete "$SMPROGRAMS\KoRvel\Uninstall KoRvel.lnk"
    RMDir "$SMPROGRAMS\KoRvel"

    DeleteRegValue HKLM "Software\Classes\.pch\OpenWithProgids" "KoRvel.Patch"
    DeleteRegKey HKLM "Software\Classes\KoRvel.Patch"
    DeleteRegKey HKLM "Software\Classes\Applications\korvel.exe"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\KoRvel"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
