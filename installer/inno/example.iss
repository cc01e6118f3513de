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
; lists them and offers to close them, or to check again once the person
; has closed them, or Cancel; the uninstaller asks the same before it
; removes anything. What Restart Manager closed is started again after the
; install.
; "example.exe /VERYSILENT /SUPPRESSMSGBOXES /RESULT=C:\path\result.txt"
; shows nothing: it writes the outcome ("found", "none" or "unknown") and
; then each name, one per line, in UTF-16LE ended by a line feed alone, like
; the report. Exit code: 0 when the outcome was "none" and the setup
; finished; 7 (Setup's own code for a refusal in the preparing step) for
; "found" and "unknown", and also when the result could not be written.
; With /CLOSE as well ("example.exe /VERYSILENT /SUPPRESSMSGBOXES /CLOSE
; /RESULT=..."), a run that found programs closes them (gracefully: a silent
; run never ends one by force), checks again and writes that second answer;
; only "none" lets Setup go on. The uninstaller takes /RESULT= and /CLOSE
; too, and stops (exit code 1) without removing anything unless the outcome
; is "none".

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
ProgramsFound=These programs are using Vellicor.dll, which Setup must replace. Setup can close them for you, or you can close them yourself:
ProgramsStillFound=These programs are still using Vellicor.dll. Close them yourself, then check again:
CloseForMe=&Close the programs for me
CheckAgain=&I have closed them: check again
CloseThesePrograms=Close these programs:
CouldNotLearn=Could not learn which programs use Vellicor.dll, so setup cannot tell whether it may replace it.
ResultNotWritten=The result could not be written to %1.
UninstallFoundTitle=Programs are using Vellicor.dll
UninstallFound=These programs are using Vellicor.dll, which must be removed:%n%n%1
UninstallCloseForMe=Close the programs for me
UninstallCheckAgain=I have closed them: check again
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
  CloseRadio, CheckRadio: TNewRadioButton;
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

// The names, one an indented line, as the person sees them: each with the
// titles of its windows, which a person knows a program by.
function ListedNames(Names: TArrayOfString): String;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to GetArrayLength(Names) - 1 do
    Result := Result + #13#10 + '    ' + RecognisedProcessName(Names[I]);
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

// /CLOSE on the command line, in any case of letters.
function CloseRequested: Boolean;
var
  I: Integer;
begin
  Result := False;
  for I := 1 to ParamCount do
    if CompareText(ParamStr(I), '/CLOSE') = 0 then
      Result := True;
end;

// A check, or, where the person chose it, a close of what the last check
// found and the check after it.
procedure CheckForPage(Close: Boolean);
begin
  if Close and (LastOutcome = 'found') then
    LastOutcome := CloseCollidingProcesses(LastNames, '')
  else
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
  // Nothing to close when the check could not tell what holds it.
  CloseRadio.Visible := LastOutcome = 'found';
  CheckRadio.Visible := LastOutcome = 'found';
  if LastOutcome <> 'found' then
    CheckRadio.Checked := True;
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
  ChoiceList.Height := ChoicePage.SurfaceHeight - ChoiceList.Top -
    ScaleY(56);
  ChoiceList.ReadOnly := True;
  ChoiceList.WantReturns := False;
  ChoiceList.ScrollBars := ssVertical;
  // As Setup's own page of programs to close lays out its two choices.
  CloseRadio := TNewRadioButton.Create(ChoicePage);
  CloseRadio.Parent := ChoicePage.Surface;
  CloseRadio.Top := ChoiceList.Top + ChoiceList.Height + ScaleY(12);
  CloseRadio.Width := ChoicePage.SurfaceWidth;
  CloseRadio.Height := ScaleY(17);
  CloseRadio.Caption := CustomMessage('CloseForMe');
  CloseRadio.Checked := True;
  CheckRadio := TNewRadioButton.Create(ChoicePage);
  CheckRadio.Parent := ChoicePage.Surface;
  CheckRadio.Top := CloseRadio.Top + ScaleY(22);
  CheckRadio.Width := ChoicePage.SurfaceWidth;
  CheckRadio.Height := ScaleY(17);
  CheckRadio.Caption := CustomMessage('CheckAgain');
end;

function ShouldSkipPage(PageID: Integer): Boolean;
begin
  Result := (PageID = ChoicePage.ID) and
    (WizardSilent or (LastOutcome = 'none'));
end;

procedure CurPageChanged(CurPageID: Integer);
begin
  if CurPageID = ChoicePage.ID then begin
    ShowChoices;
    // As on Setup's own page: the choice has the focus, Return means Next.
    if CloseRadio.Visible then
      WizardForm.ActiveControl := CloseRadio;
  end;
end;

function NextButtonClick(CurPageID: Integer): Boolean;
begin
  Result := True;
  if WizardSilent then
    exit;
  if CurPageID = wpReady then
    CheckForPage(False)
  else if CurPageID = ChoicePage.ID then begin
    CheckForPage(CloseRadio.Checked);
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
  end else begin
    Outcome := FindCollidingProcesses(LastNames);
    if (Outcome = 'found') and WizardSilent and CloseRequested then
      Outcome := CloseCollidingProcesses(LastNames, '');
  end;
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

procedure CurStepChanged(CurStep: TSetupStep);
begin
  if CurStep = ssPostInstall then
    RestartClosedProcesses;
end;

// Before anything is removed: the same check, and the same choices; a
// silent uninstall closes with /CLOSE and otherwise stops unless no program
// holds the module.
function InitializeUninstall: Boolean;
var
  Outcome: String;
  Names: TArrayOfString;
  Answer: Integer;
begin
  Outcome := FindCollidingProcesses(Names);
  if (Outcome = 'found') and UninstallSilent and CloseRequested then
    Outcome := CloseCollidingProcesses(Names, '');
  repeat
    Result := (Outcome = 'none') or OnlyExplorerHolds(Outcome, Names);
    if Result or UninstallSilent then
      break;
    if Outcome = 'found' then begin
      Answer := TaskDialogMsgBox(CustomMessage('UninstallFoundTitle'),
        FmtMessage(CustomMessage('UninstallFound'), [
          Copy(ListedNames(Names), 3, MaxInt)]), mbError, MB_YESNOCANCEL, [
          CustomMessage('UninstallCloseForMe'),
          CustomMessage('UninstallCheckAgain')], 0);
      if Answer = IDYES then
        Outcome := CloseCollidingProcesses(Names, '')
      else if Answer = IDNO then
        Outcome := FindCollidingProcesses(Names)
      else
        break;
    end else if MsgBox(CustomMessage('UninstallCouldNotLearn'), mbError,
                       MB_RETRYCANCEL) = IDRETRY then
      Outcome := FindCollidingProcesses(Names)
    else
      break;
  until False;
  UninstallDone;
  if not WriteResultIfAsked(Outcome, Names) then
    Result := False;
end;
