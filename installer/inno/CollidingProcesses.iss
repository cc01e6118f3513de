; Runs setup-processes from an Inno Setup 6 script and hands over the names it found.
;
;   #define SETUP_PROCESSES_DLL "path\to\setup-processes-inno.dll"
;   #include "CollidingProcesses.iss"
;
;   [Code]
;   var
;     Names: TArrayOfString;
;   ...
;     Outcome := FindCollidingProcesses(Names);
;     ...
;     Outcome := CloseCollidingProcesses(Names, '');
;     ...                        // the install
;     RestartClosedProcesses;
;
; Outcome is 'found', 'none' or 'unknown'. Names holds the image names of the
; processes that have Vellicor.dll loaded, in the report's order, only when
; the outcome is 'found'; otherwise it is empty. 'unknown' means the check
; could not be made: treat it as "some program may hold the module", never
; as 'none'.
;
; Names holds each name unit for unit, as the process chose it: a name may
; hold a right-to-left override or other invisible characters that make it
; read as another. Whatever shows a name to a person shows
; ShownProcessName's form of it, in which those characters are spelt out
; as <U+202E> and the like ('' where the DLL could not be called);
; RecognisedProcessName adds the titles of the windows of the processes
; found under that name, as a person knows them.
;
; CloseCollidingProcesses closes exactly the processes the last
; FindCollidingProcesses found (their IDs and creation times, not their
; names), then checks again: Outcome and Names as above, for what is left.
; It closes through Windows Restart Manager where that works, else by
; WM_CLOSE to their visible windows and a bounded wait; console and
; windowless programs, and Explorer, are left alone there. Its second
; argument is empty, or a question (a [CustomMessages] entry of yours) that
; Setup asks, unless it runs silently, before it ends by force what would not
; close, with the names after it. RestartClosedProcesses, after the install
; (e.g. in CurStepChanged at ssPostInstall), starts again what Restart Manager
; closed.
;
; The check is the kit's DLL, which carries both builds of the tool. Setup
; extracts it into its own temporary directory ({tmp}) when it starts, as
; it extracts Setup itself, and the DLL runs the tool from a private
; directory of its own. The uninstaller has no {tmp} copy: the include also
; installs the DLL into {app}, and the uninstaller's calls load it from
; there (define SETUP_PROCESSES_SETUP_ONLY to leave that out) and keeps it
; loaded, so that a close acts on what its check found, until the script
; calls UninstallDone. docs/inno.md
; has the whole contract. Needs Inno Setup 6 (Unicode, 32-bit Setup); every
; name the include declares but FindCollidingProcesses, ShownProcessName,
; RecognisedProcessName, CloseCollidingProcesses, RestartClosedProcesses and
; UninstallDone starts with "Cp".

#ifndef SETUP_PROCESSES_DLL
  #error Define SETUP_PROCESSES_DLL, the kit's setup-processes-inno.dll, before including CollidingProcesses.iss
#endif
; A relative path is taken from the folder of the script being compiled, as
; [Files] takes it; the message names the path tried.
#define CpDllPath (Copy(SETUP_PROCESSES_DLL, 2, 1) == ":" || Copy(SETUP_PROCESSES_DLL, 1, 1) == "\" ? SETUP_PROCESSES_DLL : AddBackslash(SourcePath) + SETUP_PROCESSES_DLL)
#if !FileExists(CpDllPath)
  #pragma error "SETUP_PROCESSES_DLL names no existing file: " + CpDllPath
#endif

[Files]
; "files:" below finds the DLL by this name, whatever the author's file is
; called. Not encrypted: the check may run before a password was given.
Source: "{#SETUP_PROCESSES_DLL}"; DestName: "setup-processes-inno.dll"; Flags: dontcopy noencryption
#ifndef SETUP_PROCESSES_SETUP_ONLY
; The uninstaller's copy. A per-machine {app} is one only administrators
; may change, as the uninstaller beside it; uninstalled with the rest.
Source: "{#SETUP_PROCESSES_DLL}"; DestDir: "{app}"; DestName: "setup-processes-inno.dll"; Flags: ignoreversion
#endif

[Code]
const
  // The DLL's outcomes.
  CpNone = 0;
  CpFound = 1;
  // Far more than the names of every process a machine runs: a list that
  // does not fit reads as unknown, never as a shorter list.
  CpNamesCapacity = 1048576;
  CpLogCapacity = 65536;
  CpUninstallDll = '{app}\setup-processes-inno.dll';

// Delay-loaded, so that a DLL that cannot load gives unknown at the call
// rather than a script that refuses to run.
function CpFind(Names: String; NamesCapacity: Cardinal;
  var NamesLength: Cardinal; LogLines: String; LogCapacity: Cardinal;
  var LogLength: Cardinal): Integer;
  external 'FindCollidingProcessesW@files:setup-processes-inno.dll stdcall delayload setuponly';
function CpFindAtUninstall(Names: String; NamesCapacity: Cardinal;
  var NamesLength: Cardinal; LogLines: String; LogCapacity: Cardinal;
  var LogLength: Cardinal): Integer;
  external 'FindCollidingProcessesW@{app}\setup-processes-inno.dll stdcall delayload uninstallonly';
function CpClose(Question: String; MayAsk: Integer; Names: String;
  NamesCapacity: Cardinal; var NamesLength: Cardinal; LogLines: String;
  LogCapacity: Cardinal; var LogLength: Cardinal): Integer;
  external 'CloseCollidingProcessesW@files:setup-processes-inno.dll stdcall delayload setuponly';
function CpCloseAtUninstall(Question: String; MayAsk: Integer; Names: String;
  NamesCapacity: Cardinal; var NamesLength: Cardinal; LogLines: String;
  LogCapacity: Cardinal; var LogLength: Cardinal): Integer;
  external 'CloseCollidingProcessesW@{app}\setup-processes-inno.dll stdcall delayload uninstallonly';
function CpRestart(): Integer;
  external 'RestartClosedProcessesW@files:setup-processes-inno.dll stdcall delayload setuponly';
function CpRecognise(Name: String; NameLength: Cardinal; Shown: String;
  Capacity: Cardinal; var ShownLength: Cardinal): Integer;
  external 'RecognisedProcessNameW@files:setup-processes-inno.dll stdcall delayload setuponly';
function CpRecogniseAtUninstall(Name: String; NameLength: Cardinal;
  Shown: String; Capacity: Cardinal; var ShownLength: Cardinal): Integer;
  external 'RecognisedProcessNameW@{app}\setup-processes-inno.dll stdcall delayload uninstallonly';
function CpShow(Name: String; NameLength: Cardinal; Shown: String;
  Capacity: Cardinal; var ShownLength: Cardinal): Integer;
  external 'ShowProcessNameW@files:setup-processes-inno.dll stdcall delayload setuponly';
function CpShowAtUninstall(Name: String; NameLength: Cardinal;
  Shown: String; Capacity: Cardinal; var ShownLength: Cardinal): Integer;
  external 'ShowProcessNameW@{app}\setup-processes-inno.dll stdcall delayload uninstallonly';

// The first UNITS units of TEXT, each part ended by a line feed.
procedure CpSplit(Text: String; Units: Cardinal; var Parts: TArrayOfString);
var
  Position, Start, Count: Cardinal;
begin
  Count := 0;
  for Position := 1 to Units do
    if Text[Position] = #10 then
      Count := Count + 1;
  SetArrayLength(Parts, Count);
  Count := 0;
  Start := 1;
  for Position := 1 to Units do
    if Text[Position] = #10 then begin
      Parts[Count] := Copy(Text, Start, Position - Start);
      Count := Count + 1;
      Start := Position + 1;
    end;
end;

// The uninstaller must be able to remove the DLL it loaded from {app}.
procedure CpRelease;
begin
  if IsUninstaller then
    UnloadDLL(ExpandConstant(CpUninstallDll));
end;

// The DLL's answer as the script reads it: the outcome, with the names when
// it is 'found'; its log lines into Setup's log.
function CpAnswer(Outcome: Integer; Buffer: String; NamesLength: Cardinal;
  LogText: String; LogLength: Cardinal; var Names: TArrayOfString): String;
var
  I: Integer;
  Lines: TArrayOfString;
begin
  SetArrayLength(Names, 0);
  Result := 'unknown';
  // Setup's log (/LOG) tells why an outcome is unknown.
  if LogLength <= CpLogCapacity then begin
    CpSplit(LogText, LogLength, Lines);
    for I := 0 to GetArrayLength(Lines) - 1 do
      Log('setup-processes: ' + Lines[I]);
  end;
  if Outcome = CpNone then
    Result := 'none'
  else if (Outcome = CpFound) and (NamesLength > 0) and
          (NamesLength <= CpNamesCapacity) and
          (Buffer[NamesLength] = #10) then begin
    CpSplit(Buffer, NamesLength, Names);
    Result := 'found';
  end;
  Log('setup-processes: ' + Result);
end;

// The one check: 'found' with the names, 'none', or 'unknown' with none.
function FindCollidingProcesses(var Names: TArrayOfString): String;
var
  Buffer, LogText: String;
  NamesLength, LogLength: Cardinal;
  Outcome: Integer;
begin
  SetLength(Buffer, CpNamesCapacity);
  SetLength(LogText, CpLogCapacity);
  NamesLength := 0;
  LogLength := 0;
  try
    if IsUninstaller then
      Outcome := CpFindAtUninstall(Buffer, CpNamesCapacity, NamesLength,
        LogText, CpLogCapacity, LogLength)
    else
      Outcome := CpFind(Buffer, CpNamesCapacity, NamesLength, LogText,
        CpLogCapacity, LogLength);
  except
    Outcome := -1;
    Log('setup-processes: the kit''s DLL could not be called: ' +
      GetExceptionMessage);
  end;
  Result := CpAnswer(Outcome, Buffer, NamesLength, LogText, LogLength, Names);
end;

// Closes what the last check found, then checks again: as
// FindCollidingProcesses, for what is left. Question: empty, or what to ask
// before ending by force what would not close (never asked when silent).
function CloseCollidingProcesses(var Names: TArrayOfString;
  Question: String): String;
var
  Buffer, LogText: String;
  NamesLength, LogLength: Cardinal;
  Outcome, MayAsk: Integer;
begin
  SetLength(Buffer, CpNamesCapacity);
  SetLength(LogText, CpLogCapacity);
  NamesLength := 0;
  LogLength := 0;
  MayAsk := 1;
  if IsUninstaller then begin
    if UninstallSilent then
      MayAsk := 0;
  end else if WizardSilent then
    MayAsk := 0;
  try
    if IsUninstaller then
      Outcome := CpCloseAtUninstall(Question, MayAsk, Buffer,
        CpNamesCapacity, NamesLength, LogText, CpLogCapacity, LogLength)
    else
      Outcome := CpClose(Question, MayAsk, Buffer, CpNamesCapacity,
        NamesLength, LogText, CpLogCapacity, LogLength);
  except
    Outcome := -1;
    Log('setup-processes: the kit''s DLL could not be called: ' +
      GetExceptionMessage);
  end;
  Result := CpAnswer(Outcome, Buffer, NamesLength, LogText, LogLength, Names);
end;

// After the install: starts again what Restart Manager closed. (An uninstall
// removes what it closed: nothing comes back.)
procedure RestartClosedProcesses;
begin
  try
    if CpRestart() = 0 then
      Log('setup-processes: what was closed could not all be restarted');
  except
    Log('setup-processes: the kit''s DLL could not be called: ' +
      GetExceptionMessage);
  end;
end;

// The uninstaller's last call to the DLL is done: it lets the DLL go, so
// that the uninstall can remove it.
procedure UninstallDone;
begin
  CpRelease;
end;

// NAME as a page or message should show it, with whatever would disguise it
// spelt out; '' where the DLL could not be called.
function ShownProcessName(Name: String): String;
var
  Buffer: String;
  Capacity, ShownLength: Cardinal;
  Handed: Integer;
begin
  Result := '';
  // No unit is spelt out in more than eight.
  Capacity := 8 * Length(Name) + 1;
  SetLength(Buffer, Capacity);
  ShownLength := 0;
  try
    if IsUninstaller then
      Handed := CpShowAtUninstall(Name, Length(Name), Buffer, Capacity,
        ShownLength)
    else
      Handed := CpShow(Name, Length(Name), Buffer, Capacity, ShownLength);
    if (Handed = 1) and (ShownLength <= Capacity) then
      Result := Copy(Buffer, 1, ShownLength);
  except
    Log('setup-processes: the kit''s DLL could not be called: ' +
      GetExceptionMessage);
  end;
end;

// NAME as ShownProcessName shows it, followed by the titles of the windows
// of the processes the last check (or close) found under it, in brackets:
// what a person knows "dllhost.exe" by. ShownProcessName's form where the
// DLL could not be called.
function RecognisedProcessName(Name: String): String;
var
  Buffer: String;
  Capacity, ShownLength: Cardinal;
  Handed: Integer;
begin
  Result := '';
  // The shown name and many window titles of a bounded length.
  Capacity := 8 * Length(Name) + 65536;
  SetLength(Buffer, Capacity);
  ShownLength := 0;
  Handed := 0;
  try
    if IsUninstaller then
      Handed := CpRecogniseAtUninstall(Name, Length(Name), Buffer, Capacity,
        ShownLength)
    else
      Handed := CpRecognise(Name, Length(Name), Buffer, Capacity,
        ShownLength);
  except
    Log('setup-processes: the kit''s DLL could not be called: ' +
      GetExceptionMessage);
  end;
  if (Handed = 1) and (ShownLength <= Capacity) then
    Result := Copy(Buffer, 1, ShownLength)
  else
    Result := ShownProcessName(Name);
end;
