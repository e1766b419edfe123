#!/usr/bin/env bash
# Installs what building and testing setup.exe needs, from Debian's packages.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  cmake make ninja-build
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  dpkg-dev
  googletest
  wine wine64 wine32:i386
  xvfb xauth x11-utils x11-apps xdotool
  locales
  python3
  zopfli
  osslsigncode openssl
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Czech texts are checked under a Czech locale.
if ! locale -a 2>/dev/null | grep -qi '^cs_CZ\.utf-\?8$'; then
  if ! grep -q '^cs_CZ.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'cs_CZ.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  if ! grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'en_US.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >/dev/null
fi

# zlib, the tests' reference for setup.exe's inflater, is built from Debian's own
# zlib source package, of the release that the machine's mingw-w64 zlib comes
# from, into .cache/zlib/source. apt
# fetches and checks it as any package (the archive's signed Release files,
# through the machine's keyring), with a sources list, lists and cache of its
# own: the machine's package sources and state are left as they are.
repo=$(cd "$(dirname "$0")/.." && pwd)
zlib_cache="$repo/.cache/zlib"
if [ ! -e "$zlib_cache/source/.complete" ]; then
  # The machine's source entries ("file:line" or "file:stanza") whose lists carry the package.
  entries_carrying() {
    apt-get indextargets --format '$(FILENAME) $(SOURCESENTRY)' 'Identifier: Packages' |
      while read -r list entry; do
        # Not grep -q: an early exit would break the pipe and fail under pipefail.
        if /usr/lib/apt/apt-helper cat-file "$list" 2>/dev/null | grep -x "Package: $1" >/dev/null; then
          echo "$entry"
        fi
      done | sort -u
  }
  entries=$(entries_carrying libz-mingw-w64-dev)
  if [ -z "$entries" ]; then
    as_root apt-get update -qq
    entries=$(entries_carrying libz-mingw-w64-dev)
  fi
  if [ -z "$entries" ]; then
    echo "setup-deps: none of the machine's package sources carries libz-mingw-w64-dev" >&2
    exit 1
  fi
  apt_dir="$zlib_cache/apt"
  rm -rf "$zlib_cache"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache" "$zlib_cache/download"
  : >"$apt_dir/sources.list"
  # apt downloads as its own unprivileged user where it can write.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$zlib_cache/download"; fi
  # The same entries for source packages: a deb822 stanza with its Types made
  # deb-src (Signed-By and the rest kept), a one-line entry begun with deb-src.
  for entry in $entries; do
    file=${entry%:*} at=${entry##*:}
    case "$file" in
      *.sources)
        awk -v want="$at" '
          /^[ \t]*#/ { next }
          /^[ \t]*$/ { if (open) { n++; open = 0 } next }
          { open = 1
            if (n + 1 == want) print (tolower($1) == "types:" ? "Types: deb-src" : $0) }
        ' "$file" >>"$apt_dir/sources.list.d/zlib.sources"
        echo >>"$apt_dir/sources.list.d/zlib.sources" ;;
      *)
        sed -n "${at}s/^[[:space:]]*deb[[:space:]]/deb-src /p" "$file" >>"$apt_dir/sources.list" ;;
    esac
  done
  # The machine's update hooks are for its own lists, not these.
  printf '#clear APT::Update::Pre-Invoke;\n#clear APT::Update::Post-Invoke;\n#clear APT::Update::Post-Invoke-Success;\n' \
    >"$apt_dir/apt.conf"
  private=(-c "$apt_dir/apt.conf"
    -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Acquire::Languages=none)
  apt-get -qq "${private[@]}" update
  (cd "$zlib_cache/download" && apt-get -qq "${private[@]}" source zlib)
  mv "$zlib_cache"/download/zlib-*/ "$zlib_cache/source"
  mv "$zlib_cache"/download/*.dsc "$zlib_cache/"
  rm -rf "$apt_dir" "$zlib_cache/download"
  touch "$zlib_cache/source/.complete"
fi
