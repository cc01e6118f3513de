; Runs setup-processes from an Inno Setup 6 script and hands over the names it found.
;
;   #define SETUP_PROCESSES_X86 "path\to\win32\setup-processes.exe"
;   #define SETUP_PROCESSES_X64 "path\to\win64\setup-processes.exe"
;   #include "CollidingProcesses.iss"
;
;   [Code]
;   var
;     Names: TArrayOfString;
;   ...
;     Outcome := FindCollidingProcesses(Names);
;
; Outcome is 'found', 'none' or 'unknown'. Names holds the image names of the
; processes that have Vellicor.dll loaded, in the report's order, only when
; the outcome is 'found' and only after the whole report was read and found
; sound; otherwise it is empty. 'unknown' means the check could not be made:
; treat it as "some program may hold the module", never as 'none'.
;
; Each call makes a private directory in the temporary-files directory that
; only SYSTEM, Administrators and (when Setup is not elevated) its owner may
; use, copies the tool there and holds the copy so that no one can write,
; rename or delete it, checks the copy's SHA-256 against the one taken when
; the script was compiled, runs it in a job object with TMP and TEMP set to
; that directory, ends it after 120 s, reads its report there, and removes
; everything it made, whatever happened. docs/inno.md has the
; whole contract. Needs Inno Setup 6 (Unicode, 32-bit Setup); every name the
; include declares but FindCollidingProcesses starts with "Cp" or "_CP".

#ifndef SETUP_PROCESSES_X86
  #error Define SETUP_PROCESSES_X86, the 32-bit setup-processes.exe, before including CollidingProcesses.iss
#endif
#ifndef SETUP_PROCESSES_X64
  #error Define SETUP_PROCESSES_X64, the x64 setup-processes.exe, before including CollidingProcesses.iss
#endif
#if !FileExists(SETUP_PROCESSES_X86)
  #error SETUP_PROCESSES_X86 names no existing file
#endif
#if !FileExists(SETUP_PROCESSES_X64)
  #error SETUP_PROCESSES_X64 names no existing file
#endif

; Taken from the very files that go into the setup, so that a copy changed
; on its way to the private directory is seen. (The kit's tests define them
; otherwise to see that a mismatch stops the check.)
#ifndef _CP_X86_SHA256
  #define _CP_X86_SHA256 GetSHA256OfFile(SETUP_PROCESSES_X86)
#endif
#ifndef _CP_X64_SHA256
  #define _CP_X64_SHA256 GetSHA256OfFile(SETUP_PROCESSES_X64)
#endif

[Files]
; ExtractTemporaryFile finds an entry by its destination name, so the two
; builds need names of their own. Not encrypted: the check may run before a
; password was given.
Source: "{#SETUP_PROCESSES_X86}"; DestName: "setup-processes-x86.exe"; Flags: dontcopy noencryption
Source: "{#SETUP_PROCESSES_X64}"; DestName: "setup-processes-x64.exe"; Flags: dontcopy noencryption

[Code]
// Windows records as the 32-bit Setup passes them: every field four bytes,
// so that no alignment rule can shift one.
type
  TCpSecurityAttributes = record
    nLength, lpSecurityDescriptor, bInheritHandle: Cardinal;
  end;
  TCpFileInformation = record
    dwFileAttributes: Cardinal;
    ftCreationLow, ftCreationHigh, ftAccessLow, ftAccessHigh: Cardinal;
    ftWriteLow, ftWriteHigh: Cardinal;
    dwVolumeSerialNumber, nFileSizeHigh, nFileSizeLow: Cardinal;
    nNumberOfLinks, nFileIndexHigh, nFileIndexLow: Cardinal;
  end;
  TCpStartupInfo = record
    cb, lpReserved, lpDesktop, lpTitle, dwX, dwY, dwXSize, dwYSize: Cardinal;
    dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags: Cardinal;
    wShowWindowAndcbReserved2, lpReserved2: Cardinal;
    hStdInput, hStdOutput, hStdError: Cardinal;
  end;
  TCpProcessInformation = record
    hProcess, hThread: Integer;
    dwProcessId, dwThreadId: Cardinal;
  end;
  // JOBOBJECT_EXTENDED_LIMIT_INFORMATION of a 32-bit process, 112 bytes.
  TCpJobLimits = record
    PerProcessUserTimeLow, PerProcessUserTimeHigh: Cardinal;
    PerJobUserTimeLow, PerJobUserTimeHigh: Cardinal;
    LimitFlags, MinimumWorkingSetSize, MaximumWorkingSetSize: Cardinal;
    ActiveProcessLimit, Affinity, PriorityClass, SchedulingClass: Cardinal;
    Padding: Cardinal;
    ReadOperationsLow, ReadOperationsHigh: Cardinal;
    WriteOperationsLow, WriteOperationsHigh: Cardinal;
    OtherOperationsLow, OtherOperationsHigh: Cardinal;
    ReadTransferLow, ReadTransferHigh: Cardinal;
    WriteTransferLow, WriteTransferHigh: Cardinal;
    OtherTransferLow, OtherTransferHigh: Cardinal;
    ProcessMemoryLimit, JobMemoryLimit: Cardinal;
    PeakProcessMemoryUsed, PeakJobMemoryUsed: Cardinal;
  end;
  TCpRandom = record
    A, B, C, D: Cardinal;
  end;
  // One check's handles and paths; CpCleanUp releases whatever is set.
  TCpCheck = record
    Directory, Tool, Report: String;
    DirectoryMade: Boolean;
    DirectoryHandle, ToolHandle, ReportHandle: Integer;
    ToolVolume, ToolIndexHigh, ToolIndexLow: Cardinal;
    Job, Process: Integer;
  end;

const
  CpReportName = 'OrvInstallerCollidingProcesses.txt';
  // Long enough for a loaded machine with many processes; a tool still
  // running then is ended and the outcome is unknown.
  CpTimeLimitMilliseconds = 120000;
  // A report of every process a machine could run is far smaller.
  CpLargestReport = 16777216;
  // Far larger than either build.
  CpLargestTool = 67108864;
  CpInvalidHandle = -1;
  CpGenericRead = $80000000;
  CpFileShareRead = 1;
  CpFileShareWrite = 2;
  CpFileShareDelete = 4;
  CpFileReadAttributes = $80;
  CpCreateNew = 1;
  CpOpenExisting = 3;
  CpGenericWrite = $40000000;
  CpDelete = $00010000;
  CpFileDispositionInfo = 4;
  CpFlagBackupSemantics = $02000000;
  CpFlagOpenReparsePoint = $00200000;
  CpAttributeDirectory = $10;
  CpAttributeReparsePoint = $400;
  CpErrorAlreadyExists = 183;
  CpErrorEnvironmentVariableNotFound = 203;
  CpCreateSuspended = 4;
  CpCreateNoWindow = $08000000;
  CpStartfUseShowWindow = 1;
  CpJobExtendedLimitInformation = 9;
  CpJobLimitKillOnJobClose = $2000;
  CpWaitObject0 = 0;
  CpSddlRevision1 = 1;
  CpUseSystemPreferredRng = 2;

function CpCreateFile(FileName: String; DesiredAccess, ShareMode,
  SecurityAttributes, CreationDisposition, FlagsAndAttributes,
  TemplateFile: Cardinal): Integer;
  external 'CreateFileW@kernel32.dll stdcall';
function CpCloseHandle(Handle: Integer): Integer;
  external 'CloseHandle@kernel32.dll stdcall';
function CpGetFileInformationByHandle(Handle: Integer;
  var Information: TCpFileInformation): Integer;
  external 'GetFileInformationByHandle@kernel32.dll stdcall';
function CpReadFile(Handle: Integer; Buffer: String; Count: Cardinal;
  var Read: Cardinal; Overlapped: Cardinal): Integer;
  external 'ReadFile@kernel32.dll stdcall';
function CpWriteFile(Handle: Integer; Buffer: AnsiString; Count: Cardinal;
  var Written: Cardinal; Overlapped: Cardinal): Integer;
  external 'WriteFile@kernel32.dll stdcall';
function CpReadFileBytes(Handle: Integer; Buffer: AnsiString; Count: Cardinal;
  var Read: Cardinal; Overlapped: Cardinal): Integer;
  external 'ReadFile@kernel32.dll stdcall';
function CpSetFileInformationByHandle(Handle: Integer; InformationClass: Cardinal;
  var Information: Cardinal; Size: Cardinal): Integer;
  external 'SetFileInformationByHandle@kernel32.dll stdcall';
function CpDeleteFile(FileName: String): Integer;
  external 'DeleteFileW@kernel32.dll stdcall';
function CpCreateDirectory(PathName: String;
  var SecurityAttributes: TCpSecurityAttributes): Integer;
  external 'CreateDirectoryW@kernel32.dll stdcall';
function CpRemoveDirectory(PathName: String): Integer;
  external 'RemoveDirectoryW@kernel32.dll stdcall';
function CpConvertSddl(Sddl: String; Revision: Cardinal;
  var SecurityDescriptor: Cardinal; Size: Cardinal): Integer;
  external 'ConvertStringSecurityDescriptorToSecurityDescriptorW@advapi32.dll stdcall';
function CpLocalFree(Memory: Cardinal): Cardinal;
  external 'LocalFree@kernel32.dll stdcall';
function CpGenRandom(Algorithm: Cardinal; var Buffer: TCpRandom;
  Count, Flags: Cardinal): Cardinal;
  external 'BCryptGenRandom@bcrypt.dll stdcall';
function CpGetEnvironmentVariable(Name: String; Buffer: String;
  Size: Cardinal): Cardinal;
  external 'GetEnvironmentVariableW@kernel32.dll stdcall';
function CpSetEnvironmentVariable(Name, Value: String): Integer;
  external 'SetEnvironmentVariableW@kernel32.dll stdcall';
function CpUnsetEnvironmentVariable(Name: String; Value: Cardinal): Integer;
  external 'SetEnvironmentVariableW@kernel32.dll stdcall';
function CpCreateJobObject(JobAttributes, Name: Cardinal): Integer;
  external 'CreateJobObjectW@kernel32.dll stdcall';
function CpSetInformationJobObject(Job: Integer; InformationClass: Cardinal;
  var Limits: TCpJobLimits; Size: Cardinal): Integer;
  external 'SetInformationJobObject@kernel32.dll stdcall';
function CpAssignProcessToJobObject(Job, Process: Integer): Integer;
  external 'AssignProcessToJobObject@kernel32.dll stdcall';
function CpTerminateJobObject(Job: Integer; ExitCode: Cardinal): Integer;
  external 'TerminateJobObject@kernel32.dll stdcall';
function CpTerminateProcess(Process: Integer; ExitCode: Cardinal): Integer;
  external 'TerminateProcess@kernel32.dll stdcall';
function CpCreateProcess(ApplicationName, CommandLine: String;
  ProcessAttributes, ThreadAttributes, InheritHandles, CreationFlags,
  Environment: Cardinal; CurrentDirectory: String;
  var StartupInfo: TCpStartupInfo;
  var ProcessInformation: TCpProcessInformation): Integer;
  external 'CreateProcessW@kernel32.dll stdcall';
function CpResumeThread(Thread: Integer): Cardinal;
  external 'ResumeThread@kernel32.dll stdcall';
function CpWaitForSingleObject(Handle: Integer;
  Milliseconds: Cardinal): Cardinal;
  external 'WaitForSingleObject@kernel32.dll stdcall';
function CpGetExitCodeProcess(Process: Integer;
  var ExitCode: Cardinal): Integer;
  external 'GetExitCodeProcess@kernel32.dll stdcall';

// A plain file or directory as asked, not a link of any kind; a file with
// exactly one name, so that no other path reaches what is written to it.
function CpIsPlain(Handle: Integer; Directory: Boolean;
  var Information: TCpFileInformation): Boolean;
var
  IsDirectory: Boolean;
begin
  Result := False;
  if CpGetFileInformationByHandle(Handle, Information) = 0 then
    exit;
  if (Information.dwFileAttributes and CpAttributeReparsePoint) <> 0 then
    exit;
  IsDirectory := (Information.dwFileAttributes and CpAttributeDirectory) <> 0;
  Result := (IsDirectory = Directory) and
    (Directory or (Information.nNumberOfLinks = 1));
end;

// sp- and 32 hex digits from the system's random generator.
function CpRandomName(var Name: String): Boolean;
var
  Bytes: TCpRandom;
begin
  Result := CpGenRandom(0, Bytes, 16, CpUseSystemPreferredRng) = 0;
  if Result then
    Name := Format('sp-%.8x%.8x%.8x%.8x', [Bytes.A, Bytes.B, Bytes.C, Bytes.D]);
end;

// Claims the report's name before the tool runs with one byte, which no
// report is: a tool that cannot replace it leaves a report read as unknown,
// and no one can put a link there first without the claim failing. Windows
// keeps others out of the directory anyway; a system that does not enforce
// its DACL (Wine) would let a link in before the tool writes through it.
function CpClaimReportName(var Check: TCpCheck): Boolean;
var
  Handle: Integer;
  Written: Cardinal;
begin
  Check.Report := Check.Directory + '\' + CpReportName;
  Handle := CpCreateFile(Check.Report, CpGenericWrite, 0, 0, CpCreateNew, 0,
    0);
  if Handle = CpInvalidHandle then begin
    Result := False;
    exit;
  end;
  Result := (CpWriteFile(Handle, 'x', 1, Written, 0) <> 0) and (Written = 1);
  Result := (CpCloseHandle(Handle) <> 0) and Result;
end;

// The private directory, held without delete sharing so that it cannot be
// renamed away and replaced while the check runs (the user's own processes
// may rename anything in their %TEMP%).
function CpMakeDirectory(var Check: TCpCheck): Boolean;
var
  Sddl, Name: String;
  Descriptor: Cardinal;
  Attributes: TCpSecurityAttributes;
  Information: TCpFileInformation;
  Attempt: Integer;
begin
  Result := False;
  // Elevated, Setup holds Administrators for use; the user's unelevated
  // processes hold it for deny only, so they get nothing. Not elevated, the
  // owner (Setup's own user) needs access too.
  Sddl := 'D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)';
  if not IsAdmin then
    Sddl := Sddl + '(A;OICI;FA;;;OW)';
  if CpConvertSddl(Sddl, CpSddlRevision1, Descriptor, 0) = 0 then
    exit;
  Attributes.nLength := 12;
  Attributes.lpSecurityDescriptor := Descriptor;
  Attributes.bInheritHandle := 0;
  for Attempt := 1 to 5 do begin
    if not CpRandomName(Name) then
      break;
    Check.Directory := AddBackslash(GetTempDir) + Name;
    if CpCreateDirectory(Check.Directory, Attributes) <> 0 then begin
      Check.DirectoryMade := True;
      break;
    end;
    if DLLGetLastError <> CpErrorAlreadyExists then
      break;
  end;
  CpLocalFree(Descriptor);
  if not Check.DirectoryMade then
    exit;
  Check.DirectoryHandle := CpCreateFile(Check.Directory, CpGenericRead,
    CpFileShareRead or CpFileShareWrite, 0, CpOpenExisting,
    CpFlagBackupSemantics or CpFlagOpenReparsePoint, 0);
  if (Check.DirectoryHandle = CpInvalidHandle) or
     not CpIsPlain(Check.DirectoryHandle, True, Information) then
    exit;
  Result := CpClaimReportName(Check);
end;

// The build this Windows runs best: a 32-bit build cannot list the modules
// of 64-bit processes, and an x64 one cannot start on 32-bit Windows.
// Decided by the system, not by the install mode.
function CpPlaceTool(var Check: TCpCheck): Boolean;
var
  Source, Extracted, Expected: String;
  Copied: Boolean;
  Information: TCpFileInformation;
  Bytes: AnsiString;
  BytesRead: Cardinal;
begin
  Result := False;
  if IsX64OS then begin
    Source := 'setup-processes-x64.exe';
    Expected := '{#_CP_X64_SHA256}';
  end else begin
    Source := 'setup-processes-x86.exe';
    Expected := '{#_CP_X86_SHA256}';
  end;
  try
    ExtractTemporaryFile(Source);
  except
    exit;
  end;
  Extracted := ExpandConstant('{tmp}\') + Source;
  Check.Tool := Check.Directory + '\setup-processes.exe';
  Copied := CopyFile(Extracted, Check.Tool, True);
  DeleteFile(Extracted);
  if not Copied then
    exit;
  // From here until this handle closes, which deletes the copy, no one can
  // write, rename or delete it, so what the hash sees is what will run.
  // Starting a program shares deleting, so the delete access here does not
  // keep the tool from starting.
  Check.ToolHandle := CpCreateFile(Check.Tool, CpGenericRead or CpDelete,
    CpFileShareRead, 0, CpOpenExisting, CpFlagOpenReparsePoint, 0);
  if Check.ToolHandle = CpInvalidHandle then
    exit;
  if not CpIsPlain(Check.ToolHandle, False, Information) then
    exit;
  if (Information.nFileSizeHigh <> 0) or
     (Information.nFileSizeLow > CpLargestTool) then
    exit;
  Check.ToolVolume := Information.dwVolumeSerialNumber;
  Check.ToolIndexHigh := Information.nFileIndexHigh;
  Check.ToolIndexLow := Information.nFileIndexLow;
  // Hashed through the held handle itself; opening the name again would
  // need sharing that the handle does not give.
  SetLength(Bytes, Information.nFileSizeLow);
  if Information.nFileSizeLow > 0 then
    if (CpReadFileBytes(Check.ToolHandle, Bytes, Information.nFileSizeLow,
          BytesRead, 0) = 0) or (BytesRead <> Information.nFileSizeLow) then
      exit;
  Result := CompareText(GetSHA256OfString(Bytes), Expected) = 0;
end;

// The variable's value, and whether it was set at all.
function CpSaveVariable(Name: String; var Value: String): Boolean;
var
  Count: Cardinal;
begin
  SetLength(Value, 32767);
  Count := CpGetEnvironmentVariable(Name, Value, 32767);
  // Set but empty gives 0 as well, without this error.
  Result := ((Count > 0) and (Count < 32767)) or
    ((Count = 0) and (DLLGetLastError <> CpErrorEnvironmentVariableNotFound));
  SetLength(Value, Count);
end;

procedure CpRestoreVariable(Name, Value: String; WasSet: Boolean);
begin
  if WasSet then
    CpSetEnvironmentVariable(Name, Value)
  else
    CpUnsetEnvironmentVariable(Name, 0);
end;

// Whether the copy's name still leads to the held file, the one hashed.
// Windows lets no one replace a file held without delete sharing; a system
// that lets a rename replace it anyway (Wine) is caught here before the
// started program may run.
function CpNameLeadsToHeldCopy(var Check: TCpCheck): Boolean;
var
  Handle: Integer;
  Information: TCpFileInformation;
begin
  Result := False;
  Handle := CpCreateFile(Check.Tool, CpFileReadAttributes,
    CpFileShareRead or CpFileShareWrite or CpFileShareDelete, 0,
    CpOpenExisting, CpFlagOpenReparsePoint, 0);
  if Handle = CpInvalidHandle then
    exit;
  if CpGetFileInformationByHandle(Handle, Information) <> 0 then
    Result := (Information.dwVolumeSerialNumber = Check.ToolVolume) and
      (Information.nFileIndexHigh = Check.ToolIndexHigh) and
      (Information.nFileIndexLow = Check.ToolIndexLow);
  CpCloseHandle(Handle);
end;

// Runs the held copy with TMP and TEMP naming the private directory (the
// tool writes its report where GetTempPathW points), in a job that ends it
// with the job's last handle, within the time limit. True only for a run
// that ended by itself with exit code 0.
function CpRunTool(var Check: TCpCheck): Boolean;
var
  Limits: TCpJobLimits;
  StartupInfo: TCpStartupInfo;
  Information: TCpProcessInformation;
  SavedTmp, SavedTemp: String;
  TmpWasSet, TempWasSet: Boolean;
  Started: Integer;
  ExitCode: Cardinal;
begin
  Result := False;
  Check.Job := CpCreateJobObject(0, 0);
  if Check.Job = 0 then
    exit;
  Limits.LimitFlags := CpJobLimitKillOnJobClose;
  if CpSetInformationJobObject(Check.Job, CpJobExtendedLimitInformation,
       Limits, 112) = 0 then
    exit;
  StartupInfo.cb := 68;
  StartupInfo.dwFlags := CpStartfUseShowWindow;
  StartupInfo.wShowWindowAndcbReserved2 := SW_HIDE;
  // Setup's own environment for the moment of the start only: the child
  // takes a copy of it, and nothing else in Setup runs meanwhile.
  TmpWasSet := CpSaveVariable('TMP', SavedTmp);
  TempWasSet := CpSaveVariable('TEMP', SavedTemp);
  CpSetEnvironmentVariable('TMP', Check.Directory);
  CpSetEnvironmentVariable('TEMP', Check.Directory);
  Started := CpCreateProcess(Check.Tool, '"' + Check.Tool + '"', 0, 0, 0,
    CpCreateSuspended or CpCreateNoWindow, 0, Check.Directory, StartupInfo,
    Information);
  CpRestoreVariable('TMP', SavedTmp, TmpWasSet);
  CpRestoreVariable('TEMP', SavedTemp, TempWasSet);
  if Started = 0 then
    exit;
  Check.Process := Information.hProcess;
  if (CpAssignProcessToJobObject(Check.Job, Check.Process) = 0) or
     not CpNameLeadsToHeldCopy(Check) then begin
    CpTerminateProcess(Check.Process, 1);
    CpCloseHandle(Information.hThread);
    CpWaitForSingleObject(Check.Process, 5000);
    exit;
  end;
  if CpResumeThread(Information.hThread) = $FFFFFFFF then begin
    CpCloseHandle(Information.hThread);
    exit;
  end;
  CpCloseHandle(Information.hThread);
  if CpWaitForSingleObject(Check.Process, CpTimeLimitMilliseconds) <>
       CpWaitObject0 then
    exit;
  Result := (CpGetExitCodeProcess(Check.Process, ExitCode) <> 0) and
    (ExitCode = 0);
end;

// Reads the report by its grammar: each line a non-empty name of UTF-16
// units other than 0000 and 000A that does not start with FEFF, followed by
// one 000A; nothing else. The bytes go straight into a String, two to a
// unit, so that every name keeps its units whatever the code page.
function CpReadReport(var Check: TCpCheck; var Names: TArrayOfString): String;
var
  Information: TCpFileInformation;
  Text: String;
  Size, BytesRead, Units, Position, Start, Count, Index: Cardinal;
  Value: Integer;
begin
  Result := 'unknown';
  Check.ReportHandle := CpCreateFile(Check.Report, CpGenericRead,
    CpFileShareRead, 0, CpOpenExisting, CpFlagOpenReparsePoint, 0);
  if Check.ReportHandle = CpInvalidHandle then
    exit;
  if not CpIsPlain(Check.ReportHandle, False, Information) then
    exit;
  if (Information.nFileSizeHigh <> 0) or
     (Information.nFileSizeLow > CpLargestReport) or
     (Information.nFileSizeLow mod 2 <> 0) then
    exit;
  Size := Information.nFileSizeLow;
  Units := Size div 2;
  SetLength(Text, Units);
  // Held sharing reading only, the file cannot change now: one read of its
  // whole size, or nothing is believed.
  if Size > 0 then begin
    if CpReadFile(Check.ReportHandle, Text, Size, BytesRead, 0) = 0 then
      exit;
    if BytesRead <> Size then
      exit;
  end;
  Count := 0;
  Start := 1;
  for Position := 1 to Units do begin
    Value := Ord(Text[Position]);
    if Value = 0 then
      exit;
    if Value = 10 then begin
      if Position = Start then
        exit;
      Count := Count + 1;
      Start := Position + 1;
    end else if (Position = Start) and (Value = $FEFF) then
      exit;
  end;
  if Start <> Units + 1 then
    exit;
  // Sound: only now are the names taken out.
  SetArrayLength(Names, Count);
  Index := 0;
  Start := 1;
  for Position := 1 to Units do
    if Ord(Text[Position]) = 10 then begin
      Names[Index] := Copy(Text, Start, Position - Start);
      Index := Index + 1;
      Start := Position + 1;
    end;
  if Count = 0 then
    Result := 'none'
  else
    Result := 'found';
end;

// Removes what the check made, whatever happened: the report, the copy
// (retried briefly while its image may still be mapped), the directory;
// the job last, which ends anything of the tool's still running.
procedure CpCleanUp(var Check: TCpCheck);
var
  Attempt: Integer;
  Removed: Boolean;
  Disposition: Cardinal;
begin
  if Check.ReportHandle <> CpInvalidHandle then
    CpCloseHandle(Check.ReportHandle);
  if Check.Process <> 0 then begin
    if CpWaitForSingleObject(Check.Process, 0) <> CpWaitObject0 then begin
      CpTerminateJobObject(Check.Job, 1);
      CpWaitForSingleObject(Check.Process, 10000);
    end;
    CpCloseHandle(Check.Process);
  end;
  // The copy goes through its own handle, so that it is never open to
  // others between the run and its removal; while its image is still
  // mapped, Windows refuses for a moment.
  if Check.ToolHandle <> CpInvalidHandle then begin
    Disposition := 1;
    for Attempt := 1 to 50 do begin
      if CpSetFileInformationByHandle(Check.ToolHandle, CpFileDispositionInfo,
           Disposition, 1) <> 0 then
        break;
      Sleep(100);
    end;
    CpCloseHandle(Check.ToolHandle);
  end;
  if Check.DirectoryHandle <> CpInvalidHandle then
    CpCloseHandle(Check.DirectoryHandle);
  // Every attempt removes both files again: Windows lets no one else put
  // one there, but a system that does not enforce the directory's DACL
  // might, until the directory is gone.
  if Check.DirectoryMade then begin
    Removed := False;
    for Attempt := 1 to 50 do begin
      CpDeleteFile(Check.Directory + '\' + CpReportName);
      if Check.Tool <> '' then
        CpDeleteFile(Check.Tool);
      // Gone, not only said to be: a system that removes a directory when
      // its last handle closes may find it not empty by then.
      Removed := (CpRemoveDirectory(Check.Directory) <> 0) and
        not DirExists(Check.Directory);
      if Removed then
        break;
      Sleep(100);
    end;
    if not Removed then
      Log('setup-processes: could not remove ' + Check.Directory +
        ', error ' + IntToStr(DLLGetLastError));
  end;
  if Check.Job <> 0 then
    CpCloseHandle(Check.Job);
end;

// The one call: 'found' with the names, 'none', or 'unknown' with none.
function FindCollidingProcesses(var Names: TArrayOfString): String;
var
  Check: TCpCheck;
  Found: TArrayOfString;
  Step: String;
begin
  SetArrayLength(Names, 0);
  Result := 'unknown';
  Check.DirectoryMade := False;
  Check.DirectoryHandle := CpInvalidHandle;
  Check.ToolHandle := CpInvalidHandle;
  Check.ReportHandle := CpInvalidHandle;
  Check.Job := 0;
  Check.Process := 0;
  Check.Tool := '';
  // Setup's log (/LOG) tells which step gave unknown.
  try
    if not CpMakeDirectory(Check) then
      Step := 'no private directory in ' + GetTempDir
    else if not CpPlaceTool(Check) then
      Step := 'no tool copy as compiled'
    else if not CpRunTool(Check) then
      Step := 'the tool did not end by itself with 0'
    else begin
      Result := CpReadReport(Check, Found);
      Step := 'the report';
    end;
  finally
    CpCleanUp(Check);
  end;
  Log('setup-processes: ' + Result + ' (' + Step + ')');
  if Result = 'found' then
    Names := Found;
end;
