#!/usr/bin/env bash
# Set-up, build and every test, from a fresh clone: scripts/test.sh
# Arguments go to ctest, e.g. scripts/test.sh -R worker
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh

export QCI_BUILD="$root/build"
cmake -S . -B "$QCI_BUILD" -G Ninja >/dev/null
cmake --build "$QCI_BUILD"

. scripts/wine-session.sh
if ! qci_check_wine; then
  # What needs no Wine still runs, so that the log shows what could be checked here.
  echo "The tests that need no Wine:" >&2
  (cd "$QCI_BUILD" && ctest --output-on-failure -L host) || true
  exit 1
fi
qci_session_begin
unset DISPLAY  # tests draw on a private X server, never on the user's screen
qci_start_display
win64=$(qci_make_prefix win64 win64)
win32=$(qci_make_prefix win32 win32)
# The start-up against planted DLLs, where the search is restricted and where it is not.
win7=$(qci_make_prefix win7 win64)
vista=$(qci_make_prefix vista win64)
# The DPI test changes the DPI of its own prefix.
dpi=$(qci_make_prefix dpi win64)
qci_start_server "$win64"
qci_start_server "$win32"
qci_start_server "$win7"
qci_start_server "$vista"
qci_start_server "$dpi"
qci_report_windows "$win7" win7
qci_report_windows "$vista" vista

status=0
(cd "$QCI_BUILD" && ctest --output-on-failure -j "$(nproc)" "$@") || status=$?

# Nothing of the prefixes may outlive the run.
qci_session_stop
left=$(qci_leftovers)
if [ -n "$left" ]; then
  echo "processes of the test prefixes still running after the run:" >&2
  ps -o pid=,args= -p $left >&2 || true
  kill -9 $left 2>/dev/null || true
  status=1
fi
exit $status
