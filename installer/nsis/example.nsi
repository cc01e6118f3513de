; A small installer that will not go on while a program holds Vellicor.dll.
;
;   makensis -DSETUP_PROCESSES_NSIS_PLUGINS=Plugins nsis/example.nsi
;
; from the release's top folder (SETUP_PROCESSES_NSIS_PLUGINS names the
; folder that holds x86-unicode\ and amd64-unicode\CollidingProcesses.dll;
; leave it out when they are in NSIS's own Plugins folder. makensis works
; from this script's folder, so a relative path is taken from there;
; -DOUTFILE= names the installer, example.exe beside this script by default;
; "-XTarget amd64-unicode" before the script makes a 64-bit installer.)
;
; Interactive, it lists the programs to close and offers Retry and Cancel.
; "example.exe /S /RESULT=C:\path\result.txt" shows nothing: it writes the
; outcome ("found", "none" or "unknown") and then each name, one per line, in
; UTF-16LE ended by a line feed alone, like the report. Exit code: 0 when the
; outcome was known, 1 when it was not, 2 when the result could not be written.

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

; A message box shows at most NSIS_MAX_STRLEN units; past this many the
; remaining names are only counted.
!define LIST_LIMIT 768

Var Names
Var Unlisted
Var Result

Function ListName
  Exch $0
  Push $1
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
Function WriteName
  Exch $0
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

Function CheckSilently
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/RESULT=" $1
  ${IfNot} ${Errors}
    ClearErrors
    FileOpen $Result $1 w
    ${If} ${Errors}
      SetErrorLevel 2
      Return
    ${EndIf}
  ${EndIf}
  StrCpy $Unlisted 0
  ${FindCollidingProcesses} $0 WriteName
  ${If} $Result != ""
    ${If} $0 != "found"
      FileWriteUTF16LE $Result "$0$\n"
    ${EndIf}
    FileClose $Result
  ${EndIf}
  ${If} $0 == "unknown"
    SetErrorLevel 1
  ${Else}
    SetErrorLevel 0
  ${EndIf}
FunctionEnd

Function .onInit
  ${If} ${Silent}
    Call CheckSilently
    Quit
  ${EndIf}
  ${Do}
    StrCpy $Names ""
    StrCpy $Unlisted 0
    ${FindCollidingProcesses} $0 ListName
    ${If} $0 == "none"
      ${Break}
    ${ElseIf} $0 == "found"
      ${If} $Unlisted > 0
        StrCpy $Names "$Names$\n    (and $Unlisted more)"
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "Close these programs:$\n$Names" IDRETRY retry
      SetErrorLevel 0
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONSTOP \
        "Could not learn which programs use Vellicor.dll." IDRETRY retry
      SetErrorLevel 1
    ${EndIf}
    Quit
    retry:
  ${Loop}
FunctionEnd

Section
  ; A real installer puts its files in place here, now that no program
  ; holds the module it replaces.
  DetailPrint "No program holds Vellicor.dll."
SectionEnd
