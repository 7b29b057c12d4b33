; The daylimit installer for Windows.
;
; Installs daylimit.exe for all users, writes conf.dat with the daily limit
; and, where the parent has none yet, an example rules.txt for the guard into
; a data folder that standard users may read but not change, and starts
; the program at every log-in with that folder as its working folder. The
; daylimit-guard service, on by default, enforces the same limit as SYSTEM,
; keeping its own record in a folder only SYSTEM and the administrators can
; write. It speaks Chinese on a Chinese Windows and English elsewhere.
;
; Every folder it sets up is first made the administrators' own (a data
; folder it did not make is set aside whole, never walked), and every
; system tool and registry step is checked: a failure undoes what this run
; did and ends the install with a message (silently: exit code 3). An
; upgrade never removes the guard: the new exe goes in beside the old one,
; which runs until the service is pointed at the new one and started.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DARCH=x86 -DEXE=path\daylimit.exe
;          -DGUARD_EXE=path\daylimit-guard.exe [-DWEB_EXE=path\daylimit-web.exe]
;          -DOUTFILE=setup.exe daylimit.nsi
; (rules.txt, the example, is taken from beside this script.)
; Silent install: setup.exe /S /HOURS=2 /MINUTES=30 [/KEEPFASTSTARTUP] [/NOGUARD] [/WEBON]
;
; With the guard comes the parent's page, daylimit-web: a service of its
; own, run as its own virtual account NT SERVICE\daylimit-web (not
; LocalService, which many of Windows' services share: the guard's pipe and
; the page's key name this account alone), installed disabled, so that
; nothing listens until the parent turns it on (`daylimit-guard web on`,
; or the installer's last page, or /WEBON), with the firewall opened for
; TCP 8427 on the private profile only, for that exe only.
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
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\daylimit-guard"
!define SAFEBOOT_KEY "SYSTEM\CurrentControlSet\Control\SafeBoot"
!define TIME_ZONE_KEY "SYSTEM\CurrentControlSet\Control\TimeZoneInformation"
; The guard's own settings, which only administrators may change. No
; SetRegView for it: the guard of each build reads the view of its bitness.
!define GUARD_KEY "Software\daylimit\guard"
!define SYSTEM_SID "*S-1-5-18"
!define ADMINISTRATORS_SID "*S-1-5-32-544"
!define USERS_SID "*S-1-5-32-545"
!define ICACLS '"$SYSDIR\icacls.exe"'
!define SC '"$SYSDIR\sc.exe"'
; Who may do what with the service: SYSTEM and the administrators all, the
; users at the desktop only look (query its state and settings, not stop,
; pause, change or delete it). This is Windows' own default, set explicitly.
!define GUARD_SERVICE_SECURITY "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)"
; The service manager's rights and values the installer asks for itself.
!define SC_MANAGER_CONNECT 0x0001
!define SERVICE_CHANGE_CONFIG 0x0002
!define SERVICE_QUERY_STATUS 0x0004
!define SERVICE_NO_CHANGE 0xFFFFFFFF
!define SERVICE_WIN32_OWN_PROCESS 0x10
!define SERVICE_AUTO_START 2
!define SERVICE_STOPPED 1
!define SERVICE_RUNNING 4
!define SERVICE_DISABLED 4
; The parent's page.
!define WEB daylimit-web
!define WEB_SERVICE_KEY "SYSTEM\CurrentControlSet\Services\daylimit-web"
!define WEB_ACCOUNT "NT SERVICE\daylimit-web"
!define WEB_PORT 8427
!define WEB_FIREWALL_RULE "daylimit-web"
!define NETSH '"$SYSDIR\netsh.exe"'
!define COMMAND_PROMPT '"$SYSDIR\cmd.exe"'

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
; What this run has done so far, for Rollback.
Var FailedStep
Var FailedCode
Var Fresh
Var FilesPut
Var MadeInstallFolder
Var MadeDataFolder
Var ConfSaved
Var ConfWritten
Var RulesSaved
Var RulesWritten
Var GuardOurs
Var DataOurs
Var DataAside
Var GuardAside
Var MadeGuardFolder
Var ServiceMade
; An upgrade's guard: the exe the service ran before this run, the one this
; run put in, whether the service was pointed at it and whether restarted.
Var OldGuardExe
Var NewGuardExe
Var NewGuardPut
Var GuardSwitched
Var GuardRestarted
Var TimeZoneWritten
; The parent's page: whether this run made its service, whether it ran
; before an upgrade (and so runs again after it), whether the parent asked
; for it at the end.
Var WebMade
Var WebWasOn
Var TurnWebOn
Var WebOnBox
Var WebPairText
Var HiberbootChanged
Var PreviousHiberboot

; Runs a system tool; anything but exit code 0 stops the install.
!macro Run COMMAND
  nsExec::ExecToLog '${COMMAND}'
  Pop $FailedCode
  ${If} $FailedCode != 0
    StrCpy $FailedStep '${COMMAND}'
    Call Fail
  ${EndIf}
!macroend
!define Run "!insertmacro Run"

; Stops the install when the step just before set the error flag.
!macro Check STEP
  ${If} ${Errors}
    StrCpy $FailedCode "error"
    StrCpy $FailedStep "${STEP}"
    Call Fail
  ${EndIf}
!macroend
!define Check "!insertmacro Check"

; Writes a registry value (Str, ExpandStr or DWORD), checked.
!macro Reg KIND ROOT KEY NAME VALUE
  ClearErrors
  WriteReg${KIND} ${ROOT} "${KEY}" "${NAME}" `${VALUE}`
  ${Check} "${ROOT}\${KEY} ${NAME}"
!macroend
!define Reg "!insertmacro Reg"

; A junction or link put where one of the installer's folders goes would
; carry the owner and access set on it to wherever it points: it goes first
; (RemoveDirectory and DeleteFile remove the link, not its target).
!macro DropLink PATH
  System::Call 'kernel32::GetFileAttributesW(w "${PATH}") i .r0'
  ${If} $0 != -1
    IntOp $0 $0 & 0x400  ; FILE_ATTRIBUTE_REPARSE_POINT
    ${If} $0 != 0
      RMDir "${PATH}"
      Delete "${PATH}"
      ${If} ${FileExists} "${PATH}"
        StrCpy $FailedCode "link"
        StrCpy $FailedStep "${PATH}"
        Call Fail
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend
!define DropLink "!insertmacro DropLink"

; Every exe of the guard can go once its process has ended: up to ten
; seconds. One that something else holds open stays.
!macro DeleteGuardExes
  StrCpy $1 0
  ${Do}
    Delete "$INSTDIR\${GUARD}*.exe"
    ${IfNot} ${FileExists} "$INSTDIR\${GUARD}*.exe"
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 40
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
!macroend

; A tool this run started may still be ending with the folder as its
; current one, which keeps the folder: tried for up to two seconds.
!macro RemoveFolder OPTIONS PATH
  StrCpy $1 0
  ${Do}
    RMDir ${OPTIONS} "${PATH}"
    ${IfNot} ${FileExists} "${PATH}\*.*"
    ${OrIf} $1 > 20
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    Sleep 100
  ${Loop}
!macroend

; SafeBoot is the 64-bit view's on a 64-bit Windows: SYSTEM is not
; redirected, but the x86 installer says which view it means.
!macro SafeBootView
  !if ${ARCH} == x86
    ${If} ${IsWow64}
      SetRegView 64
    ${EndIf}
  !endif
!macroend

!macro DeleteSafeBootKeys
  !insertmacro SafeBootView
  DeleteRegKey HKLM "${SAFEBOOT_KEY}\Minimal\${GUARD}"
  DeleteRegKey HKLM "${SAFEBOOT_KEY}\Network\${GUARD}"
  SetRegView default
!macroend

!define MUI_ABORTWARNING
Page custom LimitPage LimitPageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef WEB_EXE
  Page custom WebPage WebPageLeave
  Page custom PairPage
!endif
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
LangString STEP_FAILED ${LANG_ENGLISH} "Setup could not finish and has undone what it did. This step failed:"
LangString STEP_FAILED ${LANG_SIMPCHINESE} "安装未能完成，已撤销所做的更改。失败的步骤："
LangString FOREIGN_FOLDER ${LANG_ENGLISH} "The install folder holds other files; choose a new or empty folder:"
LangString FOREIGN_FOLDER ${LANG_SIMPCHINESE} "安装文件夹中有其他文件，请选择新的或空的文件夹："
LangString NO_TIME_ZONE ${LANG_ENGLISH} "reading the computer's time zone"
LangString NO_TIME_ZONE ${LANG_SIMPCHINESE} "读取电脑的时区"
LangString WEB_DESCRIPTION ${LANG_ENGLISH} "The parent's page on the phone, over HTTPS on the home network; off until the parent turns it on."
LangString WEB_DESCRIPTION ${LANG_SIMPCHINESE} "家长手机上的页面，经家庭网络以 HTTPS 访问；家长打开之前处于关闭状态。"
LangString WEB_TITLE ${LANG_ENGLISH} "The parent's page"
LangString WEB_TITLE ${LANG_SIMPCHINESE} "家长页面"
LangString WEB_SUBTITLE ${LANG_ENGLISH} "See and change today's time from your phone."
LangString WEB_SUBTITLE ${LANG_SIMPCHINESE} "在手机上查看和更改今天的时间。"
LangString WEB_TEXT ${LANG_ENGLISH} "daylimit can serve a page to your phone on this home network: each account's time today, more or less time, the rules and the history. It stays off until you turn it on, and only a phone you pair with a one-time code can use it. It can be turned off at any time with: daylimit-guard web off"
LangString WEB_TEXT ${LANG_SIMPCHINESE} "daylimit 可以在家庭网络上为您的手机提供一个页面：每个账户今天的时间、增加或减少时间、规则和历史记录。在您打开之前它一直关闭，只有用一次性代码配对的手机才能使用。随时可以用以下命令关闭：daylimit-guard web off"
LangString WEB_ON ${LANG_ENGLISH} "Turn on the parent's page now and pair my phone"
LangString WEB_ON ${LANG_SIMPCHINESE} "现在打开家长页面并配对我的手机"
LangString PAIR_TITLE ${LANG_ENGLISH} "Pair your phone"
LangString PAIR_TITLE ${LANG_SIMPCHINESE} "配对您的手机"
LangString PAIR_SUBTITLE ${LANG_ENGLISH} "Scan the code with your phone's camera within 10 minutes."
LangString PAIR_SUBTITLE ${LANG_SIMPCHINESE} "请在 10 分钟内用手机相机扫描此二维码。"
LangString PAIR_FAILED ${LANG_ENGLISH} "The page could not be turned on or paired. Try again later in an administrator's command prompt with: daylimit-guard web on, then daylimit-guard web pair"
LangString PAIR_FAILED ${LANG_SIMPCHINESE} "无法打开页面或配对。稍后请在管理员命令提示符中运行：daylimit-guard web on，然后 daylimit-guard web pair"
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
  StrCpy $TurnWebOn "0"
  ClearErrors
  ${GetOptions} $0 "/WEBON" $1
  ${IfNot} ${Errors}
    StrCpy $TurnWebOn "1"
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
  InitPluginsDir
  Call CheckLimit
  StrCpy $DataFolder "$APPDATA\${APP}"
  StrCpy $Fresh 1
  StrCpy $GuardOurs 0
  StrCpy $DataOurs 0
  ClearErrors
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayName"
  ${IfNot} ${Errors}
    StrCpy $Fresh 0
    ; The data folder an earlier install made, where Users may add files
    ; but no folders.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DataFolder"
    ${If} $0 == $DataFolder
      StrCpy $DataOurs 1
    ${EndIf}
    ; The guard folder an earlier install made holds the day's record.
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Guard"
    ${If} $0 == 1
      StrCpy $GuardOurs 1
    ${EndIf}
  ${EndIf}

  ; The install folder, wherever it is, belongs to the administrators and
  ; Users may only read and run what is in it: the guard's exe runs as SYSTEM.
  ${DropLink} "$INSTDIR"
  Call CheckInstallFolder
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    ClearErrors
    CreateDirectory "$INSTDIR"
    ${Check} "$INSTDIR"
    StrCpy $MadeInstallFolder 1
  ${EndIf}
  ${Run} '${ICACLS} "$INSTDIR" /setowner ${ADMINISTRATORS_SID} /T /C'
  ${Run} '${ICACLS} "$INSTDIR" /reset /T /C'
  ${Run} '${ICACLS} "$INSTDIR" /inheritance:r /grant:r ${SYSTEM_SID}:(OI)(CI)F ${ADMINISTRATORS_SID}:(OI)(CI)F ${USERS_SID}:(OI)(CI)RX'
  StrCpy $FilesPut 1
  SetOutPath "$INSTDIR"
  SetOverwrite try
  ClearErrors
  File "/oname=daylimit.exe" "${EXE}"
  ${Check} "$INSTDIR\daylimit.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${Check} "$INSTDIR\uninstall.exe"

  Call SetUpDataFolder

  ; Started at every log-in, in the data folder.
  SetOutPath "$DataFolder"
  ClearErrors
  CreateShortCut "$SMSTARTUP\daylimit.lnk" "$INSTDIR\daylimit.exe" "" "$INSTDIR\daylimit.exe" 0 SW_SHOWNORMAL "" "daylimit"
  ${Check} "$SMSTARTUP\daylimit.lnk"

  ; Fast Startup keeps the uptime across a shut-down; the count relies on
  ; it starting again with the computer. The value from before the first
  ; install is kept for the uninstaller, the current one for a rollback.
  ${If} $TurnOffFastStartup == 1
    ClearErrors
    ReadRegDWORD $PreviousHiberboot HKLM "${POWER_KEY}" "HiberbootEnabled"
    ${If} ${Errors}
      StrCpy $PreviousHiberboot "none"
    ${EndIf}
    ClearErrors
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "PreviousHiberbootEnabled"
    ${If} ${Errors}
      ${Reg} Str HKLM "${UNINSTALL_KEY}" "PreviousHiberbootEnabled" "$PreviousHiberboot"
    ${EndIf}
    StrCpy $HiberbootChanged 1
    ${Reg} DWORD HKLM "${POWER_KEY}" "HiberbootEnabled" 0
  ${EndIf}

  ${If} $InstallGuard == 1
    Call InstallGuardService
    !ifdef WEB_EXE
      Call InstallWebService
    !endif
  ${EndIf}

  ${Reg} Str HKLM "${UNINSTALL_KEY}" "DisplayName" "daylimit"
  ${Reg} Str HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  ${Reg} Str HKLM "${UNINSTALL_KEY}" "Publisher" "daylimit developers"
  ${Reg} Str HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ${Reg} Str HKLM "${UNINSTALL_KEY}" "DataFolder" "$DataFolder"
  ${Reg} Str HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  ${Reg} Str HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ${Reg} DWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  ${Reg} DWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; Last, as nothing after it can fail: a rollback may need the old exe.
  ${If} $InstallGuard == 1
    Call SettleGuard
    !ifdef WEB_EXE
      ; The page as it was before an upgrade, or on when asked silently.
      ${If} $WebWasOn == 1
        nsExec::ExecToLog '${SC} start ${WEB}'
        Pop $0
      ${EndIf}
      ${If} ${Silent}
      ${AndIf} $TurnWebOn == 1
        nsExec::ExecToLog '"$INSTDIR\${GUARD}.exe" web on'
        Pop $0
      ${EndIf}
    !endif
  ${EndIf}
SectionEnd

; The install folder is given to the administrators with all it holds, so
; refuse one that holds anything but an earlier daylimit (a folder like C:\).
Function CheckInstallFolder
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    Return
  ${EndIf}
  FindFirst $1 $2 "$INSTDIR\*.*"
  ${DoWhile} $2 != ""
    StrCpy $3 $2 14
    StrCpy $4 $2 "" -4
    ${If} $3 == "${GUARD}"
    ${AndIf} $4 == ".exe"
      ; daylimit-guard.exe, or daylimit-guard-N.exe that an upgrade put beside it
    ${ElseIf} $2 != "."
    ${AndIf} $2 != ".."
    ${AndIf} $2 != "daylimit.exe"
    ${AndIf} $2 != "${WEB}.exe"
    ${AndIf} $2 != "uninstall.exe"
      FindClose $1
      StrCpy $FailedCode "$2"
      StrCpy $FailedStep "$(FOREIGN_FOLDER) $INSTDIR"
      Call Fail
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
FunctionEnd

; The data folder: standard users may add files and change or replace
; them (record.txt and the temporary file a save replaces it with), but
; conf.dat and the parent's rules.txt, whose own lists drop what the folder
; hands down, they may only read: not change, rename or delete. A standard
; user may have made the folder (or a guard folder in it) before the
; install, with links inside that lead elsewhere: one this installer did
; not make is set aside whole for the parent to look at, so that nothing
; here walks a tree someone else built, and a fresh one made. conf.dat and
; rules.txt are locked before Users get anything on the folder.
Function SetUpDataFolder
  ${DropLink} "$DataFolder"
  ${If} $DataOurs != 1
  ${AndIf} ${FileExists} "$DataFolder\*.*"
    StrCpy $R0 "$DataFolder"
    Call SetAside
    StrCpy $DataAside $R1
  ${EndIf}
  ${DropLink} "$DataFolder\guard"
  ${DropLink} "$DataFolder\conf.dat"
  ${DropLink} "$DataFolder\rules.txt"
  ${IfNot} ${FileExists} "$DataFolder\*.*"
    ClearErrors
    CreateDirectory "$DataFolder"
    ${Check} "$DataFolder"
    StrCpy $MadeDataFolder 1
  ${EndIf}
  ; Only the folder itself: what Users put in it stays theirs.
  ${Run} '${ICACLS} "$DataFolder" /setowner ${ADMINISTRATORS_SID} /C'
  ; Users cannot make folders in the data folder, but an older one may
  ; hold a guard folder that no install of the guard made.
  ${If} $GuardOurs != 1
  ${AndIf} ${FileExists} "$DataFolder\guard\*.*"
    StrCpy $R0 "$DataFolder\guard"
    Call SetAside
    StrCpy $GuardAside $R1
  ${EndIf}
  ; Made anew, so that no entry someone added to the old file's list
  ; survives; the old one is kept for a rollback.
  ${If} ${FileExists} "$DataFolder\conf.dat"
    ClearErrors
    CopyFiles /SILENT "$DataFolder\conf.dat" "$PLUGINSDIR\conf.dat.old"
    ${Check} "$DataFolder\conf.dat"
    StrCpy $ConfSaved 1
    Delete "$DataFolder\conf.dat"
    ${Check} "$DataFolder\conf.dat"
  ${EndIf}
  StrCpy $ConfWritten 1
  ClearErrors
  FileOpen $0 "$DataFolder\conf.dat" w
  FileWrite $0 "LIMIT$R8$\r$\n"
  FileClose $0
  ${Check} "$DataFolder\conf.dat"
  ${Run} '${ICACLS} "$DataFolder\conf.dat" /inheritance:r /grant:r ${SYSTEM_SID}:F ${ADMINISTRATORS_SID}:F ${USERS_SID}:RX'
  ; The parent's rules, kept as they are, in a file made anew like conf.dat;
  ; where there are none yet, the example, which changes nothing.
  ${If} ${FileExists} "$DataFolder\rules.txt"
    ClearErrors
    CopyFiles /SILENT "$DataFolder\rules.txt" "$PLUGINSDIR\rules.txt.old"
    ${Check} "$DataFolder\rules.txt"
    StrCpy $RulesSaved 1
    Delete "$DataFolder\rules.txt"
    ${Check} "$DataFolder\rules.txt"
    StrCpy $RulesWritten 1
    ClearErrors
    CopyFiles /SILENT "$PLUGINSDIR\rules.txt.old" "$DataFolder\rules.txt"
    ${Check} "$DataFolder\rules.txt"
  ${Else}
    StrCpy $RulesWritten 1
    SetOutPath "$DataFolder"
    ClearErrors
    File "rules.txt"
    ${Check} "$DataFolder\rules.txt"
  ${EndIf}
  ${Run} '${ICACLS} "$DataFolder\rules.txt" /inheritance:r /grant:r ${SYSTEM_SID}:F ${ADMINISTRATORS_SID}:F ${USERS_SID}:RX'
  ; Drops the entries an earlier owner put on the folder itself.
  ${Run} '${ICACLS} "$DataFolder" /reset'
  ${Run} '${ICACLS} "$DataFolder" /inheritance:r /grant:r ${SYSTEM_SID}:(OI)(CI)F ${ADMINISTRATORS_SID}:(OI)(CI)F ${USERS_SID}:(RX,WD)'
  ${Run} '${ICACLS} "$DataFolder" /grant ${USERS_SID}:(OI)(IO)M'
FunctionEnd

; Renames what stands at $R0 to $R0.refused-N, the first such name that
; is free, and sets $R1 to it. Renaming moves a folder with all it holds,
; links included, and follows none of them.
Function SetAside
  StrCpy $R2 1
  ${Do}
    StrCpy $R1 "$R0.refused-$R2"
    ${IfNot} ${FileExists} "$R1"
      ${Break}
    ${EndIf}
    IntOp $R2 $R2 + 1
    ${If} $R2 > 99
      SetErrors
      ${Check} "$R0"
    ${EndIf}
  ${Loop}
  ClearErrors
  Rename "$R0" "$R1"
  ${Check} "$R0"
FunctionEnd

; The guard: its exe beside daylimit.exe, its state folder for SYSTEM and
; the administrators alone, its event log source, its time zone, and the
; service itself, started at once and at every boot (Safe Mode included),
; run as LocalSystem and started again by the service manager whenever it
; ends without being stopped.
;
; An upgrade keeps the service and the exe it runs: a standard user may
; read that exe, so may hold it open, and then it can be neither replaced
; nor deleted. The new exe goes in beside it under a free name, the service
; is pointed at it and only then is the old guard stopped and the new one
; started; a failure on the way points the service back and starts the old
; one again.
Function InstallGuardService
  nsExec::ExecToLog '${SC} query ${GUARD}'
  Pop $0
  ${If} $0 == 0
    ReadRegStr $OldGuardExe HKLM "${SERVICE_KEY}" "ImagePath"
    StrCpy $0 $OldGuardExe 1
    ${If} $0 == '"'
      StrCpy $OldGuardExe $OldGuardExe -1 1
    ${EndIf}
  ${Else}
    StrCpy $ServiceMade 1
  ${EndIf}
  StrCpy $R0 $OldGuardExe
  Call DeleteIdleGuardExes
  Call ChooseGuardExe
  SetOutPath "$INSTDIR"
  StrCpy $NewGuardPut 1
  ClearErrors
  File "/oname=$NewGuardExe" "${GUARD_EXE}"
  ${Check} "$NewGuardExe"
  ${Reg} ExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$NewGuardExe"
  ${Reg} DWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7
  Call StoreTimeZone
  ${If} $ServiceMade == 1
    ${Run} '${SC} create ${GUARD} binPath= "\"$NewGuardExe\"" type= own start= auto obj= LocalSystem DisplayName= "daylimit guard"'
  ${Else}
    StrCpy $GuardSwitched 1
    StrCpy $R0 $NewGuardExe
    Call PointGuardAt
    ${If} ${Errors}
      StrCpy $FailedCode $R5
      StrCpy $FailedStep "ChangeServiceConfigW ${GUARD} $NewGuardExe"
      Call Fail
    ${EndIf}
  ${EndIf}
  ${Run} '${SC} description ${GUARD} "$(GUARD_DESCRIPTION)"'
  ${Run} '${SC} failure ${GUARD} reset= 86400 actions= restart/5000/restart/5000/restart/60000'
  ; A guard that gives up exits with a failure code: restart it then too.
  ; NOTE: Wine's sc knows no failureflag; the service manager reads the
  ; same value from the service's key at boot.
  nsExec::ExecToLog '${SC} failureflag ${GUARD} 1'
  Pop $0
  ${If} $0 != 0
    ${Reg} DWORD HKLM "${SERVICE_KEY}" "FailureActionsOnNonCrashFailures" 1
  ${EndIf}
  ${Run} '${SC} sdset ${GUARD} ${GUARD_SERVICE_SECURITY}'

  ; Safe Mode starts only the services listed here.
  !insertmacro SafeBootView
  ClearErrors
  WriteRegStr HKLM "${SAFEBOOT_KEY}\Minimal\${GUARD}" "" "Service"
  WriteRegStr HKLM "${SAFEBOOT_KEY}\Network\${GUARD}" "" "Service"
  SetRegView default
  ${Check} "HKLM\${SAFEBOOT_KEY}\Minimal|Network\${GUARD}"

  ${IfNot} ${FileExists} "$DataFolder\guard\*.*"
    ClearErrors
    CreateDirectory "$DataFolder\guard"
    ${Check} "$DataFolder\guard"
    StrCpy $MadeGuardFolder 1
  ${EndIf}
  ${Run} '${ICACLS} "$DataFolder\guard" /inheritance:r /grant:r ${SYSTEM_SID}:(OI)(CI)F ${ADMINISTRATORS_SID}:(OI)(CI)F'
  ${If} $ServiceMade != 1
    ; The old guard saves its record as it stops; the new one carries it on.
    StrCpy $GuardRestarted 1
    Call StopGuard
    ${Check} "sc stop ${GUARD}"
  ${EndIf}
  ${Run} '${SC} start ${GUARD}'
  ${Reg} DWORD HKLM "${UNINSTALL_KEY}" "Guard" 1
FunctionEnd

; Sets $NewGuardExe to the first of daylimit-guard.exe, daylimit-guard-1.exe
; and so on that neither exists nor is the exe the service runs.
Function ChooseGuardExe
  StrCpy $R1 0
  ${Do}
    ${If} $R1 == 0
      StrCpy $NewGuardExe "$INSTDIR\${GUARD}.exe"
    ${Else}
      StrCpy $NewGuardExe "$INSTDIR\${GUARD}-$R1.exe"
    ${EndIf}
    ${IfNot} ${FileExists} "$NewGuardExe"
    ${AndIf} $NewGuardExe != $OldGuardExe
      ${Break}
    ${EndIf}
    IntOp $R1 $R1 + 1
    ${If} $R1 > 99
      SetErrors
      ${Check} "$INSTDIR\${GUARD}-N.exe"
    ${EndIf}
  ${Loop}
FunctionEnd

; Deletes every exe of the guard in the install folder but $R0, the one the
; service runs; sets $R7 to the number that are still there because
; something holds them open. A later run deletes those.
Function DeleteIdleGuardExes
  StrCpy $R7 0
  FindFirst $R1 $R2 "$INSTDIR\${GUARD}*.exe"
  ${DoWhile} $R2 != ""
    ${If} "$INSTDIR\$R2" != $R0
      Delete "$INSTDIR\$R2"
      ${If} ${FileExists} "$INSTDIR\$R2"
        IntOp $R7 $R7 + 1
      ${EndIf}
    ${EndIf}
    FindNext $R1 $R2
  ${Loop}
  FindClose $R1
FunctionEnd

; Points the service at the guard's exe $R0, to be run from its next
; start on, as LocalSystem's own process started at boot (`sc config`
; binPath= type= own start= auto; Wine's sc has no config). Sets the error
; flag, and $R5 to the error, when it cannot.
Function PointGuardAt
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${SC_MANAGER_CONNECT}) p .R1'
  System::Call 'advapi32::OpenServiceW(p R1, w "${GUARD}", i ${SERVICE_CHANGE_CONFIG}) p .R2'
  StrCpy $R3 '"$R0"'
  System::Call 'advapi32::ChangeServiceConfigW(p R2, i ${SERVICE_WIN32_OWN_PROCESS}, i ${SERVICE_AUTO_START}, i ${SERVICE_NO_CHANGE}, w R3, p 0, p 0, p 0, p 0, p 0, p 0) i .R4 ?e'
  Pop $R5
  System::Call 'advapi32::CloseServiceHandle(p R2)'
  System::Call 'advapi32::CloseServiceHandle(p R1)'
  ClearErrors
  ${If} $R4 == 0
    SetErrors
  ${EndIf}
FunctionEnd

; Sets $R0 to the service's state (SERVICE_STOPPED and so on), 0 when it
; cannot be read.
Function GuardState
  StrCpy $R0 0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${SC_MANAGER_CONNECT}) p .R1'
  System::Call 'advapi32::OpenServiceW(p R1, w "${GUARD}", i ${SERVICE_QUERY_STATUS}) p .R2'
  System::Call '*(i, i, i, i, i, i, i) p .R3'  ; SERVICE_STATUS
  System::Call 'advapi32::QueryServiceStatus(p R2, p R3) i .R4'
  ${If} $R4 != 0
    System::Call '*$R3(i, i .R0)'
  ${EndIf}
  System::Free $R3
  System::Call 'advapi32::CloseServiceHandle(p R2)'
  System::Call 'advapi32::CloseServiceHandle(p R1)'
FunctionEnd

; Stops the guard and waits for it to have stopped: up to 30 seconds. Sets
; the error flag when it has not.
Function StopGuard
  nsExec::ExecToLog '${SC} stop ${GUARD}'
  Pop $R0
  StrCpy $R6 0
  ${Do}
    Call GuardState
    ${If} $R0 == ${SERVICE_STOPPED}
      ClearErrors
      Return
    ${EndIf}
    IntOp $R6 $R6 + 1
    ${If} $R6 > 120
      SetErrors
      Return
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd

; Once the install can no longer fail: the exes the service no longer runs
; go (the old guard's process may take a moment to end), but for those
; something holds, which a later run deletes; and the guard gets its usual
; name back, which the service runs from its next start on.
Function SettleGuard
  StrCpy $R0 $NewGuardExe
  StrCpy $R6 0
  ${Do}
    Call DeleteIdleGuardExes
    IntOp $R6 $R6 + 1
    ${If} $R7 == 0
    ${OrIf} $R6 > 8
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
  ${If} $NewGuardExe != "$INSTDIR\${GUARD}.exe"
  ${AndIfNot} ${FileExists} "$INSTDIR\${GUARD}.exe"
    ClearErrors
    File "/oname=$INSTDIR\${GUARD}.exe" "${GUARD_EXE}"
    ${IfNot} ${Errors}
      StrCpy $R0 "$INSTDIR\${GUARD}.exe"
      Call PointGuardAt
      ${If} ${Errors}
        Delete "$INSTDIR\${GUARD}.exe"
      ${Else}
        WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\${GUARD}.exe"
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

; The guard dates its days in the zone the computer had when it was
; installed, which a standard user cannot change afterwards, with daylight
; saving switched off when the administrator had switched it off. An
; upgrade keeps the zone that is there: a parent may have set another.
Function StoreTimeZone
  ReadRegStr $0 HKLM "${GUARD_KEY}" "TimeZoneKeyName"
  ${If} $0 != ""
    Return
  ${EndIf}
  ClearErrors
  ReadRegDWORD $1 HKLM "${TIME_ZONE_KEY}" "DynamicDaylightTimeDisabled"
  ${If} ${Errors}
    StrCpy $1 0
  ${EndIf}
  ClearErrors
  ReadRegStr $0 HKLM "${TIME_ZONE_KEY}" "TimeZoneKeyName"
  ${If} $0 == ""
    ReadRegStr $0 HKLM "${TIME_ZONE_KEY}" "StandardName"
  ${EndIf}
  ${If} $0 == ""
    SetErrors
    ${Check} "$(NO_TIME_ZONE)"
  ${EndIf}
  StrCpy $TimeZoneWritten 1
  ${Reg} Str HKLM "${GUARD_KEY}" "TimeZoneKeyName" "$0"
  ${If} $1 <> 0
    ${Reg} DWORD HKLM "${GUARD_KEY}" "DynamicDaylightTimeDisabled" 1
  ${EndIf}
FunctionEnd


!ifdef WEB_EXE
; The parent's page: its exe beside the guard's and its service, disabled,
; run as its own virtual account with no privilege but the one every
; account has, listening on every address of the computer (IPv4 and IPv6) on TCP 8427
; (a phone on the home network reaches it there; the page itself answers
; only a Host header that names this computer); the firewall opened for
; that exe on that port on the private profile only, so that a public
; Wi-Fi sees nothing. An upgrade stops it while its exe is replaced and
; starts it again at the end where it ran.
Function InstallWebService
  nsExec::ExecToLog '${SC} query ${WEB}'
  Pop $0
  ${If} $0 == 0
    StrCpy $R0 "${WEB}"
    Call ServiceState
    ${If} $R0 == ${SERVICE_RUNNING}
      StrCpy $WebWasOn 1
    ${EndIf}
    nsExec::ExecToLog '${SC} stop ${WEB}'
    Pop $0
    StrCpy $R0 "${WEB}"
    Call WaitStopped
    ${Check} "sc stop ${WEB}"
  ${Else}
    StrCpy $WebMade 1
  ${EndIf}
  SetOutPath "$INSTDIR"
  ClearErrors
  File "/oname=$INSTDIR\${WEB}.exe" "${WEB_EXE}"
  ${Check} "$INSTDIR\${WEB}.exe"
  ${If} $WebMade == 1
    ${Run} '${SC} create ${WEB} binPath= "\"$INSTDIR\${WEB}.exe\" --listen [::]:${WEB_PORT}" type= own start= disabled obj= "${WEB_ACCOUNT}" DisplayName= "daylimit page for parents"'
  ${EndIf}
  ${Run} '${SC} description ${WEB} "$(WEB_DESCRIPTION)"'
  ; Started again if it ever ends without being stopped, as the guard is.
  ${Run} '${SC} failure ${WEB} reset= 86400 actions= restart/5000/restart/5000/restart/60000'
  ; Its own SID in its token, which the pipe's and the key's lists name,
  ; and no privilege it does not need.
  ; NOTE: Wine's sc knows neither sidtype nor privs; the service manager
  ; reads the same values from the service's key.
  nsExec::ExecToLog '${SC} sidtype ${WEB} unrestricted'
  Pop $0
  ${If} $0 != 0
    ${Reg} DWORD HKLM "${WEB_SERVICE_KEY}" "ServiceSidType" 1
  ${EndIf}
  nsExec::ExecToLog '${SC} privs ${WEB} SeChangeNotifyPrivilege'
  Pop $0
  ${If} $0 != 0
    ClearErrors
    WriteRegMultiStr /REGEDIT5 HKLM "${WEB_SERVICE_KEY}" "RequiredPrivileges" 53,00,65,00,43,00,68,00,61,00,6e,00,67,00,65,00,4e,00,6f,00,74,00,69,00,66,00,79,00,50,00,72,00,69,00,76,00,69,00,6c,00,65,00,67,00,65,00,00,00,00,00
    ${Check} "HKLM\${WEB_SERVICE_KEY} RequiredPrivileges"
  ${EndIf}
  ${Run} '${SC} sdset ${WEB} ${GUARD_SERVICE_SECURITY}'
  ; One rule of ours, made anew.
  nsExec::ExecToLog '${NETSH} advfirewall firewall delete rule name="${WEB_FIREWALL_RULE}"'
  Pop $0
  ${Run} '${NETSH} advfirewall firewall add rule name="${WEB_FIREWALL_RULE}" dir=in action=allow protocol=TCP localport=${WEB_PORT} profile=private program="$INSTDIR\${WEB}.exe" enable=yes'
FunctionEnd

; Sets $R0, a service's name, to its state (SERVICE_STOPPED and so on), 0
; when it cannot be read.
Function ServiceState
  StrCpy $R1 $R0
  StrCpy $R0 0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${SC_MANAGER_CONNECT}) p .R2'
  System::Call 'advapi32::OpenServiceW(p R2, w R1, i ${SERVICE_QUERY_STATUS}) p .R3'
  System::Call '*(i, i, i, i, i, i, i) p .R4'  ; SERVICE_STATUS
  System::Call 'advapi32::QueryServiceStatus(p R3, p R4) i .R5'
  ${If} $R5 != 0
    System::Call '*$R4(i, i .R0)'
  ${EndIf}
  System::Free $R4
  System::Call 'advapi32::CloseServiceHandle(p R3)'
  System::Call 'advapi32::CloseServiceHandle(p R2)'
FunctionEnd

; Waits up to 30 seconds for the service $R0 names to have stopped; sets
; the error flag when it has not.
Function WaitStopped
  StrCpy $R6 $R0
  StrCpy $R7 0
  ${Do}
    StrCpy $R0 $R6
    Call ServiceState
    ${If} $R0 == ${SERVICE_STOPPED}
    ${OrIf} $R0 == 0
      ClearErrors
      Return
    ${EndIf}
    IntOp $R7 $R7 + 1
    ${If} $R7 > 120
      SetErrors
      Return
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd

; The page's service, its rule and its certificate go; for the uninstaller
; and a rollback of the run that made it.
!macro RemoveWebService
  nsExec::ExecToLog '${SC} stop ${WEB}'
  Pop $0
  nsExec::ExecToLog '${SC} delete ${WEB}'
  Pop $0
  nsExec::ExecToLog '${NETSH} advfirewall firewall delete rule name="${WEB_FIREWALL_RULE}"'
  Pop $0
  StrCpy $1 0
  ${Do}
    Delete "$INSTDIR\${WEB}.exe"
    ${IfNot} ${FileExists} "$INSTDIR\${WEB}.exe"
    ${OrIf} $1 > 40
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    Sleep 250
  ${Loop}
!macroend

; The installer's last page: the page offered, off unless the parent ticks
; it. Not for an install without the guard, whose channel the page needs.
Function WebPage
  ${If} $InstallGuard != 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(WEB_TITLE)" "$(WEB_SUBTITLE)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 60u "$(WEB_TEXT)"
  Pop $0
  ${NSD_CreateCheckBox} 0 70u 100% 24u "$(WEB_ON)"
  Pop $WebOnBox
  ${If} $TurnWebOn == 1
    ${NSD_Check} $WebOnBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

; Turns the page on and opens a pairing; its words (the link as a QR code
; drawn in text, the link, the certificate's fingerprint) are kept in a
; file for the next page.
Function WebPageLeave
  ${NSD_GetState} $WebOnBox $0
  StrCpy $TurnWebOn 0
  ${If} $0 != ${BST_CHECKED}
    Return
  ${EndIf}
  StrCpy $TurnWebOn 1
  StrCpy $WebPairText "$PLUGINSDIR\pair.txt"
  nsExec::ExecToLog '"$INSTDIR\${GUARD}.exe" web on'
  Pop $0
  ${If} $0 == 0
    nsExec::Exec '${COMMAND_PROMPT} /c ""$INSTDIR\${GUARD}.exe" web pair > "$WebPairText" 2>&1"'
    Pop $0
  ${EndIf}
  ${If} $0 != 0
    StrCpy $WebPairText ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PAIR_FAILED)"
  ${EndIf}
FunctionEnd

; The words of web pair, UTF-8 in their file, through the wide API: the
; QR code's half blocks stay as they are, and the text is longer than the
; installer's own strings may be. Light letters on a dark ground, as in a
; console, which is how the code is drawn; a label breaks the lines at
; their line feeds.
Function PairPage
  ${If} $TurnWebOn != 1
  ${OrIf} $WebPairText == ""
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(PAIR_TITLE)" "$(PAIR_SUBTITLE)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 100% ""
  Pop $R9
  CreateFont $R8 "Consolas" 6
  SendMessage $R9 ${WM_SETFONT} $R8 1
  SetCtlColors $R9 FFFFFF 000000
  ; The file's bytes, then the same as UTF-16; each buffer one longer than
  ; its text, and zeroed, so the text ends in a NUL.
  System::Call 'kernel32::CreateFileW(w "$WebPairText", i 0x80000000, i 1, p 0, i 3, i 0, p 0) p .R1'
  ${If} $R1 != -1
    System::Call 'kernel32::GetFileSize(p R1, p 0) i .R2'
    IntOp $R3 $R2 + 1
    System::Alloc $R3
    Pop $R4
    System::Call 'kernel32::ReadFile(p R1, p R4, i R2, *i .R5, p 0)'
    System::Call 'kernel32::CloseHandle(p R1)'
    IntOp $R6 $R3 * 2
    System::Alloc $R6
    Pop $R7
    System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, p R4, i R5, p R7, i R3)'
    System::Call 'user32::SendMessageW(p R9, i ${WM_SETTEXT}, p 0, p R7)'
    System::Free $R4
    System::Free $R7
  ${EndIf}
  nsDialogs::Show
FunctionEnd
!endif

; Ends a failed install: undoes what this run did, says which step failed
; (silently: only the exit code) and quits.
Function Fail
  DetailPrint "$(STEP_FAILED) $FailedStep ($FailedCode)"
  Call Rollback
  MessageBox MB_OK|MB_ICONSTOP "$(STEP_FAILED)$\r$\n$\r$\n$FailedStep$\r$\n($FailedCode)" /SD IDOK
  SetErrorLevel 3
  Quit
FunctionEnd

; An earlier install's files, uninstall entry and data stay, and so does
; its guard: registered, for Safe Mode too, running the exe it ran before.
; A data folder that was there before gets its conf.dat and rules.txt
; back, not its owner and lists (the new ones only shut out standard
; users); one set aside comes back as it was.
Function Rollback
  ; Out of the folders it may remove.
  SetOutPath "$TEMP"
  !ifdef WEB_EXE
    ${If} $WebMade == 1
      !insertmacro RemoveWebService
    ${ElseIf} $WebWasOn == 1
      nsExec::ExecToLog '${SC} start ${WEB}'
      Pop $0
    ${EndIf}
  !endif
  ${If} $ServiceMade == 1
    nsExec::ExecToLog '${SC} stop ${GUARD}'
    Pop $0
    nsExec::ExecToLog '${SC} delete ${GUARD}'
    Pop $0
    !insertmacro DeleteGuardExes
    DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
    !insertmacro DeleteSafeBootKeys
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "Guard"
  ${ElseIf} $NewGuardPut == 1
    ${If} $GuardSwitched == 1
    ${AndIf} $OldGuardExe != ""
      StrCpy $R0 $OldGuardExe
      Call PointGuardAt
    ${EndIf}
    ${If} $GuardRestarted == 1
      Call StopGuard
      nsExec::ExecToLog '${SC} start ${GUARD}'
      Pop $0
    ${EndIf}
    WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$OldGuardExe"
    StrCpy $1 0
    ${Do}
      Delete "$NewGuardExe"
      ${IfNot} ${FileExists} "$NewGuardExe"
      ${OrIf} $1 > 40
        ${Break}
      ${EndIf}
      IntOp $1 $1 + 1
      Sleep 250
    ${Loop}
  ${EndIf}
  ${If} $TimeZoneWritten == 1
    DeleteRegKey HKLM "${GUARD_KEY}"
    DeleteRegKey /ifempty HKLM "Software\${APP}"
  ${EndIf}
  ${If} $HiberbootChanged == 1
    ${If} $PreviousHiberboot == "none"
      DeleteRegValue HKLM "${POWER_KEY}" "HiberbootEnabled"
    ${Else}
      WriteRegDWORD HKLM "${POWER_KEY}" "HiberbootEnabled" $PreviousHiberboot
    ${EndIf}
  ${EndIf}
  ${If} $MadeDataFolder == 1
    !insertmacro RemoveFolder /r "$DataFolder"
    ${If} $DataAside != ""
      Rename "$DataAside" "$DataFolder"
    ${EndIf}
  ${Else}
    ${If} $MadeGuardFolder == 1
      RMDir /r "$DataFolder\guard"
    ${EndIf}
    ${If} $GuardAside != ""
      Rename "$GuardAside" "$DataFolder\guard"
    ${EndIf}
    ${If} $ConfSaved == 1
      Delete "$DataFolder\conf.dat"
      CopyFiles /SILENT "$PLUGINSDIR\conf.dat.old" "$DataFolder\conf.dat"
    ${ElseIf} $ConfWritten == 1
      Delete "$DataFolder\conf.dat"
    ${EndIf}
    ${If} $RulesSaved == 1
      Delete "$DataFolder\rules.txt"
      CopyFiles /SILENT "$PLUGINSDIR\rules.txt.old" "$DataFolder\rules.txt"
    ${ElseIf} $RulesWritten == 1
      Delete "$DataFolder\rules.txt"
    ${EndIf}
  ${EndIf}
  ${If} $Fresh == 1
    Delete "$SMSTARTUP\daylimit.lnk"
    ${If} $FilesPut == 1
      Delete "$INSTDIR\daylimit.exe"
      Delete "$INSTDIR\uninstall.exe"
    ${EndIf}
    ${If} $MadeInstallFolder == 1
      !insertmacro RemoveFolder "" "$INSTDIR"
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegStr $DataFolder HKLM "${UNINSTALL_KEY}" "DataFolder"
  ${If} $DataFolder == ""
    StrCpy $DataFolder "$APPDATA\${APP}"
  ${EndIf}

  ; The page first: it asks the guard.
  !ifdef WEB_EXE
    !insertmacro RemoveWebService
  !endif
  RMDir /r "$DataFolder\web"
  ; The guard saves its record as it stops.
  nsExec::ExecToLog '${SC} stop ${GUARD}'
  Pop $0
  nsExec::ExecToLog '${SC} delete ${GUARD}'
  Pop $0
  !insertmacro DeleteGuardExes
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
  !insertmacro DeleteSafeBootKeys
  DeleteRegKey HKLM "${GUARD_KEY}"
  DeleteRegKey /ifempty HKLM "Software\${APP}"
  RMDir /r "$DataFolder\guard"
  ; What the guard published for Users.
  Delete "$DataFolder\guard-status.txt"
  Delete "$DataFolder\guard-notice.txt"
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
  Delete "$DataFolder\rules.txt"
  Delete "$DataFolder\record.txt"
  Delete "$DataFolder\record.txt.tmp"
  RMDir "$DataFolder"
  Delete "$INSTDIR\daylimit.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
