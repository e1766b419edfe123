#!/usr/bin/env bash
# Builds setup.exe and runs it under Wine in a private prefix that looks like a
# fresh Windows installation: scripts/run.sh [--fresh]
#   --fresh  start from a new prefix (forget an earlier installation)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh

export QCI_BUILD="$root/build"
cmake -S . -B "$QCI_BUILD" -G Ninja >/dev/null
cmake --build "$QCI_BUILD" --target setup

. scripts/wine-session.sh
trap qci_session_stop EXIT
if [ "${1:-}" = "--fresh" ]; then rm -rf "$QCI_WINE_ROOT/run"; fi
prefix=$(qci_make_prefix run win64)
# A real Windows directory has this folder; the installer puts its uninstaller there.
mkdir -p "$prefix/drive_c/windows/Installer"
qci_start_display
qci_start_server "$prefix"

echo "running $QCI_BUILD/setup.exe in $prefix (display $DISPLAY)"
status=0
WINEPREFIX="$prefix" wine "$QCI_BUILD/setup.exe" || status=$?
echo "setup.exe exited with $status"
exit $status
