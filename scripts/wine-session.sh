# Sourced by test.sh, run.sh and bench.sh: an X display and persistent wineservers
# for private prefixes under the build tree. Everything started here is stopped
# by qci_session_stop, by process id.

: "${QCI_BUILD:=$PWD/build}"
QCI_WINE_ROOT="$QCI_BUILD/wine"
export WINEDEBUG=-all
# No Mono or Gecko download, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
qci_pids=()

qci_start_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return; fi
  local n
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    qci_pids+=($!)
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 50); do
      xdpyinfo >/dev/null 2>&1 && return
      sleep 0.1
    done
  done
  echo "could not start Xvfb" >&2
  return 1
}

# qci_make_prefix NAME ARCH: makes the prefix once (win64 or win32), prints its path.
qci_make_prefix() {
  local name=$1 arch=$2 prefix="$QCI_WINE_ROOT/$1"
  if [ ! -f "$prefix/.qci-ready" ]; then
    rm -rf "$prefix"
    mkdir -p "$QCI_WINE_ROOT"
    echo "making Wine prefix $prefix ($arch)" >&2
    WINEPREFIX="$prefix" WINEARCH="$arch" wineboot -i >/dev/null 2>&1
    if [ "$name" != run ]; then
      # Without a window manager, managed windows make Wine wait seconds for
      # state changes that never come; the tests' windows need no manager.
      WINEPREFIX="$prefix" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    fi
    WINEPREFIX="$prefix" wineserver -w
    touch "$prefix/.qci-ready"
  fi
  echo "$prefix"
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

qci_session_stop() {
  local pid
  for pid in "${qci_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${qci_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
