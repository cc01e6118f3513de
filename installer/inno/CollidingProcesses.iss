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
;
; Outcome is 'found', 'none' or 'unknown'. Names holds the image names of the
; processes that have Vellicor.dll loaded, in the report's order, only when
; the outcome is 'found'; otherwise it is empty. 'unknown' means the check
; could not be made: treat it as "some program may hold the module", never
; as 'none'.
;
; The check is the kit's DLL, which carries both builds of the tool: Setup
; extracts it into its own temporary directory ({tmp}) at the first call, as
; it extracts Setup itself, and the DLL runs the tool from a private
; directory of its own. docs/inno.md has the whole contract. Needs Inno
; Setup 6 (Unicode, 32-bit Setup); every name the include declares but
; FindCollidingProcesses starts with "Cp".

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

[Code]
const
  // The DLL's outcomes.
  CpNone = 0;
  CpFound = 1;
  // Far more than the names of every process a machine runs: a list that
  // does not fit reads as unknown, never as a shorter list.
  CpNamesCapacity = 1048576;
  CpLogCapacity = 65536;

// Loaded at the first call only, so that a DLL that cannot load gives
// unknown there rather than stopping Setup at its start.
function CpFind(Names: String; NamesCapacity: Cardinal;
  var NamesLength: Cardinal; LogLines: String; LogCapacity: Cardinal;
  var LogLength: Cardinal): Integer;
  external 'FindCollidingProcessesW@files:setup-processes-inno.dll stdcall delayload';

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

// The one call: 'found' with the names, 'none', or 'unknown' with none.
function FindCollidingProcesses(var Names: TArrayOfString): String;
var
  Buffer, LogText: String;
  NamesLength, LogLength: Cardinal;
  Outcome, I: Integer;
  Lines: TArrayOfString;
begin
  SetArrayLength(Names, 0);
  Result := 'unknown';
  SetLength(Buffer, CpNamesCapacity);
  SetLength(LogText, CpLogCapacity);
  NamesLength := 0;
  LogLength := 0;
  try
    Outcome := CpFind(Buffer, CpNamesCapacity, NamesLength, LogText,
      CpLogCapacity, LogLength);
  except
    Outcome := -1;
    Log('setup-processes: the kit''s DLL could not be called: ' +
      GetExceptionMessage);
  end;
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
