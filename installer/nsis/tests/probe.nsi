; Test installer: runs the include once and reports what it handed over and what it disturbed.
;
;   probe.exe /S /RESULT=C:\path\result.txt [/LIMIT | /ELEVATION | /SHOWN | /CLOSE |
;             /PLUGINSDIR]
;   probe.exe /S /RESULT=C:\path\result.txt /MKDIR=C:\path /SDDL=D:...
;   probe-uninstall.exe /S /RESULT=C:\path\result.txt _?=C:\path
;
; The installer also writes probe-uninstall.exe beside itself, which makes
; the same call and checks from an uninstaller.
; The result, UTF-16LE lines ended by a line feed: each name as the callback
; got it (with /SHOWN: as ShownProcessName shows it), then the outcome, then
; one "disturbed: ..." line for each thing the call left otherwise than the
; include promises. With /CLOSE the call is a Find and then a Close of what
; it found: the names of both, then the Close's outcome, with the same
; promises held of the pair. With /PLUGINSDIR a last "plug-ins: ..." line
; names $PLUGINSDIR. Exit code: 0 for a known
; outcome, 1 for "unknown", 3 when something was disturbed, 2 when the result
; could not be written.

Unicode true
OutFile "${OUTFILE}"
Name "CollidingProcesses.nsh probe"
RequestExecutionLevel user
SilentInstall silent

!include FileFunc.nsh
!include LogicLib.nsh
!include "CollidingProcesses.nsh"

Var Result
Var Outcome
Var Names
Var Disturbed
Var Flag
Var Expected
Var ShowNames
Var ShowPlugins
Var CloseToo

!macro Disturbed WHAT
  FileWriteUTF16LE $Result "disturbed: ${WHAT}$\n"
  StrCpy $Disturbed 1
!macroend

; The callback leaves every register but $0 changed, as a careless one might:
; the include must keep nothing of its own in them.
!macro TakeName UN
Function ${UN}TakeName
  Exch $0
  ${If} $ShowNames = 1
    !insertmacro ShownProcessNameCall $0 $0
    ${If} ${Errors}
      !insertmacro Disturbed "the name could not be shown"
    ${EndIf}
  ${EndIf}
  FileWriteUTF16LE $Result $0
  FileWriteUTF16LE $Result "$\n"
  IntOp $Names $Names + 1
  Pop $0
  StrCpy $1 junk
  StrCpy $2 junk
  StrCpy $3 junk
  StrCpy $4 junk
  StrCpy $5 junk
  StrCpy $6 junk
  StrCpy $7 junk
  StrCpy $8 junk
  StrCpy $9 junk
  StrCpy $R0 junk
  StrCpy $R1 junk
  StrCpy $R2 junk
  StrCpy $R3 junk
  StrCpy $R4 junk
  StrCpy $R5 junk
  StrCpy $R6 junk
  StrCpy $R7 junk
  StrCpy $R8 junk
  StrCpy $R9 junk
FunctionEnd
!macroend
!insertmacro TakeName ""
!insertmacro TakeName "un."

; A register holds its value from before the call, or the callback's junk.
!macro ExpectRegister REGISTER BEFORE
  StrCpy $Expected "${BEFORE}"
  ${If} $Names <> 0
    StrCpy $Expected junk
  ${EndIf}
  ${If} ${REGISTER} S!= $Expected
    !insertmacro Disturbed "register ${BEFORE} holds ${REGISTER}"
  ${EndIf}
!macroend

!macro ExpectNoPrivateDirectory DIR
  FindFirst $1 $2 "${DIR}\sp-*"
  ${If} $2 != ""
    !insertmacro Disturbed "private directory left: ${DIR}\$2"
  ${EndIf}
  FindClose $1
!macroend

!macro Probe UN
  ${GetParameters} $0
  StrCpy $ShowNames 0
  ClearErrors
  ${GetOptions} $0 "/SHOWN" $1
  ${IfNot} ${Errors}
    StrCpy $ShowNames 1
  ${EndIf}
  StrCpy $ShowPlugins 0
  ClearErrors
  ${GetOptions} $0 "/PLUGINSDIR" $1
  ${IfNot} ${Errors}
    StrCpy $ShowPlugins 1
  ${EndIf}
  ${GetOptions} $0 "/RESULT=" $0
  ClearErrors
  FileOpen $Result $0 w
  ${If} ${Errors}
    SetErrorLevel 2
    Return
  ${EndIf}
  StrCpy $Names 0
  StrCpy $Disturbed 0
  SetOutPath $EXEDIR
  StrCpy $0 r0
  StrCpy $1 r1
  StrCpy $2 r2
  StrCpy $3 r3
  StrCpy $4 r4
  StrCpy $5 r5
  StrCpy $6 r6
  StrCpy $7 r7
  StrCpy $8 r8
  StrCpy $9 r9
  StrCpy $R0 R0
  StrCpy $R1 R1
  StrCpy $R2 R2
  StrCpy $R3 R3
  StrCpy $R4 R4
  StrCpy $R5 R5
  StrCpy $R6 R6
  StrCpy $R7 R7
  StrCpy $R8 R8
  StrCpy $R9 R9
  Push bottom
  ${FindCollidingProcesses} $Outcome ${UN}TakeName
  ${If} $CloseToo = 1
    ${CloseCollidingProcesses} $Outcome ${UN}TakeName ""
  ${EndIf}
  ; The error flag first: anything after could change it.
  ${If} ${Errors}
    StrCpy $Flag "set"
  ${Else}
    StrCpy $Flag "clear"
  ${EndIf}
  FileWriteUTF16LE $Result "$Outcome$\n"
  ${If} $Outcome == "unknown"
    ${If} $Flag != "set"
      !insertmacro Disturbed "error flag clear after unknown"
    ${EndIf}
  ${ElseIf} $Flag != "clear"
    !insertmacro Disturbed "error flag set after $Outcome"
  ${EndIf}
  ${If} $Outcome == "found"
  ${AndIf} $Names = 0
    !insertmacro Disturbed "found without a name"
  ${ElseIf} $Outcome != "found"
  ${AndIf} $Names <> 0
    !insertmacro Disturbed "$Names names with $Outcome"
  ${EndIf}
  ${If} $0 S!= "r0"
    !insertmacro Disturbed "register r0 holds $0"
  ${EndIf}
  !insertmacro ExpectRegister $1 r1
  !insertmacro ExpectRegister $2 r2
  !insertmacro ExpectRegister $3 r3
  !insertmacro ExpectRegister $4 r4
  !insertmacro ExpectRegister $5 r5
  !insertmacro ExpectRegister $6 r6
  !insertmacro ExpectRegister $7 r7
  !insertmacro ExpectRegister $8 r8
  !insertmacro ExpectRegister $9 r9
  !insertmacro ExpectRegister $R0 R0
  !insertmacro ExpectRegister $R1 R1
  !insertmacro ExpectRegister $R2 R2
  !insertmacro ExpectRegister $R3 R3
  !insertmacro ExpectRegister $R4 R4
  !insertmacro ExpectRegister $R5 R5
  !insertmacro ExpectRegister $R6 R6
  !insertmacro ExpectRegister $R7 R7
  !insertmacro ExpectRegister $R8 R8
  !insertmacro ExpectRegister $R9 R9
  Pop $0
  ${If} $0 S!= "bottom"
    !insertmacro Disturbed "stack top is $0"
  ${EndIf}
  ClearErrors
  Pop $0
  ${IfNot} ${Errors}
    !insertmacro Disturbed "stack held $0 below"
  ${EndIf}
  ${If} $OUTDIR S!= $EXEDIR
    !insertmacro Disturbed "output directory $OUTDIR"
  ${EndIf}
  ${If} ${FileExists} "$TEMP\OrvInstallerCollidingProcesses.txt"
    !insertmacro Disturbed "report left in $TEMP"
  ${EndIf}
  ${If} ${FileExists} "$PLUGINSDIR\setup-processes.exe"
    !insertmacro Disturbed "tool left in $PLUGINSDIR"
  ${EndIf}
  ; Unelevated, the check works in $TEMP; elevated, in the system's Temp.
  !insertmacro ExpectNoPrivateDirectory "$TEMP"
  !insertmacro ExpectNoPrivateDirectory "$WINDIR\Temp"
  ${If} $ShowPlugins = 1
    FileWriteUTF16LE $Result "plug-ins: $PLUGINSDIR$\n"
  ${EndIf}
  FileClose $Result
  ${If} $Disturbed = 1
    SetErrorLevel 3
  ${ElseIf} $Outcome == "unknown"
    SetErrorLevel 1
  ${Else}
    SetErrorLevel 0
  ${EndIf}
!macroend

Section
  ; "/LIMIT" asks only for the string limit this probe was built with, which
  ; the cases need to craft names at and past it; "/ELEVATION" only whether
  ; its token is elevated, which decides the private directory's
  ; descriptor.
  ${GetParameters} $0
  ${GetOptions} $0 "/RESULT=" $2
  ClearErrors
  ${GetOptions} $0 "/LIMIT" $1
  ${IfNot} ${Errors}
    FileOpen $Result $2 w
    FileWriteUTF16LE $Result "${NSIS_MAX_STRLEN}$\n"
    FileClose $Result
    Return
  ${EndIf}
  ; "/MKDIR=" only makes a directory with the descriptor "/SDDL=", which
  ; the cases compare the private directory's with as the system shows
  ; them.
  ClearErrors
  ${GetOptions} $0 "/MKDIR=" $1
  ${IfNot} ${Errors}
    ${GetOptions} $0 "/SDDL=" $3
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r3, i 1, *p .r4, p 0) i .r5'
    ${If} $5 <> 0
      !if ${NSIS_PTR_SIZE} > 4
        System::Call '*(i 24, i 0, p r4, i 0, i 0) p .r6'
      !else
        System::Call '*(i 12, p r4, i 0) p .r6'
      !endif
      System::Call 'kernel32::CreateDirectoryW(w r1, p r6) i .r5'
      System::Free $6
      System::Call 'kernel32::LocalFree(p r4)'
    ${EndIf}
    FileOpen $Result $2 w
    FileWriteUTF16LE $Result "$5$\n"
    FileClose $Result
    Return
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/ELEVATION" $1
  ${IfNot} ${Errors}
    System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r3) i .r1'
    System::Call 'advapi32::GetTokenInformation(p r3, i 20, *i .r4, i 4, *i .r5) i .r1'
    System::Call 'kernel32::CloseHandle(p r3)'
    FileOpen $Result $2 w
    ${If} $1 = 0
      FileWriteUTF16LE $Result "unknown$\n"
    ${ElseIf} $4 = 0
      FileWriteUTF16LE $Result "not elevated$\n"
    ${Else}
      FileWriteUTF16LE $Result "elevated$\n"
    ${EndIf}
    FileClose $Result
    Return
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/CLOSE" $1
  StrCpy $CloseToo 0
  ${IfNot} ${Errors}
    StrCpy $CloseToo 1
  ${EndIf}
  !insertmacro Probe ""
  WriteUninstaller "$EXEDIR\probe-uninstall.exe"
SectionEnd

Section Uninstall
  !insertmacro Probe "un."
SectionEnd
