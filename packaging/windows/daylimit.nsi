; The daylimit installer for Windows.
;
; Installs daylimit.exe for all users, writes conf.dat with the daily limit
; into a data folder that standard users may read but not change, and starts
; the program at every log-in with that folder as its working folder. The
; daylimit-guard service, on by default, enforces the same limit as SYSTEM,
; keeping its own record in a folder only SYSTEM and the administrators can
; write. It speaks Chinese on a Chinese Windows and English elsewhere.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DARCH=x86 -DEXE=path\daylimit.exe
;          -DGUARD_EXE=path\daylimit-guard.exe -DOUTFILE=setup.exe daylimit.nsi
; Silent install: setup.exe /S /HOURS=2 /MINUTES=30 [/KEEPFASTSTARTUP] [/NOGUARD]
; Silent uninstall: "%ProgramFiles%\daylimit\uninstall.exe" /S

Unicode true
!ifndef ARCH
  !define ARCH x86
!endif
!if ${ARCH} == amd64
  Target amd64-unicode
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include nsDialogs.nsh
!include FileFunc.nsh
!include x64.nsh

!define APP daylimit
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\daylimit"
!define POWER_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Power"
!define GUARD daylimit-guard
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\daylimit-guard"
; Who may do what with the service: SYSTEM and the administrators all, the
; users at the desktop only look (query its state and settings, not stop,
; pause, change or delete it). This is Windows' own default, set explicitly.
!define GUARD_SERVICE_SECURITY "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)"

Name "daylimit ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
!if ${ARCH} == amd64
  InstallDir "$PROGRAMFILES64\${APP}"
!else
  InstallDir "$PROGRAMFILES\${APP}"
!endif

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "daylimit"
VIAddVersionKey "FileDescription" "daylimit installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "daylimit developers"

Var Hours
Var Minutes
Var TurnOffFastStartup
Var InstallGuard
Var DataFolder
Var HoursField
Var MinutesField
Var FastStartupBox
Var GuardBox

!define MUI_ABORTWARNING
Page custom LimitPage LimitPageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for a Windows in neither language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString LIMIT_TITLE ${LANG_ENGLISH} "Daily limit"
LangString LIMIT_TITLE ${LANG_SIMPCHINESE} "每日上限"
LangString LIMIT_SUBTITLE ${LANG_ENGLISH} "How long the computer may be used each day."
LangString LIMIT_SUBTITLE ${LANG_SIMPCHINESE} "电脑每天可以使用多长时间。"
LangString HOURS ${LANG_ENGLISH} "Hours"
LangString HOURS ${LANG_SIMPCHINESE} "小时"
LangString MINUTES ${LANG_ENGLISH} "Minutes"
LangString MINUTES ${LANG_SIMPCHINESE} "分钟"
LangString FAST_STARTUP ${LANG_ENGLISH} "Turn off Windows Fast Startup, so that the count starts again at every start of the computer (recommended)"
LangString FAST_STARTUP ${LANG_SIMPCHINESE} "关闭快速启动，使每次开机重新计时（推荐）"
LangString GUARD_CHOICE ${LANG_ENGLISH} "Also enforce the limit with the daylimit-guard service, which standard users cannot close, stop or change (recommended)"
LangString GUARD_CHOICE ${LANG_SIMPCHINESE} "同时用 daylimit-guard 服务执行每日上限，标准用户无法关闭、停止或更改它（推荐）"
LangString BAD_NUMBER ${LANG_ENGLISH} "Hours and minutes must be whole numbers."
LangString BAD_NUMBER ${LANG_SIMPCHINESE} "小时和分钟必须是整数。"
LangString BAD_RANGE ${LANG_ENGLISH} "The daily limit must be between 1 minute and 24 hours (minutes 0 to 59)."
LangString BAD_RANGE ${LANG_SIMPCHINESE} "每日上限必须在1分钟到24小时之间（分钟为0到59）。"
LangString GUARD_DESCRIPTION ${LANG_ENGLISH} "Counts today's use of the computer and shuts it down at the daily limit in conf.dat."
LangString GUARD_DESCRIPTION ${LANG_SIMPCHINESE} "统计今天电脑的使用时间，到达 conf.dat 中的每日上限时关机。"

Function .onInit
  SetShellVarContext all
  StrCpy $Hours "2"
  StrCpy $Minutes "0"
  StrCpy $TurnOffFastStartup "1"
  StrCpy $InstallGuard "1"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/HOURS=" $1
  ${IfNot} ${Errors}
    StrCpy $Hours $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/MINUTES=" $1
  ${IfNot} ${Errors}
    StrCpy $Minutes $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/KEEPFASTSTARTUP" $1
  ${IfNot} ${Errors}
    StrCpy $TurnOffFastStartup "0"
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/NOGUARD" $1
  ${IfNot} ${Errors}
    StrCpy $InstallGuard "0"
  ${EndIf}
  ${If} ${Silent}
    Call CheckLimit
    ${If} $R9 != ""
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; Sets $R9 to a message when $Hours and $Minutes are not a limit of
; 1 minute to 24 hours, to "" when they are; $R8 gets the limit in seconds.
Function CheckLimit
  StrCpy $R9 ""
  Push $Hours
  Call IsNumber
  Pop $0
  Push $Minutes
  Call IsNumber
  Pop $1
  ${If} $0 != 1
  ${OrIf} $1 != 1
    StrCpy $R9 "$(BAD_NUMBER)"
    Return
  ${EndIf}
  IntOp $R8 $Hours * 3600
  IntOp $2 $Minutes * 60
  IntOp $R8 $R8 + $2
  ${If} $Minutes > 59
  ${OrIf} $R8 < 60
  ${OrIf} $R8 > 86400
    StrCpy $R9 "$(BAD_RANGE)"
  ${EndIf}
FunctionEnd

; Pushes 1 when the string on the stack is 1 to 4 decimal digits, else 0.
Function IsNumber
  Exch $0
  Push $1
  Push $2
  StrLen $1 $0
  ${If} $1 < 1
  ${OrIf} $1 > 4
    StrCpy $0 0
  ${Else}
    StrCpy $2 0
    ${Do}
      StrCpy $1 $0 1 $2
      ${If} $1 == ""
        StrCpy $0 1
        ${Break}
      ${EndIf}
      ${If} $1 S< "0"
      ${OrIf} $1 S> "9"
        StrCpy $0 0
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function LimitPage
  !insertmacro MUI_HEADER_TEXT "$(LIMIT_TITLE)" "$(LIMIT_SUBTITLE)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 2u 60u 12u "$(HOURS)"
  Pop $0
  ${NSD_CreateNumber} 64u 0 40u 12u $Hours
  Pop $HoursField
  ${NSD_CreateLabel} 0 20u 60u 12u "$(MINUTES)"
  Pop $0
  ${NSD_CreateNumber} 64u 18u 40u 12u $Minutes
  Pop $MinutesField
  ${NSD_CreateCheckBox} 0 42u 100% 24u "$(FAST_STARTUP)"
  Pop $FastStartupBox
  ${If} $TurnOffFastStartup == 1
    ${NSD_Check} $FastStartupBox
  ${EndIf}
  ${NSD_CreateCheckBox} 0 70u 100% 24u "$(GUARD_CHOICE)"
  Pop $GuardBox
  ${If} $InstallGuard == 1
    ${NSD_Check} $GuardBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function LimitPageLeave
  ${NSD_GetText} $HoursField $Hours
  ${NSD_GetText} $MinutesField $Minutes
  ${NSD_GetState} $FastStartupBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $TurnOffFastStartup 1
  ${Else}
    StrCpy $TurnOffFastStartup 0
  ${EndIf}
  ${NSD_GetState} $GuardBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $InstallGuard 1
  ${Else}
    StrCpy $InstallGuard 0
  ${EndIf}
  Call CheckLimit
  ${If} $R9 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION $R9
    Abort
  ${EndIf}
FunctionEnd

Section "daylimit"
  SetShellVarContext all
  Call CheckLimit
  StrCpy $DataFolder "$APPDATA\${APP}"

  SetOutPath "$INSTDIR"
  File "/oname=daylimit.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The data folder: standard users may add files and change or replace
  ; them (record.txt and the temporary file a save replaces it with), but
  ; conf.dat, whose own list below drops what the folder hands down, they
  ; may only read: not change, rename or delete.
  CreateDirectory "$DataFolder"
  FileOpen $0 "$DataFolder\conf.dat" w
  FileWrite $0 "LIMIT$R8$\r$\n"
  FileClose $0
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$DataFolder" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(RX,WD)'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$DataFolder" /grant *S-1-5-32-545:(OI)(IO)M'
  Pop $0
  ; conf.dat: read only for everybody but the administrators.
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$DataFolder\conf.dat" /inheritance:r /grant:r *S-1-5-18:F *S-1-5-32-544:F *S-1-5-32-545:RX'
  Pop $0

  ; Started at every log-in, in the data folder.
  SetOutPath "$DataFolder"
  CreateShortCut "$SMSTARTUP\daylimit.lnk" "$INSTDIR\daylimit.exe" "" "$INSTDIR\daylimit.exe" 0 SW_SHOWNORMAL "" "daylimit"

  ; Fast Startup keeps the uptime across a shut-down; the count relies on
  ; it starting again with the computer. The old value is kept for the
  ; uninstaller.
  ${If} $TurnOffFastStartup == 1
    ClearErrors
    ReadRegDWORD $0 HKLM "${POWER_KEY}" "HiberbootEnabled"
    ${If} ${Errors}
      StrCpy $0 "none"
    ${EndIf}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "PreviousHiberbootEnabled" "$0"
    WriteRegDWORD HKLM "${POWER_KEY}" "HiberbootEnabled" 0
  ${EndIf}

  ${If} $InstallGuard == 1
    Call InstallGuardService
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "daylimit"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "daylimit developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DataFolder" "$DataFolder"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The guard: its exe beside daylimit.exe, its state folder for SYSTEM and
; the administrators alone, its event log source, and the service itself,
; started at once and at every boot, run as LocalSystem and started again by
; the service manager whenever it ends without being stopped.
Function InstallGuardService
  SetOutPath "$INSTDIR"
  File "/oname=${GUARD}.exe" "${GUARD_EXE}"
  CreateDirectory "$DataFolder\guard"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$DataFolder\guard" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F'
  Pop $0
  WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\${GUARD}.exe"
  WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7
  nsExec::ExecToLog '"$SYSDIR\sc.exe" create ${GUARD} binPath= "\"$INSTDIR\${GUARD}.exe\"" type= own start= auto obj= LocalSystem DisplayName= "daylimit guard"'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\sc.exe" description ${GUARD} "$(GUARD_DESCRIPTION)"'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\sc.exe" failure ${GUARD} reset= 86400 actions= restart/5000/restart/5000/restart/60000'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\sc.exe" failureflag ${GUARD} 1'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\sc.exe" sdset ${GUARD} ${GUARD_SERVICE_SECURITY}'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\sc.exe" start ${GUARD}'
  Pop $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Guard" 1
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegStr $DataFolder HKLM "${UNINSTALL_KEY}" "DataFolder"
  ${If} $DataFolder == ""
    StrCpy $DataFolder "$APPDATA\${APP}"
  ${EndIf}

  ; The guard saves its record as it stops; its exe can go once its
  ; process has ended.
  nsExec::ExecToLog '"$SYSDIR\sc.exe" stop ${GUARD}'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\sc.exe" delete ${GUARD}'
  Pop $0
  StrCpy $1 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\${GUARD}.exe"
    ${IfNot} ${FileExists} "$INSTDIR\${GUARD}.exe"
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 40
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
  RMDir /r "$DataFolder\guard"
  ClearErrors
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "PreviousHiberbootEnabled"
  ${IfNot} ${Errors}
    ${If} $0 == "none"
      DeleteRegValue HKLM "${POWER_KEY}" "HiberbootEnabled"
    ${Else}
      WriteRegDWORD HKLM "${POWER_KEY}" "HiberbootEnabled" $0
    ${EndIf}
  ${EndIf}

  Delete "$SMSTARTUP\daylimit.lnk"
  Delete "$DataFolder\conf.dat"
  Delete "$DataFolder\record.txt"
  Delete "$DataFolder\record.txt.tmp"
  RMDir "$DataFolder"
  Delete "$INSTDIR\daylimit.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
