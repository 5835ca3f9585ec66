; The Windows installer: makensis -DVERSION=... -DOUTFILE=... -DCLI_EXE=... -DDOCS=DIR
; -DICON=FILE -DWIZARD=FILE [-DWINDOW_EXE=...] (scripts/package-windows.sh passes them;
; DOCS holds README.txt, LICENCE.txt and Verdanthos_sample.led; ICON is the program's icon,
; WIZARD the welcome and finish pages' picture). Installs for all users into Program Files,
; with a Start-menu folder, an entry under Apps (Uninstall) that removes it all again and,
; when chosen, the folder on the system PATH for the command line (off by default; a silent
; install chooses it with /PATH).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define APP "Verdanthos Update"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VerdanthosUpdate"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; The longest PATH read whole for certain: one character short of a full string.
!define /math NSIS_MAX_STRLEN_READ ${NSIS_MAX_STRLEN} - 1

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
ShowInstDetails show
ShowUninstDetails show
; The bottom line of every page names the program, not the tool that made the installer.
BrandingText "${APP} ${VERSION}"

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The welcome and finish pages' picture: the program's icon (scripts/make-icons.sh).
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${DOCS}\LICENCE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef WINDOW_EXE
!define MUI_FINISHPAGE_RUN "$INSTDIR\verdanthos-update.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP}"
!endif
; What became of the PATH, when it was left alone: said on the finish page too.
Var PathNote
!define MUI_FINISHPAGE_TEXT "$(MUI_TEXT_FINISH_INFO_TEXT)$PathNote"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the read-me"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${APP}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${APP} ${VERSION} installer"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026-2027 the verdanthos-update authors. MIT License."

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "${APP}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=verdanthos-update-cli.exe" "${CLI_EXE}"
!ifdef WINDOW_EXE
  File "/oname=verdanthos-update.exe" "${WINDOW_EXE}"
!endif
  File "${DOCS}\README.txt"
  File "${DOCS}\LICENCE.txt"
  File "${DOCS}\Verdanthos_sample.led"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${APP}"
!ifdef WINDOW_EXE
  CreateShortcut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\verdanthos-update.exe"
!endif
  ; The command line opens in a console that stays, in the program folder (where the sample
  ; is), showing its options.
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${APP}\${APP} (command line).lnk" "$SYSDIR\cmd.exe" \
    '/K "$INSTDIR\verdanthos-update-cli.exe" --help' "$INSTDIR\verdanthos-update-cli.exe"
  CreateShortcut "$SMPROGRAMS\${APP}\Read me.lnk" "$INSTDIR\README.txt"
  CreateShortcut "$SMPROGRAMS\${APP}\Uninstall ${APP}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Verdanthos"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!ifdef WINDOW_EXE
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\verdanthos-update.exe"
!else
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe"
!endif
  ; What Apps shows as the size: the installed folder, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Off by default: a program folder on everybody's PATH is the user's choice.
; NSIS strings hold NSIS_MAX_STRLEN characters with their end: a PATH this installer cannot
; read whole (ReadRegStr then gives "" and sets the error flag, or a value that fills the
; string may have been cut) is never written, nor one that would not fit with the entry.
Section /o "Add the command line to the PATH" SecPath
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $1 $0
  ${If} ${Errors}
  ${OrIf} $1 >= ${NSIS_MAX_STRLEN_READ}
    DetailPrint "The PATH could not be read whole, so it is left as it is: add $INSTDIR to it by hand."
    StrCpy $PathNote "$\r$\n$\r$\nThe PATH could not be read whole, so it is left as it is: add $INSTDIR to it by hand."
    Return
  ${EndIf}
  StrLen $2 "$INSTDIR"
  IntOp $1 $1 + $2
  IntOp $1 $1 + 1
  ${If} $1 >= ${NSIS_MAX_STRLEN_READ}
    DetailPrint "The PATH is too long to be changed safely, so it is left as it is: add $INSTDIR to it by hand."
    StrCpy $PathNote "$\r$\n$\r$\nThe PATH is too long to be changed safely, so it is left as it is: add $INSTDIR to it by hand."
    Return
  ${EndIf}
  Push $0
  Push "$INSTDIR"
  Call PathHas
  Pop $1
  ${If} $1 == 0
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd

; PathHas: push PATH, push DIR; pops 1 when DIR is one of PATH's entries (case ignored).
Function PathHas
  Exch $R1 ; dir
  Exch
  Exch $R0 ; path
  Push $R2
  Push $R3
  Push $R4
  StrCpy $R4 0
  ${Do}
    ${If} $R0 == ""
      ${Break}
    ${EndIf}
    ; $R2: the entry up to the next ';', $R0: the rest.
    StrCpy $R3 0
    ${Do}
      StrCpy $R2 $R0 1 $R3
      ${If} $R2 == ";"
      ${OrIf} $R2 == ""
        ${Break}
      ${EndIf}
      IntOp $R3 $R3 + 1
    ${Loop}
    StrCpy $R2 $R0 $R3
    IntOp $R3 $R3 + 1
    StrCpy $R0 $R0 "" $R3
    ${If} $R2 == $R1
      StrCpy $R4 1
      ${Break}
    ${EndIf}
  ${Loop}
  StrCpy $R0 $R4
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; un.PathWithout: push PATH, push DIR; pops PATH without the entries equal to DIR (case
; ignored), every other entry as it was, empty ones included.
Function un.PathWithout
  Exch $R1 ; dir
  Exch
  Exch $R0 ; path
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R4 "" ; the entries kept
  StrCpy $R5 0  ; how many
  StrCpy $R6 1  ; another entry follows (there is always a first)
  ${Do}
    ${If} $R6 == 0
      ${Break}
    ${EndIf}
    StrCpy $R3 0
    ${Do}
      StrCpy $R2 $R0 1 $R3
      ${If} $R2 == ";"
      ${OrIf} $R2 == ""
        ${Break}
      ${EndIf}
      IntOp $R3 $R3 + 1
    ${Loop}
    ${If} $R2 == ";"
      StrCpy $R6 1
    ${Else}
      StrCpy $R6 0
    ${EndIf}
    StrCpy $R2 $R0 $R3
    IntOp $R3 $R3 + 1
    StrCpy $R0 $R0 "" $R3
    ${If} $R2 != $R1
      ${If} $R5 == 0
        StrCpy $R4 $R2
      ${Else}
        StrCpy $R4 "$R4;$R2"
      ${EndIf}
      IntOp $R5 $R5 + 1
    ${EndIf}
  ${Loop}
  StrCpy $R0 $R4
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

Function .onInit
  SetRegView 64
  SetShellVarContext all
  ; A silent install takes the PATH choice from its command line.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The PATH entry only when this installer made it.
  ; The same rule as the install's: a PATH not read whole is never written.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    ClearErrors
    ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $2 $1
    ${If} ${Errors}
    ${OrIf} $2 >= ${NSIS_MAX_STRLEN_READ}
      DetailPrint "The PATH could not be read whole, so it is left as it is: remove $INSTDIR from it by hand."
    ${Else}
      Push $1
      Push "$INSTDIR"
      Call un.PathWithout
      Pop $3
      ; Only its own entry goes: a PATH without it stays as it is, byte for byte.
      ${If} $3 != $1
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $3
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
      ${EndIf}
    ${EndIf}
  ${EndIf}

  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\${APP} (command line).lnk"
  Delete "$SMPROGRAMS\${APP}\Read me.lnk"
  Delete "$SMPROGRAMS\${APP}\Uninstall ${APP}.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  Delete "$INSTDIR\verdanthos-update.exe"
  Delete "$INSTDIR\verdanthos-update-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENCE.txt"
  Delete "$INSTDIR\Verdanthos_sample.led"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
