#!/usr/bin/env bash
# Builds setup.exe with a realistic payload set (real executable code of about
# the product's sizes, from Wine's own 32-bit DLLs), builds the peer installer
# with makensis for the same payloads, and prints one table: scripts/bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
if ! command -v makensis >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq nsis >/dev/null; else sudo apt-get install -y -qq nsis >/dev/null; fi
fi

# Real code, of about 1.25 MiB, 160 KiB and 260 KiB: the closest files of Wine's own
# programs and DLLs, of the kinds the build accepts (programs, a DLL for the library).
lib=$(dirname "$(find /usr/lib -path '*wine/i386-windows/kernel32.dll' -print -quit)")
pick() {  # size pattern
  find "$lib" -maxdepth 1 -type f -name "$2" -printf '%s %p\n' |
    awk -v t="$1" '{d = $1 - t; if (d < 0) d = -d; print d, $2}' | sort -n | awk 'NR == 1 {print $2}'
}
payloads=("$(pick 1310720 '*.exe')" "$(pick 163840 '*.dll')" "$(pick 266240 '*.exe')")

export QCI_BUILD="$root/build-bench"
cmake -S . -B "$QCI_BUILD" -G Ninja -DQCI_BUILD_TESTS=OFF \
  -DPayloadScreensaver="${payloads[0]}" -DPayloadSoundLibrary="${payloads[1]}" -DPayloadUninstaller="${payloads[2]}" >/dev/null
cmake --build "$QCI_BUILD" --target setup setup_layout bench_harness bench_empty bench_empty_window \
  bench_hidden_window bench_hidden_window_planned >/dev/null

. scripts/wine-session.sh
qci_check_wine || exit 1
# Nothing of the prefix outlives the bench, whichever way it ends: its server with
# every process of it (Wine's services and devices too), then whatever still
# carries the prefix in its environment.
bench_end() {
  local status=$? left
  qci_session_stop
  left=$(qci_leftovers)
  if [ -n "$left" ]; then
    echo "processes of the bench prefix still running after the bench, ended:" >&2
    ps -o pid=,args= -p $left >&2 || true
    kill -9 $left 2>/dev/null || true
    status=1
  fi
  trap - EXIT
  exit $status
}
qci_session_begin
trap bench_end EXIT
unset DISPLAY
qci_start_display
prefix=$(qci_make_prefix bench win64)
export WINEPREFIX="$prefix"
qci_start_server "$prefix"
python3 bench/bench.py "$root" "$QCI_BUILD" "$QCI_BUILD/setup.exe" "$QCI_BUILD/bench/bench_harness.exe" "${payloads[@]}"
