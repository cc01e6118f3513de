; Test installer: the include must build with -WX, called or only included.
;
;   makensis -WX -XTarget\ amd64-unicode -DCALL -DOUTFILE=... warnings.nsi
;
; CALL makes each call from the installer and from the uninstaller;
; without it the installer only includes the file.

Unicode true
OutFile "${OUTFILE}"
Name "CollidingProcesses.nsh warnings"
RequestExecutionLevel user
SilentInstall silent

!include "CollidingProcesses.nsh"

!ifdef CALL
  !macro TakeName UN
    Function ${UN}TakeName
      Exch $0
      !insertmacro ShownProcessNameCall $0 $0
      !insertmacro RecognisedProcessNameCall $0 $0
      Pop $0
    FunctionEnd
  !macroend
  !insertmacro TakeName ""
  !insertmacro TakeName "un."

  Section
    ${FindCollidingProcesses} $0 TakeName
    ${CloseCollidingProcesses} $0 TakeName "End them?"
    ${RestartClosedProcesses}
    WriteUninstaller "$EXEDIR\warnings-uninstall.exe"
  SectionEnd

  Section Uninstall
    ${un.FindCollidingProcesses} $0 un.TakeName
    ${un.CloseCollidingProcesses} $0 un.TakeName ""
    ${un.RestartClosedProcesses}
  SectionEnd
!else
  Section
  SectionEnd
!endif
