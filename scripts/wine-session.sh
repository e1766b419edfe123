# Sourced by test.sh, run.sh and bench.sh: an X display and persistent wineservers
# for private prefixes under the build tree. qci_session_begin makes sure that
# everything started here ends on every way out: the prefixes' servers with all
# their processes (wineserver -k), the Xvfb by its own process id.

: "${QCI_BUILD:=$PWD/build}"
QCI_WINE_ROOT="$QCI_BUILD/wine"
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
qci_pids=()
qci_display_pid=

qci_start_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return; fi
  local n
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    qci_display_pid=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 50); do
      xdpyinfo >/dev/null 2>&1 && return
      kill -0 "$qci_display_pid" 2>/dev/null || break  # another server took the number
      sleep 0.1
    done
    kill "$qci_display_pid" 2>/dev/null; wait "$qci_display_pid" 2>/dev/null
    qci_display_pid=
  done
  echo "could not start Xvfb" >&2
  return 1
}

# Wine starts every 32-bit Windows program through its 32-bit Linux loader, so the
# kernel must run 32-bit programs; some do not (built without IA32 emulation, or
# with it turned off). Said once, plainly, before anything is started.
qci_check_wine() {
  if ! /lib/ld-linux.so.2 --help >/dev/null 2>&1; then
    echo "this machine's kernel cannot run 32-bit Linux programs (/lib/ld-linux.so.2 does not start);" >&2
    echo "Wine starts setup.exe and every Windows test program through its 32-bit loader, so none of" >&2
    echo "them can run here: that needs a kernel with IA32 emulation. The build is in $QCI_BUILD." >&2
    return 1
  fi
}

# qci_make_prefix NAME ARCH [managed]: makes the prefix once (ARCH win64 or win32),
# prints its path. Without "managed", windows are not handed to a window manager:
# without one, managed windows make Wine wait seconds for state changes that
# never come, and the tests' windows need none.
qci_make_prefix() {
  local name=$1 arch=$2 managed=${3:-} prefix="$QCI_WINE_ROOT/$1"
  if [ ! -f "$prefix/.qci-ready" ]; then
    rm -rf "$prefix"
    mkdir -p "$QCI_WINE_ROOT"
    echo "making Wine prefix $prefix ($arch)" >&2
    if ! WINEPREFIX="$prefix" WINEARCH="$arch" wineboot -i >"$QCI_WINE_ROOT/$name.log" 2>&1; then
      echo "wineboot could not make the prefix $prefix; what Wine printed:" >&2
      tail -n 20 "$QCI_WINE_ROOT/$name.log" >&2
      WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
      return 1
    fi
    if [ "$managed" != managed ]; then
      WINEPREFIX="$prefix" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    fi
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -w
    touch "$prefix/.qci-ready"
  fi
  echo "$prefix"
}

# qci_report_windows PREFIX VERSION: the Windows version the prefix reports (win7, vista...).
# Its server must run: qci_start_server first.
qci_report_windows() {
  WINEPREFIX="$1" wine reg add 'HKCU\Software\Wine' /v Version /d "$2" /f >/dev/null 2>&1
}

# Keeps one wineserver alive for the prefix until qci_session_stop, so that each
# program starts in milliseconds instead of starting a server of its own.
qci_start_server() {
  local prefix=$1
  WINEPREFIX="$prefix" wineserver -f -p >/dev/null 2>&1 &
  qci_pids+=($!)
  # Wine's own services and its desktop process start with the first program
  # (the desktop with the first window) and outlive it; started here, they hold
  # no output pipe of a test runner open.
  WINEPREFIX="$prefix" wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
}

# Every prefix under the build's Wine folder, whoever started a program in it:
# tests make prefixes of their own too.
qci_prefixes() {
  local p
  for p in "$QCI_WINE_ROOT"/*/; do
    [ -f "$p/system.reg" ] && echo "${p%/}"
  done
}

# Process ids of everything still running with a WINEPREFIX under the build's Wine folder.
qci_leftovers() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$pid" = $$ ] && continue
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -q "^WINEPREFIX=$QCI_WINE_ROOT/" && echo "$pid"
  done
  return 0
}

qci_session_stop() {
  local p pid
  for p in $(qci_prefixes); do
    WINEPREFIX="$p" wineserver -k 2>/dev/null || true
  done
  for p in $(qci_prefixes); do
    WINEPREFIX="$p" timeout 20 wineserver -w 2>/dev/null || true
  done
  for pid in "${qci_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  qci_pids=()
  if [ -n "$qci_display_pid" ]; then
    kill "$qci_display_pid" 2>/dev/null || true
    wait "$qci_display_pid" 2>/dev/null || true
    qci_display_pid=
  fi
}

# Stops the session on every way out: a normal end, a failure, Ctrl-C, a kill.
qci_session_begin() {
  trap qci_session_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
}
