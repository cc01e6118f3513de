; A small installer that will not go on while a program holds Vellicor.dll.
;
;   makensis -DSETUP_PROCESSES_NSIS_PLUGINS=Plugins nsis/example.nsi
;
; from the release's top folder (SETUP_PROCESSES_NSIS_PLUGINS names the
; folder that holds x86-unicode\ and amd64-unicode\CollidingProcesses.dll;
; leave it out when they are in NSIS's own Plugins folder. makensis works
; from this script's folder, so a relative path is taken from there;
; -DOUTFILE= names the installer, example.exe beside this script by default;
; "-XTarget amd64-unicode" before the script makes a 64-bit installer;
; -DEXAMPLE_MODULE=C:\path\Vellicor.dll makes it install that file too, and
; replace it at the next restart when only Explorer holds it.)
;
; Interactive, it lists the programs to close and offers to close them
; (Yes), to check again once the person has closed them (No), or Cancel;
; its uninstaller asks the same before it removes anything (there Cancel
; exits with 3, as a silent uninstall that found programs does).
; "example.exe /S /RESULT=C:\path\result.txt" shows nothing: it writes the
; outcome ("found", "none" or "unknown") and then each name, one per line, in
; UTF-16LE ended by a line feed alone, like the report, and installs only
; when the outcome is "none". Exit code: 0 when the outcome was known, 1
; when it was not, 2 when the result could not be written. The uninstaller
; takes /S and /RESULT= too, and removes nothing unless the outcome is
; "none" (exit code 0; 1 for "unknown", 3 for "found"). With /CLOSE as well
; ("example.exe /S /CLOSE /RESULT=..."), a run that found programs closes
; them (gracefully: a silent run never ends one by force), checks again and
; writes that second answer; what Restart Manager closed is started again
; after the install.

Unicode true
!ifndef OUTFILE
  !define OUTFILE "example.exe"
!endif
OutFile "${OUTFILE}"
Name "Vellicor example"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Vellicor example"

!include FileFunc.nsh
!include LogicLib.nsh
!include "CollidingProcesses.nsh"

Page instfiles
UninstPage instfiles
; Nothing to read once it is done: the window goes.
AutoCloseWindow true
; The languages the installer speaks; each LangString below needs one
; translation per language loaded.
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"

; A message box shows at most NSIS_MAX_STRLEN units; past this many the
; remaining names are only counted.
!define LIST_LIMIT 768

Var Names
Var Unlisted
Var Result
; Set while every name found is Explorer's.
Var OnlyExplorer
; What the person chose: "close" the programs listed, or check again.
Var Choice

; Every sentence the person sees, for an author to translate with a
; LangString of each language the installer loads.
LangString CloseThesePrograms ${LANG_ENGLISH} "Close these programs:"
LangString CloseChoices ${LANG_ENGLISH} \
  "Yes: close them for me.$\nNo: I have closed them, check again.$\nCancel: stop."
LangString AndMore ${LANG_ENGLISH} "(and $Unlisted more)"
LangString CouldNotLearn ${LANG_ENGLISH} \
  "Could not learn which programs use Vellicor.dll."
LangString NoProgramHolds ${LANG_ENGLISH} "No program holds Vellicor.dll."
LangString ReplacedAtRestart ${LANG_ENGLISH} \
  "Explorer is using Vellicor.dll: it is replaced when Windows next starts."
LangString RemovedAtRestart ${LANG_ENGLISH} \
  "Explorer is using Vellicor.dll: it is removed when Windows next starts."

; The names as the message lists them, and whether Explorer is all of them.
!macro ListNameFunction PREFIX
  Function ${PREFIX}ListName
    Exch $0
    Push $1
    ${If} $0 != "explorer.exe"
      StrCpy $OnlyExplorer ""
    ${EndIf}
    ; As ShownProcessName shows it (a process chooses its own name, and one
    ; holding a right-to-left override must not read as another), with the
    ; titles of its windows, which a person knows a program by.
    ${RecognisedProcessName} $0 $0
    StrLen $1 "$Names$0"
    ${If} $1 < ${LIST_LIMIT}
      StrCpy $Names "$Names$\n    $0"
    ${Else}
      IntOp $Unlisted $Unlisted + 1
    ${EndIf}
    Pop $1
    Pop $0
  FunctionEnd

  ; Only called when the outcome is "found", so the first name can open the
  ; result with that outcome.
  Function ${PREFIX}WriteName
    Exch $0
    ${If} $0 != "explorer.exe"
      StrCpy $OnlyExplorer ""
    ${EndIf}
    ${If} $Result != ""
      ${If} $Unlisted = 0
        FileWriteUTF16LE $Result "found$\n"
      ${EndIf}
      ; Apart: a name may fill a whole variable, which the line feed would
      ; then overflow.
      FileWriteUTF16LE $Result $0
      FileWriteUTF16LE $Result "$\n"
    ${EndIf}
    IntOp $Unlisted $Unlisted + 1
    Pop $0
  FunctionEnd

  Function ${PREFIX}CountName
    Exch $0
    Pop $0
  FunctionEnd

  ; $0: the outcome, written unless the names already were. The error level
  ; is 2 when the result could not be written.
  Function ${PREFIX}CheckSilently
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/RESULT=" $1
    ${IfNot} ${Errors}
      ClearErrors
      FileOpen $Result $1 w
      ${If} ${Errors}
        SetErrorLevel 2
        StrCpy $0 "unwritten"
        Return
      ${EndIf}
    ${EndIf}
    StrCpy $Unlisted 0
    StrCpy $OnlyExplorer 1
    ${GetParameters} $2
    ClearErrors
    ${GetOptions} $2 "/CLOSE" $2
    ${If} ${Errors}
      ${FindCollidingProcesses} $0 ${PREFIX}WriteName
    ${Else}
      ; The first answer's names are not written: only what is left counts.
      ${FindCollidingProcesses} $0 ${PREFIX}CountName
      ${If} $0 == "found"
        ${CloseCollidingProcesses} $0 ${PREFIX}WriteName ""
      ${EndIf}
    ${EndIf}
    ${If} $Result != ""
      ${If} $0 != "found"
        FileWriteUTF16LE $Result "$0$\n"
      ${EndIf}
      FileClose $Result
    ${EndIf}
  FunctionEnd

  ; Interactive: until no program holds the module, the names and the
  ; choices; Cancel quits with the error level 1 for unknown, and for names
  ; 0 in the installer but 3 in the uninstaller, as when silent: a caller
  ; must not take an uninstall that removed nothing for one that is done.
  Function ${PREFIX}CheckWithPerson
    StrCpy $Choice ""
    ${Do}
      StrCpy $Names ""
      StrCpy $Unlisted 0
      StrCpy $OnlyExplorer 1
      ${If} $Choice == "close"
        ${CloseCollidingProcesses} $0 ${PREFIX}ListName ""
      ${Else}
        ${FindCollidingProcesses} $0 ${PREFIX}ListName
      ${EndIf}
      StrCpy $Choice ""
      ${If} $0 == "none"
        ${Break}
      ${ElseIf} $0 == "found"
        ${If} $Unlisted = 0
        ${AndIf} $OnlyExplorer == 1
        ${AndIf} ${EXAMPLE_REPLACES_AT_RESTART} == 1
          ${Break}
        ${EndIf}
        ${If} $Unlisted > 0
          StrCpy $Names "$Names$\n    $(AndMore)"
        ${EndIf}
        MessageBox MB_YESNOCANCEL|MB_ICONEXCLAMATION \
          "$(CloseThesePrograms)$\n$Names$\n$\n$(CloseChoices)" \
          IDYES close IDNO retry
        !if "${PREFIX}" == "un."
          SetErrorLevel 3
        !else
          SetErrorLevel 0
        !endif
      ${Else}
        MessageBox MB_RETRYCANCEL|MB_ICONSTOP "$(CouldNotLearn)" IDRETRY retry
        SetErrorLevel 1
      ${EndIf}
      Quit
      close:
      StrCpy $Choice "close"
      retry:
    ${Loop}
  FunctionEnd
!macroend

; Only the example that installs the module replaces it at restart.
!ifdef EXAMPLE_MODULE
  !define EXAMPLE_REPLACES_AT_RESTART 1
!else
  !define EXAMPLE_REPLACES_AT_RESTART 0
!endif

!insertmacro ListNameFunction ""
!insertmacro ListNameFunction "un."

Function .onInit
  ${IfNot} ${Silent}
    Call CheckWithPerson
    Return
  ${EndIf}
  Call CheckSilently
  ${If} $0 == "unwritten"
    Quit
  ${ElseIf} $0 == "unknown"
    SetErrorLevel 1
    Quit
  ${ElseIf} $0 == "found"
    SetErrorLevel 0
    ${If} $OnlyExplorer != 1
    ${OrIf} ${EXAMPLE_REPLACES_AT_RESTART} != 1
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section
  ; A real installer puts its files in place here, now that no program
  ; holds the module it replaces.
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
!ifdef EXAMPLE_MODULE
  ; Explorer may still hold it, which a file in use cannot be written over
  ; or deleted: the new one then replaces it at the next restart
  ; (Rename /REBOOTOK, which sets the reboot flag).
  File "/oname=Vellicor.dll.new" "${EXAMPLE_MODULE}"
  Delete "$INSTDIR\Vellicor.dll"
  Rename /REBOOTOK "$INSTDIR\Vellicor.dll.new" "$INSTDIR\Vellicor.dll"
  ${If} ${RebootFlag}
    DetailPrint "$(ReplacedAtRestart)"
  ${Else}
    DetailPrint "$(NoProgramHolds)"
  ${EndIf}
!else
  DetailPrint "$(NoProgramHolds)"
!endif
  ; What Restart Manager closed comes back now that the files are in place.
  ${RestartClosedProcesses}
SectionEnd

; Before anything is removed: the same check. Silent, "found" stops it with
; 3 and "unknown" with 1.
Function un.onInit
  ${IfNot} ${Silent}
    Call un.CheckWithPerson
    Return
  ${EndIf}
  Call un.CheckSilently
  ${If} $0 == "unwritten"
    Quit
  ${ElseIf} $0 == "unknown"
    SetErrorLevel 1
    Quit
  ${ElseIf} $0 == "found"
    SetErrorLevel 3
    ${If} $OnlyExplorer != 1
    ${OrIf} ${EXAMPLE_REPLACES_AT_RESTART} != 1
      Quit
    ${EndIf}
    SetErrorLevel 0
  ${EndIf}
FunctionEnd

Section Uninstall
!ifdef EXAMPLE_MODULE
  Delete /REBOOTOK "$INSTDIR\Vellicor.dll"
  ${If} ${RebootFlag}
    DetailPrint "$(RemovedAtRestart)"
  ${EndIf}
!endif
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
SectionEnd
