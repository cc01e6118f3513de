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
;
; Each call makes a directory of its own in $TEMP that only the installer's
; token may use, writes the tool there and holds it so that no one can
; change it before it starts, checks it against the SHA-256 taken here at
; compile time, runs it there in a job object for at most
; SETUP_PROCESSES_TIME_LIMIT seconds (120 unless defined before the
; include), reads its report from there and removes all of it again.
; docs/nsis.md has the whole contract.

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
!ifndef SETUP_PROCESSES_TIME_LIMIT
  !define SETUP_PROCESSES_TIME_LIMIT 120
!endif

!include LogicLib.nsh
!include Util.nsh

; A variable holds NSIS_MAX_STRLEN units with its terminating zero.
!define /math _CP_MAX_NAME ${NSIS_MAX_STRLEN} - 1
!define /math _CP_TIME_LIMIT_MS ${SETUP_PROCESSES_TIME_LIMIT} * 1000
!define _CP_REPORT "OrvInstallerCollidingProcesses.txt"

; The SHA-256 of each build, taken now, so that a copy changed on disk
; before it is held is told apart. sha256sum where makensis runs on a
; POSIX system, certutil on Windows (which spaces its digits on older
; versions).
!macro _CP_Sha256 SYMBOL FILE
  !tempfile _CP_DIGEST_FILE
  !ifdef NSIS_WIN32_MAKENSIS
    !system 'certutil -hashfile "${FILE}" SHA256 | findstr /v ":" > "${_CP_DIGEST_FILE}"' = 0
  !else
    !system 'sha256sum < "${FILE}" | cut -c1-64 > "${_CP_DIGEST_FILE}"' = 0
  !endif
  !define /file _CP_DIGEST_RAW "${_CP_DIGEST_FILE}"
  !delfile "${_CP_DIGEST_FILE}"
  !undef _CP_DIGEST_FILE
  !searchreplace ${SYMBOL} "${_CP_DIGEST_RAW}" " " ""
  !undef _CP_DIGEST_RAW
  ; Whatever is left once every hex digit is gone must be nothing.
  !define _CP_DIGEST_REST "${${SYMBOL}}"
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "0" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "1" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "2" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "3" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "4" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "5" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "6" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "7" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "8" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "9" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "a" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "b" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "c" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "d" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "e" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "f" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "A" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "B" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "C" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "D" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "E" ""
  !searchreplace _CP_DIGEST_REST "${_CP_DIGEST_REST}" "F" ""
  !if "${${SYMBOL}}" == ""
  !orif "${_CP_DIGEST_REST}" != ""
    !error "No SHA-256 of ${FILE}: got '${${SYMBOL}}'"
  !endif
  !undef _CP_DIGEST_REST
!macroend
!insertmacro _CP_Sha256 _CP_SHA256_X86 "${SETUP_PROCESSES_X86}"
!insertmacro _CP_Sha256 _CP_SHA256_X64 "${SETUP_PROCESSES_X64}"

; The layouts of the records passed to Windows, by pointer size.
!if ${NSIS_PTR_SIZE} > 4
  !define _CP_STARTUPINFO_SIZE 104
  !define _CP_JOB_LIMITS_SIZE 144
  !define _CP_OBJECT_ATTRIBUTES "i 48, i 0, p 0, p r5, i 0x40, i 0, p r3, p 0"
!else
  !define _CP_STARTUPINFO_SIZE 68
  !define _CP_JOB_LIMITS_SIZE 112
  !define _CP_OBJECT_ATTRIBUTES "i 24, p 0, p r5, i 0x40, p r3, p 0"
!endif

; Declared with the first call, so that an installer that only includes
; this file gets no warnings about them.
!macro _CP_DeclareVariables
  !ifndef _CP_VARIABLES_DECLARED
    !define _CP_VARIABLES_DECLARED
    Var /GLOBAL _CP_Callback
    Var /GLOBAL _CP_Outcome
    Var /GLOBAL _CP_Descriptor
    Var /GLOBAL _CP_Dir
    Var /GLOBAL _CP_DirHandle
    Var /GLOBAL _CP_Tool
    Var /GLOBAL _CP_ToolHandle
    Var /GLOBAL _CP_Expected
    Var /GLOBAL _CP_Job
    Var /GLOBAL _CP_Process
    Var /GLOBAL _CP_File
    Var /GLOBAL _CP_Units
    Var /GLOBAL _CP_Pass
    Var /GLOBAL _CP_Count
    Var /GLOBAL _CP_Index
    Var /GLOBAL _CP_Unit
    Var /GLOBAL _CP_Name
    Var /GLOBAL _CP_NameLength
    Var /GLOBAL _CP_Try
    Var /GLOBAL _CP_TmpWas
    Var /GLOBAL _CP_TmpValue
    Var /GLOBAL _CP_TempWas
    Var /GLOBAL _CP_TempValue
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

; Stack in: the callback's address. Stack out: the outcome. $0-$5 are
; scratch for the calls to Windows and hold their old values again before
; the callback runs: the callback may change any register, so nothing of
; the check lives in one across it. Each step runs only when the one
; before it succeeded; the clean-up runs whatever happened.
!macro _CP_Find
  Pop $_CP_Callback
  StrCpy $_CP_Outcome "unknown"
  StrCpy $_CP_Descriptor 0
  StrCpy $_CP_Dir ""
  StrCpy $_CP_DirHandle 0
  StrCpy $_CP_Tool ""
  StrCpy $_CP_ToolHandle 0
  StrCpy $_CP_Job 0
  StrCpy $_CP_Process 0
  StrCpy $_CP_File 0
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  !insertmacro _CP_ChooseDescriptor
  ${If} $_CP_Descriptor P<> 0
    !insertmacro _CP_MakePrivateDir
  ${EndIf}
  ${If} $_CP_DirHandle P<> 0
    !insertmacro _CP_WriteTool
  ${EndIf}
  ${If} $_CP_ToolHandle P<> 0
    !insertmacro _CP_RunTool
  ${EndIf}
  ${If} $_CP_Outcome == "ran"
    StrCpy $_CP_Outcome "unknown"
    !insertmacro _CP_OpenReport
  ${EndIf}
  ${If} $_CP_File P<> 0
    StrCpy $_CP_Pass "check"
    !insertmacro _CP_ReadPass
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  ${If} $_CP_Outcome == "found"
    ; The same bytes again: no one can write the report while it is open.
    StrCpy $_CP_Pass "hand over"
    !insertmacro _CP_ReadPass
  ${EndIf}
  !insertmacro _CP_CleanUp
  Push $_CP_Outcome
!macroend

; Sets $_CP_Descriptor from the installer's token. SYSTEM and
; Administrators, and the user as owner only when the token is not
; elevated: an elevated installer's unelevated neighbours of the same user
; hold Administrators only to deny, so they get nothing.
!macro _CP_ChooseDescriptor
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r0) i .r1'
  ${If} $1 <> 0
    System::Call 'advapi32::GetTokenInformation(p r0, i 20, *i .r2, i 4, *i .r3) i .r1'
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  ${If} $1 <> 0
    StrCpy $0 "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
    ${If} $2 = 0
      StrCpy $0 "$0(A;OICI;FA;;;OW)"
    ${EndIf}
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r0, i 1, *p .r2, p 0) i .r1'
    ${If} $1 <> 0
      StrCpy $_CP_Descriptor $2
    ${EndIf}
  ${EndIf}
!macroend

; Sets $_CP_Dir and $_CP_DirHandle, or leaves the handle 0. The directory,
; in $TEMP and named sp- and 32 hex digits from the system's random
; generator, is made with the descriptor and opened in one call, so that
; it cannot be swapped for another in between; the handle shares no
; deletion, so it cannot be renamed away later either, which $TEMP's own
; permissions would allow. A name taken already gets a fresh one, a few
; times.
!macro _CP_MakePrivateDir
  System::Alloc 16
  Pop $4
  System::Alloc 16
  Pop $5
  StrCpy $_CP_Try 0
  ${DoWhile} $_CP_Try < 5
    IntOp $_CP_Try $_CP_Try + 1
    System::Call 'bcrypt::BCryptGenRandom(p 0, p r4, i 16, i 2) i .r1'
    ${If} $1 <> 0
      ${Break}
    ${EndIf}
    System::Call '*$4(i .r0, i .r1, i .r2, i .r3)'
    IntFmt $0 "%08x" $0
    IntFmt $1 "%08x" $1
    IntFmt $2 "%08x" $2
    IntFmt $3 "%08x" $3
    StrCpy $_CP_Dir "$TEMP\sp-$0$1$2$3"
    ; The name as NtCreateFile takes it: an NT path in a counted string.
    StrCpy $0 "\??\$_CP_Dir"
    System::Call '*(&w${NSIS_MAX_STRLEN} r0) p .r2'
    System::Call 'ntdll::RtlInitUnicodeString(p r5, p r2)'
    StrCpy $3 $_CP_Descriptor
    System::Call '*(${_CP_OBJECT_ATTRIBUTES}) p .r3'
    System::Alloc 16
    Pop $1
    ; List and traverse, read its descriptor, wait on it; share reading
    ; and writing only; create, never open; a directory.
    System::Call 'ntdll::NtCreateFile(*p .r0, i 0x120021, p r3, p r1, p 0, i 0x80, i 3, i 2, i 0x21, p 0, i 0) i .s'
    System::Free $1
    System::Free $3
    System::Free $2
    Pop $1
    ${If} $1 = 0
      StrCpy $_CP_DirHandle $0
      ${Break}
    ${EndIf}
    StrCpy $_CP_Dir ""
    ; STATUS_OBJECT_NAME_COLLISION: another name; anything else ends it.
    ${If} $1 <> -1073741771
      ${Break}
    ${EndIf}
  ${Loop}
  System::Free $4
  System::Free $5
!macroend

; Writes the build for this system into the private directory and sets
; $_CP_ToolHandle to a handle that shares reading only, so that no one can
; write, rename or delete the copy until it has run; the copy must be a
; plain file, one link, with the SHA-256 taken at compile time.
; x64 on 64-bit x86 Windows (asked of the system, not of this installer),
; where the 32-bit build cannot list 64-bit processes' modules.
!macro _CP_WriteTool
  StrCpy $_CP_Tool "$_CP_Dir\setup-processes.exe"
  System::Alloc 64
  Pop $0
  System::Call 'kernel32::GetNativeSystemInfo(p r0)'
  System::Call '*$0(&i2 .r1)'
  System::Free $0
  ; "off" writes with CREATE_NEW; a copy it could not write fails the
  ; checks below rather than stopping the installer with a message box.
  SetOverwrite off
  ${If} $1 = 9
    File "/oname=$_CP_Tool" "${SETUP_PROCESSES_X64}"
    StrCpy $_CP_Expected "${_CP_SHA256_X64}"
  ${Else}
    File "/oname=$_CP_Tool" "${SETUP_PROCESSES_X86}"
    StrCpy $_CP_Expected "${_CP_SHA256_X86}"
  ${EndIf}
  SetOverwrite lastused
  ; Read and delete, share reading only, the file itself even if it is a
  ; link, and gone when the handle closes: also when this installer is
  ; ended, and with no moment between the last use and the deletion in
  ; which someone else could open it for writing.
  StrCpy $0 $_CP_Tool
  System::Call 'kernel32::CreateFileW(w r0, i 0x80010000, i 1, p 0, i 3, i 0x04200000, p 0) p .r1'
  ${If} $1 P<> -1
    StrCpy $_CP_ToolHandle $1
    !insertmacro _CP_IsPlainFile $_CP_ToolHandle
    ${If} $0 != 0
      !insertmacro _CP_Sha256Of $_CP_ToolHandle
    ${EndIf}
    ${If} $0 != 0
    ${AndIf} $0 != $_CP_Expected
      StrCpy $0 0
    ${EndIf}
    ${If} $0 == 0
      System::Call 'kernel32::CloseHandle(p $_CP_ToolHandle)'
      StrCpy $_CP_ToolHandle 0
    ${EndIf}
  ${EndIf}
!macroend

; $0 = 0 unless the open HANDLE is a plain file with one link, its size
; below 4 GiB in $1 then.
!macro _CP_IsPlainFile HANDLE
  System::Alloc 52
  Pop $2
  System::Call 'kernel32::GetFileInformationByHandle(p ${HANDLE}, p r2) i .r0'
  ${If} $0 <> 0
    System::Call '*$2(i .r3, l, l, l, i, i .r4, i .r1, i .r5)'
    IntOp $3 $3 & 0x410
    ${If} $3 <> 0
    ${OrIf} $4 <> 0
    ${OrIf} $5 <> 1
      StrCpy $0 0
    ${EndIf}
  ${EndIf}
  System::Free $2
!macroend

; $0 = the file's SHA-256 as lower-case hex, read through the open HANDLE
; from its start, or 0.
!macro _CP_Sha256Of HANDLE
  StrCpy $0 0
  System::Call 'bcrypt::BCryptOpenAlgorithmProvider(*p .r1, w "SHA256", p 0, i 0) i .r3'
  ${If} $3 = 0
    System::Call 'bcrypt::BCryptCreateHash(p r1, *p .r2, p 0, i 0, p 0, i 0, i 0) i .r3'
    ${If} $3 = 0
      System::Alloc 65536
      Pop $4
      ${Do}
        System::Call 'kernel32::ReadFile(p ${HANDLE}, p r4, i 65536, *i .r5, p 0) i .r3'
        ${If} $3 = 0
        ${OrIf} $5 = 0
          ${Break}
        ${EndIf}
        System::Call 'bcrypt::BCryptHashData(p r2, p r4, i r5, i 0) i .r3'
        ${If} $3 <> 0
          StrCpy $3 0
          ${Break}
        ${EndIf}
      ${Loop}
      ${If} $3 <> 0
        System::Call 'bcrypt::BCryptFinishHash(p r2, p r4, i 32, i 0) i .r3'
        ${If} $3 = 0
          StrCpy $0 ""
          ${For} $3 0 31
            IntPtrOp $5 $4 + $3
            System::Call '*$5(&i1 .r5)'
            IntFmt $5 "%02x" $5
            StrCpy $0 "$0$5"
          ${Next}
        ${EndIf}
      ${EndIf}
      System::Free $4
      System::Call 'bcrypt::BCryptDestroyHash(p r2)'
    ${EndIf}
    System::Call 'bcrypt::BCryptCloseAlgorithmProvider(p r1, i 0)'
  ${EndIf}
!macroend

; Runs the held copy with TMP and TEMP naming the private directory, so
; that the report goes there, in a job that ends it with this installer;
; sets $_CP_Outcome to "ran" when it exited with 0 within the time limit.
!macro _CP_RunTool
  System::Call 'kernel32::CreateJobObjectW(p 0, p 0) p .r0'
  ${If} $0 P<> 0
    StrCpy $_CP_Job $0
    System::Alloc ${_CP_JOB_LIMITS_SIZE}
    Pop $1
    ; LimitFlags: JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE.
    System::Call '*$1(l 0, l 0, i 0x2000)'
    System::Call 'kernel32::SetInformationJobObject(p r0, i 9, p r1, i ${_CP_JOB_LIMITS_SIZE}) i .r2'
    System::Free $1
    ${If} $2 <> 0
      !insertmacro _CP_StartTool
    ${EndIf}
  ${EndIf}
  ${If} $_CP_Process P<> 0
    System::Call 'kernel32::WaitForSingleObject(p $_CP_Process, i ${_CP_TIME_LIMIT_MS}) i .r0'
    ${If} $0 = 0
      System::Call 'kernel32::GetExitCodeProcess(p $_CP_Process, *i .r1) i .r0'
      ${If} $0 <> 0
      ${AndIf} $1 = 0
        StrCpy $_CP_Outcome "ran"
      ${EndIf}
    ${Else}
      System::Call 'kernel32::TerminateJobObject(p $_CP_Job, i 1)'
      System::Call 'kernel32::WaitForSingleObject(p $_CP_Process, i 10000)'
    ${EndIf}
  ${EndIf}
!macroend

; Sets $_CP_Process to the tool's process, started suspended, in the job
; and then resumed, or leaves it 0. TMP and TEMP are this installer's own
; for the moment of the start, and then as they were.
!macro _CP_StartTool
  !insertmacro _CP_SaveVariable TMP $_CP_TmpWas $_CP_TmpValue
  !insertmacro _CP_SaveVariable TEMP $_CP_TempWas $_CP_TempValue
  ${If} $_CP_TmpWas != "too long"
  ${AndIf} $_CP_TempWas != "too long"
    StrCpy $0 $_CP_Dir
    System::Call 'kernel32::SetEnvironmentVariableW(w "TMP", w r0) i .r1'
    System::Call 'kernel32::SetEnvironmentVariableW(w "TEMP", w r0) i .r2'
    IntOp $1 $1 & $2
    System::Alloc ${_CP_STARTUPINFO_SIZE}
    Pop $3
    System::Call '*$3(i ${_CP_STARTUPINFO_SIZE})'
    System::Call '*(p, p, i, i) p .r4'
    StrCpy $0 $_CP_Tool
    StrCpy $5 '"$_CP_Tool"'
    ${If} $1 <> 0
      ; Suspended, a Unicode environment, no window.
      System::Call 'kernel32::CreateProcessW(w r0, w r5, p 0, p 0, i 0, i 0x08000404, p 0, p 0, p r3, p r4) i .r1'
    ${EndIf}
    !insertmacro _CP_RestoreVariable TMP $_CP_TmpWas $_CP_TmpValue
    !insertmacro _CP_RestoreVariable TEMP $_CP_TempWas $_CP_TempValue
    ${If} $1 <> 0
      System::Call '*$4(p .r0, p .r5)'
      StrCpy $_CP_Process $0
      System::Call 'kernel32::AssignProcessToJobObject(p $_CP_Job, p r0) i .r1'
      ${If} $1 <> 0
        System::Call 'kernel32::ResumeThread(p r5) i .r1'
        IntOp $1 $1 + 1
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r5)'
      ${If} $1 = 0
        System::Call 'kernel32::TerminateProcess(p $_CP_Process, i 1)'
        System::Call 'kernel32::WaitForSingleObject(p $_CP_Process, i 10000)'
        System::Call 'kernel32::CloseHandle(p $_CP_Process)'
        StrCpy $_CP_Process 0
      ${EndIf}
    ${EndIf}
    System::Free $3
    System::Free $4
  ${EndIf}
!macroend

; WAS = "unset", "set" with VALUE, or "too long" for a value that a
; variable cannot hold whole, and so could not restore. Uses $0-$2.
!macro _CP_SaveVariable NAME WAS VALUE
  System::Call 'kernel32::GetEnvironmentVariableW(w "${NAME}", w .r0, i ${NSIS_MAX_STRLEN}) i .r1 ?e'
  Pop $2
  StrCpy ${VALUE} $0
  ${If} $1 = 0
  ${AndIf} $2 = 203
    StrCpy ${WAS} "unset"
  ${ElseIf} $1 < ${NSIS_MAX_STRLEN}
    StrCpy ${WAS} "set"
  ${Else}
    StrCpy ${WAS} "too long"
  ${EndIf}
!macroend

; Uses $0.
!macro _CP_RestoreVariable NAME WAS VALUE
  ${If} ${WAS} == "unset"
    System::Call 'kernel32::SetEnvironmentVariableW(w "${NAME}", p 0)'
  ${Else}
    StrCpy $0 ${VALUE}
    System::Call 'kernel32::SetEnvironmentVariableW(w "${NAME}", w r0)'
  ${EndIf}
!macroend

; Sets $_CP_File to the report in the private directory, open to read and
; sharing reading only, and $_CP_Units to its length in units; or leaves
; the handle 0 when there is none, or it is not a plain file with one link
; (a link planted there), or of an odd length. The report itself is never
; followed: a link is opened as what it is.
!macro _CP_OpenReport
  StrCpy $0 "$_CP_Dir\${_CP_REPORT}"
  System::Call 'kernel32::CreateFileW(w r0, i 0x80000000, i 1, p 0, i 3, i 0x00200000, p 0) p .r1'
  ${If} $1 P<> -1
    StrCpy $_CP_File $1
    !insertmacro _CP_IsPlainFile $_CP_File
    IntOp $2 $1 & 1
    ${If} $0 = 0
    ${OrIf} $2 <> 0
      System::Call 'kernel32::CloseHandle(p $_CP_File)'
      StrCpy $_CP_File 0
    ${Else}
      IntOp $_CP_Units $1 >> 1
    ${EndIf}
  ${EndIf}
!macroend

; One pass over the report from its start, unit by unit; sets $_CP_Outcome
; to "none", "found" or "unknown" and $_CP_Count to the lines. Each line is
; a non-empty name of units other than 0000 and 000A that does not start
; with a byte-order mark, then one 000A, and nothing follows the last;
; every line feed ends a line, whatever comes after it. A name longer than
; a variable holds is unknown, never cut. Only the pass that hands over
; calls the callback, so it never hears of a report that turns out
; unsound.
!macro _CP_ReadPass
  FileSeek $_CP_File 0 SET
  StrCpy $_CP_Outcome "none"
  StrCpy $_CP_Count 0
  StrCpy $_CP_Index 0
  StrCpy $_CP_Name ""
  StrCpy $_CP_NameLength 0
  ${DoWhile} $_CP_Index < $_CP_Units
    IntOp $_CP_Index $_CP_Index + 1
    ClearErrors
    FileReadWord $_CP_File $_CP_Unit
    ${If} ${Errors}
    ${OrIf} $_CP_Unit = 0
      StrCpy $_CP_Outcome "unknown"
      ${Break}
    ${ElseIf} $_CP_Unit = 10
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
    ${Else}
      ${If} $_CP_NameLength = 0
      ${AndIf} $_CP_Unit = 0xFEFF
        StrCpy $_CP_Outcome "unknown"
        ${Break}
      ${EndIf}
      IntOp $_CP_NameLength $_CP_NameLength + 1
      ${If} $_CP_NameLength > ${_CP_MAX_NAME}
        StrCpy $_CP_Outcome "unknown"
        ${Break}
      ${EndIf}
      IntFmt $_CP_Unit "%c" $_CP_Unit
      StrCpy $_CP_Name "$_CP_Name$_CP_Unit"
    ${EndIf}
  ${Loop}
  ${If} $_CP_NameLength <> 0
    StrCpy $_CP_Outcome "unknown"
  ${EndIf}
!macroend

; Removes what the check made, whatever happened, with no register: it
; runs after the callback. The copy goes as its handle closes; what is
; left is removed by name, tried again for a while: the copy may still be mapped for a moment after its process
; ended, and a system that does not enforce the directory's descriptor
; lets others put files in it. The job goes last: closing it ends whatever
; of the tool still runs.
!macro _CP_CleanUp
  ${If} $_CP_File P<> 0
    FileClose $_CP_File
  ${EndIf}
  ${If} $_CP_Process P<> 0
    System::Call 'kernel32::CloseHandle(p $_CP_Process)'
  ${EndIf}
  ${If} $_CP_DirHandle P<> 0
    ${If} $_CP_ToolHandle P<> 0
      System::Call 'kernel32::CloseHandle(p $_CP_ToolHandle)'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p $_CP_DirHandle)'
    StrCpy $_CP_Try 0
    ${Do}
      Delete "$_CP_Dir\${_CP_REPORT}"
      Delete "$_CP_Dir\setup-processes.exe"
      RMDir "$_CP_Dir"
      ${IfNot} ${FileExists} "$_CP_Dir\*.*"
        ${Break}
      ${EndIf}
      IntOp $_CP_Try $_CP_Try + 1
      Sleep 1
    ${LoopWhile} $_CP_Try < 2000
  ${EndIf}
  ${If} $_CP_Descriptor P<> 0
    System::Call 'kernel32::LocalFree(p $_CP_Descriptor)'
  ${EndIf}
  ${If} $_CP_Job P<> 0
    System::Call 'kernel32::CloseHandle(p $_CP_Job)'
  ${EndIf}
!macroend

!endif ; COLLIDING_PROCESSES_NSH
