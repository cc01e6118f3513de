# Wine prefixes: the shared templates, their hard-link clones, and the paths
# in them; sourced by scripts/lib.sh.
# shellcheck shell=bash

# Wine without its debug channels and without the Mono and Gecko installers
# that a new prefix would otherwise ask for.
wine_quietly() {
  export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
}

# make_template DIR [win64|win32]: the template prefix of that kind at DIR,
# made unless one of this Wine is there already.
#
# Creating a prefix takes Wine some 15 seconds and more than a gigabyte, most
# of it Wine's own DLLs, so one template of each kind serves every build and
# every case, which clone it. The template records which Wine made it and the
# prefix-relative directory that %TMP% names, where the report goes. A lock
# keeps two builds from making the same template at once. The 32-bit one
# shares the 64-bit one's DLLs, so it makes that one beside it, at the same
# time, where it is missing. A subshell, so that its lock, environment and
# trap end with it.
make_template() (
  local template=$1 kind=${2:-win64} stamp lock
  case $kind in
    win64 | win32) ;;
    *) echo "unknown prefix kind $kind" >&2; exit 2 ;;
  esac
  wine_quietly
  stamp="$(wine --version) $kind"
  mkdir -p "$(dirname "$template")"
  exec {lock}>"$template.lock"
  # Bounded: a template another run makes in 15 minutes is not coming.
  if ! flock -w 900 "$lock"; then
    echo "$template.lock stayed locked for 15 minutes" >&2
    exit 1
  fi
  if [ "$(cat "$template/wine-version" 2>/dev/null)" = "$stamp" ]; then
    exit 0
  fi
  # Closed for what runs from here (bash keeps the lock open in a copy that
  # no program it starts inherits): the wineserver and Wine's services
  # would otherwise hold the lock for as long as any of them lives, and one
  # that outlived its server would hold every later maker here for ever.
  make_template_locked "$template" "$kind" "$stamp" {lock}>&-
)

make_template_locked() (
  local template=$1 kind=$2 stamp=$3 temp twin=
  rm -rf "$template" "$template.new"
  mkdir -p "$template.new"
  if [ "$kind" = win32 ]; then
    make_template "$(dirname "$template")/win64" win64 &
    twin=$!
  fi
  export WINEPREFIX=$template.new/prefix WINEARCH=$kind
  # shellcheck disable=SC2064  # the twin's id is known now
  trap "wineserver -k 2>/dev/null || true; timeout 120 wineserver -w || true
    ${twin:+wait $twin || true}" EXIT
  # Bounded, as every step here: a Wine that hangs fails the template, and
  # the cases that need it say so, rather than holding the run.
  timeout 600 wineboot -i >/dev/null 2>&1
  # A program that crashes in a case ends with its backtrace in the log,
  # never behind a dialog that waits for a click under Xvfb.
  timeout 120 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
    /t REG_DWORD /d 0 /f >/dev/null 2>&1
  temp=$(timeout 120 wine cmd /c echo %TMP% | tr -d '\r')
  temp=$(realpath -m "$(winepath -u "$temp")")
  case $temp in
    "$(realpath "$WINEPREFIX")"/*) ;;
    *) echo "%TMP% lies outside the prefix: $temp" >&2; exit 1 ;;
  esac
  echo "${temp#"$(realpath "$WINEPREFIX")"/}" >"$template.new/temp-dir"
  timeout 120 wineserver -w
  if [ "$kind" = win32 ]; then
    # Without the 64-bit template this one keeps its own copies.
    wait "$twin" || echo "no 64-bit template to share DLLs with" >&2
    share_32_bit_dlls "$template.new/prefix" \
      "$(dirname "$template")/win64/prefix"
  fi
  echo "$stamp" >"$template.new/wine-version"
  mv "$template.new" "$template"
)

# Starts making both template prefixes under DIR (build/wine-prefixes)
# while a stage builds; wait_for_templates waits for that, and so does the
# stage's end, however it ends. Where it fails, the tests' own setup tests
# try again and say why.
make_templates_meanwhile() {
  mkdir -p "$1"
  templates_log=$1/made-meanwhile-$$.log
  make_template "$1/win32" win32 >"$templates_log" 2>&1 &
  templates_pid=$!
  trap wait_for_templates EXIT
}

wait_for_templates() {
  [ -n "${templates_pid:-}" ] || return 0
  if wait "$templates_pid"; then
    rm -f "$templates_log"
  else
    echo "making the Wine templates failed: $templates_log"
  fi
  templates_pid=
}

# A 32-bit prefix's system32 holds the very files that a 64-bit prefix keeps
# in syswow64, some 500 MB; where the 64-bit template lies beside it, the
# 32-bit one takes hard links to its files. Wine only reads them.
share_32_bit_dlls() {
  local prefix32=$1 prefix64=$2 file twin
  [ -d "$prefix64/drive_c/windows/syswow64" ] || return 0
  for file in "$prefix32"/drive_c/windows/system32/*; do
    twin=$prefix64/drive_c/windows/syswow64/${file##*/}
    if [ -f "$file" ] && [ -f "$twin" ] && cmp -s "$file" "$twin"; then
      ln -f "$twin" "$file"
    fi
  done
}

# clone_template TEMPLATE TO: a new prefix at TO, a clone of the template's.
clone_template() {
  local template=$1 to=$2
  if [ ! -f "$template/wine-version" ]; then
    echo "no template prefix at $template" >&2
    return 1
  fi
  rm -rf "$to"
  clone_prefix "$template/prefix" "$to"
}

# The DLL trees (more than a gigabyte) are hard links to the template's,
# which Wine only reads; everything Wine or a case may write is a real copy.
# Both must lie on one file system.
clone_prefix() {
  local from=$1 to=$2 dir entry
  shopt -s dotglob nullglob
  for dir in "" drive_c drive_c/windows; do
    mkdir -p "$to/$dir"
    for entry in "$from${dir:+/$dir}"/*; do
      case ${entry#"$from/"} in
        drive_c | drive_c/windows) ;;
        drive_c/windows/system32 | drive_c/windows/syswow64 | \
          drive_c/windows/winsxs)
          cp -al "$entry" "$to/$dir/" ;;
        *) cp -a "$entry" "$to/$dir/" ;;
      esac
    done
  done
  shopt -u dotglob nullglob
}

# The directory, relative to a clone of TEMPLATE, that %TMP% names in it.
template_temp_dir() { cat "$1/temp-dir"; }

# C:\e2e\<relative path> for a path written with slashes: where the Wine
# cases stage their files.
windows_path() { printf 'C:\\e2e\\%s' "${1//\//\\}"; }
