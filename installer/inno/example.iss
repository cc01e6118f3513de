; A small setup that will not go on while a program holds Vellicor.dll.
;
;   iscc /DSETUP_PROCESSES_DLL=setup-processes-inno.dll example.iss
;
; (the kit's DLL, here beside this script; /O and /F name the output
; directory and file, Output\example.exe beside this script by default;
; /DEXAMPLE_MODULE=path\Vellicor.dll makes it install that file too, and
; replace it at the next restart when only Explorer holds it.)
;
; Interactive, when programs hold the module, a page after Ready to Install
; lists them and lets the person check again once they are closed, or
; cancel; the uninstaller asks the same before it removes anything.
; "example.exe /VERYSILENT /SUPPRESSMSGBOXES /RESULT=C:\path\result.txt"
; shows nothing: it writes the outcome ("found", "none" or "unknown") and
; then each name, one per line, in UTF-16LE ended by a line feed alone, like
; the report. Exit code: 0 when the outcome was "none" and the setup
; finished; 7 (Setup's own code for a refusal in the preparing step) for
; "found" and "unknown", and also when the result could not be written.
; The uninstaller takes /RESULT= too, and stops without removing anything
; unless the outcome is "none".

[Setup]
AppName=Vellicor example
AppVersion=1.0
; Per user unless /ALLUSERS asks for a per-machine install (ExampleDir).
DefaultDirName={code:ExampleDir}
PrivilegesRequired=lowest
PrivilegesRequiredOverridesAllowed=commandline
DisableProgramGroupPage=yes
DisableDirPage=yes
DisableReadyPage=yes
OutputBaseFilename=example
; The kit's check names exactly the module's holders; Setup's own would ask
; Restart Manager about the same file a second time.
CloseApplications=no

#include "CollidingProcesses.iss"

[CustomMessages]
; Every sentence the person sees, for [Languages] to translate.
ProgramsFound=These programs are using Vellicor.dll, which Setup must replace. Close them, then check again:
ProgramsStillFound=These programs are still using Vellicor.dll. Close them, then check again:
CheckAgain=&Check again
CloseThesePrograms=Close these programs:
CouldNotLearn=Could not learn which programs use Vellicor.dll, so setup cannot tell whether it may replace it.
ResultNotWritten=The result could not be written to %1.
UninstallFound=These programs are using Vellicor.dll, which must be removed:%n%n%1%n%nClose them, then choose Retry; or Cancel.
UninstallCouldNotLearn=Could not learn which programs use Vellicor.dll, so it cannot be removed safely.%n%nChoose Retry to check again; or Cancel.

[Files]
#ifdef EXAMPLE_MODULE
; Replaced, or removed, when Windows next starts if a program still holds
; it (here only ever Explorer: every other holder stops the setup).
Source: "{#EXAMPLE_MODULE}"; DestDir: "{app}"; DestName: "Vellicor.dll"; Flags: ignoreversion restartreplace uninsrestartdelete
#endif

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

const
#ifdef EXAMPLE_MODULE
  InstallsModule = True;
#else
  InstallsModule = False;
#endif

var
  // The page of choices, after Ready to Install: Setup's own Preparing to
  // Install page offers only Cancel once its check has refused.
  ChoicePage: TWizardPage;
  ChoiceLabel: TNewStaticText;
  ChoiceList: TNewMemo;
  // The last answer in this run, and whether the page's own check gave it.
  LastOutcome: String;
  LastNames: TArrayOfString;
  CheckedOnPage: Boolean;

// Program Files for a per-machine install, where only administrators may
// write; the user's own folder otherwise ({autopf}'s per-user folder is one
// Wine does not know).
function ExampleDir(Param: String): String;
begin
  if IsAdminInstallMode then
    Result := ExpandConstant('{commonpf}\Vellicor example')
  else
    Result := ExpandConstant('{localappdata}\Vellicor example');
end;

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

// /RESULT=PATH, when given: the outcome, then the names. False when it
// could not be written.
function WriteResultIfAsked(Outcome: String; Names: TArrayOfString): Boolean;
var
  Lines: TArrayOfString;
  Path: String;
  I: Integer;
begin
  Result := True;
  Path := ExpandConstant('{param:RESULT|}');
  if Path = '' then
    exit;
  SetArrayLength(Lines, GetArrayLength(Names) + 1);
  Lines[0] := Outcome;
  for I := 0 to GetArrayLength(Names) - 1 do
    Lines[I + 1] := Names[I];
  Result := WriteResult(Path, Lines);
end;

// The names, one an indented line, as the person sees them.
function ListedNames(Names: TArrayOfString): String;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to GetArrayLength(Names) - 1 do
    Result := Result + #13#10 + '    ' + ShownProcessName(Names[I]);
end;

// Explorer, the usual holder of a shell extension, is the one program the
// person cannot close; the file it holds is replaced at the next restart.
function OnlyExplorerHolds(Outcome: String; Names: TArrayOfString): Boolean;
var
  I: Integer;
begin
  Result := False;
  if not InstallsModule or (Outcome <> 'found') or
     (GetArrayLength(Names) = 0) then
    exit;
  for I := 0 to GetArrayLength(Names) - 1 do
    if CompareText(Names[I], 'explorer.exe') <> 0 then
      exit;
  Result := True;
end;

procedure CheckForPage;
begin
  LastOutcome := FindCollidingProcesses(LastNames);
  if OnlyExplorerHolds(LastOutcome, LastNames) then
    LastOutcome := 'none';
  CheckedOnPage := True;
end;

procedure ShowChoices;
var
  Text: String;
begin
  if LastOutcome = 'found' then begin
    Text := CustomMessage('ProgramsFound');
    ChoiceList.Text := Copy(ListedNames(LastNames), 3, MaxInt);
  end else begin
    Text := CustomMessage('CouldNotLearn');
    ChoiceList.Text := '';
  end;
  ChoiceLabel.Caption := Text;
  ChoiceList.Visible := LastOutcome = 'found';
  WizardForm.NextButton.Caption := CustomMessage('CheckAgain');
end;

procedure InitializeWizard;
var
  Description: String;
begin
  // Setup's own caption and description of its Preparing to Install page.
  Description := SetupMessage(msgPreparingDesc);
  StringChangeEx(Description, '[name]', '{#SetupSetting("AppName")}', True);
  ChoicePage := CreateCustomPage(wpReady, SetupMessage(msgWizardPreparing),
    Description);
  ChoiceLabel := TNewStaticText.Create(ChoicePage);
  ChoiceLabel.Parent := ChoicePage.Surface;
  ChoiceLabel.AutoSize := False;
  ChoiceLabel.WordWrap := True;
  ChoiceLabel.Width := ChoicePage.SurfaceWidth;
  ChoiceLabel.Height := ScaleY(40);
  ChoiceList := TNewMemo.Create(ChoicePage);
  ChoiceList.Parent := ChoicePage.Surface;
  ChoiceList.Top := ChoiceLabel.Top + ChoiceLabel.Height + ScaleY(8);
  ChoiceList.Width := ChoicePage.SurfaceWidth;
  ChoiceList.Height := ChoicePage.SurfaceHeight - ChoiceList.Top;
  ChoiceList.ReadOnly := True;
  ChoiceList.ScrollBars := ssVertical;
end;

function ShouldSkipPage(PageID: Integer): Boolean;
begin
  Result := (PageID = ChoicePage.ID) and
    (WizardSilent or (LastOutcome = 'none'));
end;

procedure CurPageChanged(CurPageID: Integer);
begin
  if CurPageID = ChoicePage.ID then
    ShowChoices;
end;

function NextButtonClick(CurPageID: Integer): Boolean;
begin
  Result := True;
  if WizardSilent then
    exit;
  if CurPageID = wpReady then
    CheckForPage
  else if CurPageID = ChoicePage.ID then begin
    CheckForPage;
    if LastOutcome <> 'none' then begin
      ShowChoices;
      if LastOutcome = 'found' then
        ChoiceLabel.Caption := CustomMessage('ProgramsStillFound');
      Result := False;
    end;
  end;
end;

function PrepareToInstall(var NeedsRestart: Boolean): String;
var
  Outcome: String;
begin
  // The page's check has just given none; a silent run checks here.
  if CheckedOnPage and (LastOutcome = 'none') then begin
    Outcome := 'none';
    SetArrayLength(LastNames, 0);
  end else
    Outcome := FindCollidingProcesses(LastNames);
  CheckedOnPage := False;
  if not WriteResultIfAsked(Outcome, LastNames) then begin
    Result := FmtMessage(CustomMessage('ResultNotWritten'), [
      ExpandConstant('{param:RESULT|}')]);
    exit;
  end;
  if (Outcome = 'none') or OnlyExplorerHolds(Outcome, LastNames) then
    Result := ''
  else if Outcome = 'found' then
    Result := CustomMessage('CloseThesePrograms') + ListedNames(LastNames)
  else
    Result := CustomMessage('CouldNotLearn');
end;

// Before anything is removed: the same check, with Retry and Cancel; a
// silent uninstall stops unless no program holds the module.
function InitializeUninstall: Boolean;
var
  Outcome, Text: String;
  Names: TArrayOfString;
begin
  repeat
    Outcome := FindCollidingProcesses(Names);
    if not WriteResultIfAsked(Outcome, Names) then begin
      Result := False;
      exit;
    end;
    Result := (Outcome = 'none') or OnlyExplorerHolds(Outcome, Names);
    if Result then
      exit;
    if Outcome = 'found' then
      Text := FmtMessage(CustomMessage('UninstallFound'), [
        Copy(ListedNames(Names), 3, MaxInt)])
    else
      Text := CustomMessage('UninstallCouldNotLearn');
  until SuppressibleMsgBox(Text, mbError, MB_RETRYCANCEL, IDCANCEL) <> IDRETRY;
end;
