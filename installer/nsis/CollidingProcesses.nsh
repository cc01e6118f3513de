; Runs setup-processes from a Unicode NSIS 3 installer and hands over the names it found.
;
;   !define SETUP_PROCESSES_NSIS_PLUGINS "path\to\nsis\Plugins"
;   !include "CollidingProcesses.nsh"
;
;   Function OnCollidingProcess   ; un.OnCollidingProcess in an uninstaller
;     Exch $0                     ; $0 = one image name; keep the stack even
;     ...
;     Pop $0
;   FunctionEnd
;
;   ${FindCollidingProcesses} $R0 OnCollidingProcess
;   ; $R0 is "found", "none" or "unknown"; the error flag is set when unknown.
;
;   ${ShownProcessName} $R1 $0    ; $0 as a dialog shows it, into $R1
;   ${RecognisedProcessName} $R1 $0  ; and its windows' titles beside it
;
;   ${CloseCollidingProcesses} $R0 OnCollidingProcess ""
;   ; closes the programs the last ${FindCollidingProcesses} found, then
;   ; checks again: $R0 and the callback as above, for what is left.
;   ...                          ; the install
;   ${RestartClosedProcesses}    ; what Restart Manager closed comes back
;
; CloseCollidingProcesses closes exactly the processes that Find found
; (their IDs and creation times, not their names): through Windows Restart
; Manager where it works, else by WM_CLOSE to their visible windows and a
; bounded wait; console and windowless programs, and Explorer, are left
; alone there. Its third argument is empty, or a question (a LangString of
; yours) that an installer with a window asks before it ends by force what
; would not close, with the names after it; a silent installer never asks
; and never forces. What Restart Manager closed comes back with
; RestartClosedProcesses, or when the installer ends.
;
; SETUP_PROCESSES_NSIS_PLUGINS names the folder that holds the kit's
; x86-unicode and amd64-unicode folders, each with CollidingProcesses.dll;
; leave it undefined when they are in NSIS's own Plugins folder or an
; !addplugindir of yours. The plug-in carries both builds of the tool and
; runs the kits' one check; docs/nsis.md has the whole contract.
;
; The callback runs once per name, in the report's order, only when the
; outcome is "found" and only after the whole report has been read and found
; sound; it must pop its name and must not call FindCollidingProcesses.
; It gets each name unit for unit, as the process chose it: a name may hold
; a right-to-left override or other invisible characters that make it read
; as another. Whatever shows a name to a person shows ShownProcessName's
; form of it, in which those characters are spelt out as <U+202E> and the
; like; ShownProcessName gives "" and sets the error flag where the plug-in
; could not be called.

!ifndef COLLIDING_PROCESSES_NSH
!define COLLIDING_PROCESSES_NSH

!ifndef NSIS_UNICODE
  !error "CollidingProcesses.nsh needs a Unicode installer: add 'Unicode true'"
!endif
; What earlier versions of this file took, and this one would ignore.
!ifdef SETUP_PROCESSES_X86 | SETUP_PROCESSES_X64
  !error "The tool now comes inside the CollidingProcesses plug-in: define SETUP_PROCESSES_NSIS_PLUGINS instead of SETUP_PROCESSES_X86 and SETUP_PROCESSES_X64"
!endif
!ifdef SETUP_PROCESSES_TIME_LIMIT
  !error "The check's time limit is fixed at 120 seconds: remove SETUP_PROCESSES_TIME_LIMIT"
!endif
!ifdef SETUP_PROCESSES_NSIS_PLUGINS
  !addplugindir /x86-unicode "${SETUP_PROCESSES_NSIS_PLUGINS}\x86-unicode"
  !addplugindir /amd64-unicode "${SETUP_PROCESSES_NSIS_PLUGINS}\amd64-unicode"
!endif

!include LogicLib.nsh
!include Util.nsh

; Declared with the first call, so that an installer that only includes
; this file gets no warnings about them.
!macro _CP_DeclareVariables
  !ifndef _CP_VARIABLES_DECLARED
    !define _CP_VARIABLES_DECLARED
    Var /GLOBAL _CP_Callback
    Var /GLOBAL _CP_Outcome
    Var /GLOBAL _CP_Count
  !endif
!macroend

!macro FindCollidingProcessesCall OUTCOME CALLBACK
  !insertmacro _CP_DeclareVariables
  Push $0
  GetFunctionAddress $0 `${CALLBACK}`
  Exch $0
  ${CallArtificialFunction} _CP_Find
  Pop ${OUTCOME}
  ; The error flag is the last thing set, so that Pop cannot disturb it.
  ${If} ${OUTCOME} == "unknown"
    SetErrors
  ${Else}
    ClearErrors
  ${EndIf}
!macroend
!define FindCollidingProcesses "!insertmacro FindCollidingProcessesCall"
!define un.FindCollidingProcesses "!insertmacro FindCollidingProcessesCall"

; NAME as a dialog should show it, into OUT; the error flag set (and OUT
; "") where the plug-in never ran, which the marker above the name tells.
!macro ShownProcessNameCall OUT NAME
  !ifndef _CP_SHOWN_DECLARED
    !define _CP_SHOWN_DECLARED
    Var /GLOBAL _CP_Shown
  !endif
  Push `${NAME}`
  Push "<_CP_ name>"
  CollidingProcesses::ShownName
  Pop $_CP_Shown
  ${If} $_CP_Shown == "<_CP_ name>"
    Pop $_CP_Shown
    StrCpy ${OUT} ""
    SetErrors
  ${Else}
    StrCpy ${OUT} $_CP_Shown
    ClearErrors
  ${EndIf}
!macroend
!define ShownProcessName "!insertmacro ShownProcessNameCall"
!define un.ShownProcessName "!insertmacro ShownProcessNameCall"

; As ShownProcessName, with the titles of the windows of the processes the
; last FindCollidingProcesses (or CloseCollidingProcesses) found under NAME
; beside it, in brackets, as a person knows them.
!macro RecognisedProcessNameCall OUT NAME
  !ifndef _CP_SHOWN_DECLARED
    !define _CP_SHOWN_DECLARED
    Var /GLOBAL _CP_Shown
  !endif
  Push `${NAME}`
  Push "<_CP_ name>"
  CollidingProcesses::RecognisedName
  Pop $_CP_Shown
  ${If} $_CP_Shown == "<_CP_ name>"
    Pop $_CP_Shown
    StrCpy ${OUT} ""
    SetErrors
  ${Else}
    StrCpy ${OUT} $_CP_Shown
    ClearErrors
  ${EndIf}
!macroend
!define RecognisedProcessName "!insertmacro RecognisedProcessNameCall"
!define un.RecognisedProcessName "!insertmacro RecognisedProcessNameCall"
!macro CloseCollidingProcessesCall OUTCOME CALLBACK QUESTION
  !insertmacro _CP_DeclareVariables
  Push `${QUESTION}`
  Push $0
  GetFunctionAddress $0 `${CALLBACK}`
  Exch $0
  ${CallArtificialFunction} _CP_Close
  Pop ${OUTCOME}
  ${If} ${OUTCOME} == "unknown"
    SetErrors
  ${Else}
    ClearErrors
  ${EndIf}
!macroend
!define CloseCollidingProcesses "!insertmacro CloseCollidingProcessesCall"
!define un.CloseCollidingProcesses "!insertmacro CloseCollidingProcessesCall"

!macro RestartClosedProcessesCall
  CollidingProcesses::Restart
!macroend
!define RestartClosedProcesses "!insertmacro RestartClosedProcessesCall"
!define un.RestartClosedProcesses "!insertmacro RestartClosedProcessesCall"

; Stack in: the callback's address. Stack out: the outcome. The plug-in
; leaves "none" or "unknown" on the stack, or "found", the count and the
; names in the report's order; a marker below them tells a plug-in that
; never ran from one that did. Nothing lives in a register, which the
; callback may change.
!macro _CP_Find
  Pop $_CP_Callback
  Push "_CP_ marker"
  CollidingProcesses::Find
  !insertmacro _CP_Answer
!macroend

; Stack in: the question, then the callback's address. Stack out: the
; outcome, as _CP_Find.
!macro _CP_Close
  Pop $_CP_Callback
  Pop $_CP_Count
  Push "_CP_ marker"
  Push $_CP_Count
  CollidingProcesses::Close
  !insertmacro _CP_Answer
!macroend

; Takes the plug-in's answer off the stack down to the marker, calling the
; callback once per name, and leaves the outcome.
!macro _CP_Answer
  Pop $_CP_Outcome
  ${If} $_CP_Outcome == "_CP_ marker"
    StrCpy $_CP_Outcome "unknown"
  ${Else}
    ${If} $_CP_Outcome == "found"
      Pop $_CP_Count
      ${DoWhile} $_CP_Count > 0
        IntOp $_CP_Count $_CP_Count - 1
        ; The name is on top: the callback takes it.
        Call $_CP_Callback
      ${Loop}
    ${ElseIf} $_CP_Outcome != "none"
      StrCpy $_CP_Outcome "unknown"
    ${EndIf}
    Pop $_CP_Count
  ${EndIf}
  Push $_CP_Outcome
!macroend

!endif ; COLLIDING_PROCESSES_NSH
