; A small setup that will not go on while a program holds Vellicor.dll.
;
;   iscc /DSETUP_PROCESSES_DLL=setup-processes-inno.dll example.iss
;
; (the kit's DLL, here beside this script; /O and /F name the output
; directory and file, Output\example.exe beside this script by default.)
;
; Interactive, the Preparing to Install page lists the programs to close, or
; says that the check could not be made, and Setup goes no further: run it
; again once they are closed. "example.exe /VERYSILENT /SUPPRESSMSGBOXES
; /RESULT=C:\path\result.txt" shows nothing: it writes the outcome ("found",
; "none" or "unknown") and then each name, one per line, in UTF-16LE ended
; by a line feed alone, like the report. Exit code: 0 when the outcome was
; "none" and the setup finished; 7 (Setup's own code for a refusal in the
; preparing step) for "found" and "unknown", and also when the result could
; not be written. With /CLOSE as well ("example.exe /VERYSILENT
; /SUPPRESSMSGBOXES /CLOSE /RESULT=..."), a run that found programs closes
; them (gracefully: a silent run never ends one by force), checks again and
; writes that second answer; only "none" lets Setup go on. What Restart
; Manager closed is started again after the install.

[Setup]
AppName=Vellicor example
AppVersion=1.0
DefaultDirName={localappdata}\Vellicor example
PrivilegesRequired=lowest
Uninstallable=no
DisableProgramGroupPage=yes
DisableDirPage=yes
DisableReadyPage=yes
OutputBaseFilename=example

#include "CollidingProcesses.iss"

[Code]
function CreateResultFile(FileName: String; DesiredAccess, ShareMode,
  SecurityAttributes, CreationDisposition, FlagsAndAttributes,
  TemplateFile: Cardinal): Integer;
  external 'CreateFileW@kernel32.dll stdcall';
function WriteResultFile(Handle: Integer; Buffer: String; Count: Cardinal;
  var Written: Cardinal; Overlapped: Cardinal): Integer;
  external 'WriteFile@kernel32.dll stdcall';
function CloseResultFile(Handle: Integer): Integer;
  external 'CloseHandle@kernel32.dll stdcall';

// Writes the lines, each ended by a line feed alone, as UTF-16LE: a String
// holds exactly those units, so WriteFile takes them as they are.
function WriteResult(Path: String; Lines: TArrayOfString): Boolean;
var
  Text: String;
  I, Handle: Integer;
  Written: Cardinal;
begin
  Text := '';
  for I := 0 to GetArrayLength(Lines) - 1 do
    Text := Text + Lines[I] + #10;
  // GENERIC_WRITE, no sharing, CREATE_ALWAYS.
  Handle := CreateResultFile(Path, $40000000, 0, 0, 2, 0, 0);
  if Handle = -1 then begin
    Result := False;
    exit;
  end;
  Result := (WriteResultFile(Handle, Text, 2 * Length(Text), Written, 0) <> 0)
    and (Written = 2 * Length(Text));
  Result := (CloseResultFile(Handle) <> 0) and Result;
end;

// /CLOSE on Setup's command line, in any case of letters.
function CloseRequested: Boolean;
var
  I: Integer;
begin
  Result := False;
  for I := 1 to ParamCount do
    if CompareText(ParamStr(I), '/CLOSE') = 0 then
      Result := True;
end;

function PrepareToInstall(var NeedsRestart: Boolean): String;
var
  Names, Lines: TArrayOfString;
  Outcome, ResultPath: String;
  I: Integer;
begin
  Outcome := FindCollidingProcesses(Names);
  if (Outcome = 'found') and CloseRequested then
    Outcome := CloseCollidingProcesses(Names, '');
  ResultPath := ExpandConstant('{param:RESULT|}');
  if ResultPath <> '' then begin
    SetArrayLength(Lines, GetArrayLength(Names) + 1);
    Lines[0] := Outcome;
    for I := 0 to GetArrayLength(Names) - 1 do
      Lines[I + 1] := Names[I];
    if not WriteResult(ResultPath, Lines) then begin
      Result := 'The result could not be written to ' + ResultPath + '.';
      exit;
    end;
  end;
  if Outcome = 'none' then
    Result := ''
  else if Outcome = 'found' then begin
    Result := 'Close these programs:';
    for I := 0 to GetArrayLength(Names) - 1 do
      Result := Result + #13#10 + '    ' + Names[I];
  end else
    Result := 'Could not learn which programs use Vellicor.dll, so setup ' +
      'cannot tell whether it may replace it.';
end;

procedure CurStepChanged(CurStep: TSetupStep);
begin
  if CurStep = ssPostInstall then
    RestartClosedProcesses;
end;
