# The tool's own cases under Wine: which module paths match, what the report
# holds, the report file's life, the command line, and bitness. Sourced by
# run_case.sh, whose helpers and variables they use.
# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # the runner sets these and reads CASE_*
#
# Each case function stages what it needs under C:\e2e, starts its holders,
# runs the tool and checks the report. Holders of a name that must not match
# run beside a holder that must, so an empty report cannot pass for a match.

# Which module paths count as the module.
case_exact_name() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

case_other_ascii_case() {
  stage "$module_dll" upper/VELLICOR.DLL
  stage "$module_dll" lower/vellicor.dll
  start_holder Upper.exe upper/VELLICOR.DLL
  start_holder Lower.exe lower/vellicor.dll
  run_tool
  expect_report Lower.exe Upper.exe
}

case_name_inside_longer_path() {
  stage "$module_dll" 'dir/Vellicor.dll/x.dll'
  stage "$module_dll" longer/OldVellicor.dll.bak
  start_holder InDirectory.exe 'dir/Vellicor.dll/x.dll'
  start_holder InLongerName.exe longer/OldVellicor.dll.bak
  run_tool
  expect_report InDirectory.exe InLongerName.exe
}

case_near_name_does_not_match() {
  stage "$module_dll" near/Vellicor.dl
  stage "$module_dll" split/Vellicor.dl/l.dll
  stage "$module_dll" exact/Vellicor.dll
  start_holder Near.exe near/Vellicor.dl split/Vellicor.dl/l.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

# Only A-Z fold. U+0130 lowers to "i" and U+0131 uppers to "I" in Unicode's
# data, so a comparison that folds beyond ASCII would take either for the "i"
# of Vellicor.dll. Non-ASCII text elsewhere in a path does not stop a match.
case_non_ascii_case_does_not_match() {
  stage "$module_dll" dotted/Vell$'\u0130'cor.dll
  stage "$module_dll" dotless/Vell$'\u0131'cor.dll
  stage "$module_dll" Gr$'\u00f6\u00df'e/Vellicor.dll
  start_holder Dotted.exe dotted/Vell$'\u0130'cor.dll
  start_holder Dotless.exe dotless/Vell$'\u0131'cor.dll
  start_holder Holder.exe Gr$'\u00f6\u00df'e/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

# Which image names the report holds, and in what order.
case_one_line_per_image_name() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder one/Holder.exe exact/Vellicor.dll
  start_holder one/Holder.exe exact/Vellicor.dll
  start_holder two/Holder.exe exact/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

# Asked through its environment (as the kits' check asks), the tool writes
# beside the report one line per process found, each with its own ID and
# a creation time, sorted by name; run by hand, the report alone, the same
# bytes, and an earlier list is left as it was.
case_found_processes_only_when_asked() {
  local list lines earlier
  list=$(dirname "$report")/OrvInstallerCollidingIds.txt
  stage "$module_dll" exact/Vellicor.dll
  stage "$module_dll" other/Unrelated.dll
  start_holder one/Holder.exe exact/Vellicor.dll
  start_holder two/Holder.exe exact/Vellicor.dll
  start_holder Bystander.exe other/Unrelated.dll
  report_bytes '1 1 earlier.exe' >"$list"
  earlier=$(od -An -tx1 "$list")
  run_tool
  expect_report Holder.exe
  [ "$(od -An -tx1 "$list")" = "$earlier" ] || fail "the list was touched"
  SETUP_PROCESSES_FOUND_PROCESSES=1 run_tool
  expect_report Holder.exe
  lines=$(iconv -f UTF-16LE -t UTF-8 "$list")
  if [ "$(grep -cE '^[1-9][0-9]* [1-9][0-9]* Holder\.exe$' <<<"$lines")" != 2 ] ||
    [ "$(wc -l <<<"$lines")" != 2 ]; then
    fail "the list is not one line per holder: $lines"
  fi
  [ "$(cut -d' ' -f1 <<<"$lines" | sort -un | wc -l)" = 2 ] ||
    fail "the holders share an ID: $lines"
  [ "$(cut -d' ' -f1 <<<"$lines")" = "$(cut -d' ' -f1 <<<"$lines" | sort -n)" ] ||
    fail "not sorted by ID under one name: $lines"
}

# Started lower case first, so the order is the report's own, not the
# snapshot's.
case_names_differing_in_case() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder lower/host.exe exact/Vellicor.dll
  start_holder upper/Host.exe exact/Vellicor.dll
  run_tool
  expect_report Host.exe host.exe
}

case_no_holder_gives_empty_report() {
  stage "$module_dll" other/Unrelated.dll
  start_holder Other.exe other/Unrelated.dll
  run_tool
  expect_report
}

# The report file's life.
case_longer_report_truncated() {
  report_bytes Earlier-1.exe Earlier-2.exe Earlier-3.exe Earlier-4.exe \
    >"$report"
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

# A hard link at the report's name, as another process of the user could
# plant: the run replaces the name, and the file it linked keeps its bytes.
case_hard_link_at_report_name() {
  mkdir -p "$c_e2e"
  printf 'the victim' >"$c_e2e/victim.txt"
  ln "$c_e2e/victim.txt" "$report"
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  [ "$(cat "$c_e2e/victim.txt")" = 'the victim' ] ||
    fail "written through the link: $(show_bytes "$c_e2e/victim.txt")"
  [ "$(stat -c %h "$report")" = 1 ] || fail "the report is still a link"
  expect_report Holder.exe
}

# An earlier report that another program's reader holds open. A reader
# that shares writing lets the run write the report in place; one that does
# not keeps the earlier report, since the name can be neither written nor
# removed, and the run writes nothing.
report_held_by_reader() {
  local expected=$1
  shift
  hold_earlier_report Earlier.exe "$@"
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report "$expected"
}

case_report_locked_without_sharing() { report_held_by_reader Earlier.exe; }
case_report_held_sharing_reading() {
  report_held_by_reader Earlier.exe share-read
}
case_report_held_sharing_reading_writing() {
  report_held_by_reader Holder.exe share-read-write
}
case_report_held_sharing_everything() {
  report_held_by_reader Holder.exe share-all
}

# A TMP of "C:\" plus a name, LENGTH units with the separator GetTempPathW
# appends. The path buffer holds 260 units with the zero, and the file name
# is 34 units, so 225 is the longest directory that fits.
long_temp_dir() {
  local length=$1 name
  printf -v name '%*s' $((length - 4)) ''
  name=${name// /d}
  mkdir -p "$WINEPREFIX/drive_c/$name"
  echo "C:\\$name"
}

case_longest_temp_dir_that_fits() {
  local temp
  temp=$(long_temp_dir 225)
  set_user_tmp "$temp"
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report_at "$WINEPREFIX/drive_c/${temp#C:\\}/$REPORT_NAME" Holder.exe
}

case_temp_dir_too_long() {
  local temp written
  temp=$(long_temp_dir 226)
  set_user_tmp "$temp"
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  written=$(find "$WINEPREFIX/drive_c/${temp#C:\\}" -mindepth 1)
  [ -z "$written" ] || fail "written into the long TMP: $written"
  # The case's directory holds the prefix and the tool's working directory.
  written=$(find "$work" -name 'OrvInstaller*')
  [ -z "$written" ] || fail "a report was written: $written"
}

# The command line.
case_arguments_ignored() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool "$tool_exe" /? --help -h other.dll 'C:\elsewhere\report.txt' ''
  expect_report Holder.exe
}

# The listing across bitness, as on 64-bit Windows: only a 64-bit program
# sees the modules of 64-bit processes; the 32-bit one passes them over.
CASE_BUILD[mixed_bitness]=x64
case_mixed_bitness() {
  start_holders_of_both_bitnesses
  run_tool "$tool_exe"
  expect_report Holder32.exe Holder64.exe
  run_tool "$tool32_exe"
  expect_report Holder32.exe
}

