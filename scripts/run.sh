#!/usr/bin/env bash
# Builds setup.exe and runs it under Wine in a private prefix that looks like a
# fresh Windows installation: scripts/run.sh [--fresh] [--lang en|cs] [-- setup.exe arguments]
#   --fresh    start from a new prefix (forget an earlier installation)
#   --lang cs  a Czech system (user interface and code page 1250); en, the default, an English one
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fresh=
locale=en_US.UTF-8
arguments=()
while [ $# -gt 0 ]; do
  case $1 in
    --fresh) fresh=1 ;;
    --lang)
      case ${2:-} in
        en) locale=en_US.UTF-8 ;;
        cs) locale=cs_CZ.UTF-8 ;;
        *) echo "--lang takes en or cs" >&2; exit 2 ;;
      esac
      shift ;;
    --) shift; arguments=("$@"); break ;;
    *) echo "unknown option $1 (see the head of $0)" >&2; exit 2 ;;
  esac
  shift
done
export LANG=$locale LC_ALL=$locale

bash scripts/setup-deps.sh

export QCI_BUILD="$root/build"
cmake -S . -B "$QCI_BUILD" -G Ninja >/dev/null
cmake --build "$QCI_BUILD" --target setup

. scripts/wine-session.sh
qci_session_begin
if [ -n "$fresh" ]; then rm -rf "$QCI_WINE_ROOT/run"; fi
qci_check_wine || exit 1
prefix=$(qci_make_prefix run win64 managed)
# A real Windows directory has this folder; the installer puts its uninstaller there.
mkdir -p "$prefix/drive_c/windows/Installer"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  qci_start_server "$prefix"
  echo "running $QCI_BUILD/setup.exe in $prefix on display $DISPLAY"
  status=0
  WINEPREFIX="$prefix" wine "$QCI_BUILD/setup.exe" "${arguments[@]}" || status=$?
  echo "setup.exe exited with $status"
  exit $status
fi

# No display: run it on a virtual one and keep a picture of its first page.
unset DISPLAY
qci_start_display
qci_start_server "$prefix"
WINEPREFIX="$prefix" wine "$QCI_BUILD/setup.exe" "${arguments[@]}" &
setup=$!
window=
for _ in $(seq 1 300); do  # until the window shows, or the program ends without one (/S)
  window=$(xdotool search --onlyvisible --name '^Veridane Screensaver Installer$' 2>/dev/null | head -n 1) || true
  [ -n "$window" ] || ! kill -0 "$setup" 2>/dev/null && break
  sleep 0.1
done
if [ -n "$window" ]; then
  sleep 1  # the first paint
  eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
    /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
  xwd -silent -root | python3 tools/xwd_to_png.py "$QCI_BUILD/setup.png" "$x" "$y" "$w" "$h"
  # Escape on the first page closes the installer, as its Close button does.
  xdotool key --window "$window" Escape 2>/dev/null
fi
status=0
wait "$setup" || status=$?
echo "no display: ran setup.exe on a virtual one (exit code $status)"
[ -n "$window" ] && echo "screenshot of the first page: $QCI_BUILD/setup.png"
exit $status
