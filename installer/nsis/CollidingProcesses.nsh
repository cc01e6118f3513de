; Runs setup-processes from a Unicode NSIS 3 installer and hands over the names it found.
;
;   !define SETUP_PROCESSES_X86 "path\to\win32\setup-processes.exe"
;   !define SETUP_PROCESSES_X64 "path\to\win64\setup-processes.exe"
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
; The callback runs once per name, in the report's order, only when the
; outcome is "found" and only after the whole report has been read and found
; sound; it must pop its name and must not call FindCollidingProcesses.
; README.md ("For installer authors") has the whole contract.

!ifndef COLLIDING_PROCESSES_NSH
!define COLLIDING_PROCESSES_NSH

!ifndef NSIS_UNICODE
  !error "CollidingProcesses.nsh needs a Unicode installer: add 'Unicode true'"
!endif
!ifndef SETUP_PROCESSES_X86
  !error "Define SETUP_PROCESSES_X86, the 32-bit setup-processes.exe, before including CollidingProcesses.nsh"
!endif
!ifndef SETUP_PROCESSES_X64
  !error "Define SETUP_PROCESSES_X64, the x64 setup-processes.exe, before including CollidingProcesses.nsh"
!endif

!include LogicLib.nsh
!include Util.nsh
!include x64.nsh

; A variable holds NSIS_MAX_STRLEN units with its terminating zero.
!define /math _CP_MAX_NAME ${NSIS_MAX_STRLEN} - 1
!define _CP_REPORT "OrvInstallerCollidingProcesses.txt"

; Globals rather than registers: the callback may use any register it likes.
Var _CP_Callback
Var _CP_Outcome
Var _CP_Tool
Var _CP_Status
Var _CP_File
Var _CP_Pass
Var _CP_Count
Var _CP_Name
Var _CP_NameLength
Var _CP_Chunk
Var _CP_ChunkLength
Var _CP_Position
Var _CP_Expected
Var _CP_End

!macro FindCollidingProcessesCall OUTCOME CALLBACK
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

; Stack in: the callback's address. Stack out: the outcome.
!macro _CP_Find
  Pop $_CP_Callback
  StrCpy $_CP_Outcome "unknown"
  InitPluginsDir
  StrCpy $_CP_Tool "$PLUGINSDIR\setup-processes.exe"

  ; Only a report that this run wrote may be believed. One that cannot be
  ; removed (held open by someone) would be read as if it were current.
  Delete "$TEMP\${_CP_REPORT}"
  ${IfNot} ${FileExists} "$TEMP\${_CP_REPORT}"
    ; A 32-bit build cannot list the modules of 64-bit processes.
    Delete "$_CP_Tool"
    ClearErrors
    ${If} ${RunningX64}
      File "/oname=$_CP_Tool" "${SETUP_PROCESSES_X64}"
    ${Else}
      File "/oname=$_CP_Tool" "${SETUP_PROCESSES_X86}"
    ${EndIf}
    ${IfNot} ${Errors}
      ; "error" when it could not start and "timeout" compare equal to 0
      ; with IntCmp; only the exact string 0 is a finished run.
      nsExec::Exec '"$_CP_Tool"'
      Pop $_CP_Status
      ${If} $_CP_Status S== "0"
        !insertmacro _CP_ReadReport
      ${EndIf}
    ${EndIf}
    Delete "$_CP_Tool"
    Delete "$TEMP\${_CP_REPORT}"
  ${EndIf}
  Push $_CP_Outcome
!macroend

; Sets $_CP_Outcome from the report: the first pass only checks every line,
; so that the callback never hears of names from a report that then turns
; out unusable; the second hands the names over. FileOpen shares the file
; for reading only, so it cannot change between the passes.
!macro _CP_ReadReport
  ClearErrors
  FileOpen $_CP_File "$TEMP\${_CP_REPORT}" r
  ${IfNot} ${Errors}
    StrCpy $_CP_Pass "check"
    ${Do}
      !insertmacro _CP_ReadPass
      ${If} $_CP_Outcome == "unknown"
      ${OrIf} $_CP_Pass == "hand over"
      ${OrIf} $_CP_Count = 0
        ${Break}
      ${EndIf}
      FileSeek $_CP_File 0 SET
      StrCpy $_CP_Pass "hand over"
    ${Loop}
    FileClose $_CP_File
  ${EndIf}
!macroend

; One pass over the report from its start; sets $_CP_Count and the outcome,
; "unknown" for anything the tool would not write. FileReadUTF16LE stops at a
; line feed, at a carriage return not followed by one, after the longest
; string a variable holds, or at a zero unit, which it consumes but does not
; return; it also skips a byte-order mark. Each piece is joined to the line
; until a line feed ends it, and the file position must have moved by exactly
; the units returned, which catches the zero unit, the mark and an odd byte.
!macro _CP_ReadPass
  StrCpy $_CP_Count 0
  StrCpy $_CP_Position 0
  StrCpy $_CP_Name ""
  StrCpy $_CP_NameLength 0
  StrCpy $_CP_Outcome "none"
  ${Do}
    ClearErrors
    FileReadUTF16LE $_CP_File $_CP_Chunk
    ${If} ${Errors}
      ; The end of the file: every line must have been ended.
      FileSeek $_CP_File 0 END $_CP_Expected
      ${If} $_CP_NameLength <> 0
      ${OrIf} $_CP_Expected <> $_CP_Position
        StrCpy $_CP_Outcome "unknown"
      ${EndIf}
      ${Break}
    ${EndIf}
    StrLen $_CP_ChunkLength $_CP_Chunk
    IntOp $_CP_Expected $_CP_ChunkLength * 2
    IntOp $_CP_Expected $_CP_Expected + $_CP_Position
    FileSeek $_CP_File 0 CUR $_CP_Position
    ${If} $_CP_Position <> $_CP_Expected
      StrCpy $_CP_Outcome "unknown"
      ${Break}
    ${EndIf}
    StrCpy $_CP_End $_CP_Chunk "" -1
    ${If} $_CP_End S== "$\n"
      StrCpy $_CP_Chunk $_CP_Chunk -1
      IntOp $_CP_ChunkLength $_CP_ChunkLength - 1
    ${EndIf}
    ; Lengths are compared before joining: StrCpy would cut silently.
    IntOp $_CP_NameLength $_CP_NameLength + $_CP_ChunkLength
    ${If} $_CP_NameLength > ${_CP_MAX_NAME}
      StrCpy $_CP_Outcome "unknown"
      ${Break}
    ${EndIf}
    StrCpy $_CP_Name "$_CP_Name$_CP_Chunk"
    ${If} $_CP_End S== "$\n"
      ${If} $_CP_NameLength = 0
        StrCpy $_CP_Outcome "unknown"
        ${Break}
      ${EndIf}
      IntOp $_CP_Count $_CP_Count + 1
      StrCpy $_CP_Outcome "found"
      ${If} $_CP_Pass == "hand over"
        Push $_CP_Name
        Call $_CP_Callback
      ${EndIf}
      StrCpy $_CP_Name ""
      StrCpy $_CP_NameLength 0
    ${EndIf}
  ${Loop}
!macroend

!endif ; COLLIDING_PROCESSES_NSH
