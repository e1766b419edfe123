#!/usr/bin/env bash
# Bad payload inputs must stop the build with a message naming the file, and leave no setup.exe.
set -u
src=$1 work=$2
python=${QCI_PYTHON:-python3}
rm -rf "$work"; mkdir -p "$work"
fails=0
check() {  # what, expected-text, command...
  local what=$1 text=$2; shift 2
  local out
  if out=$("$@" 2>&1); then
    echo "FAIL: $what: succeeded"; fails=$((fails + 1)); return
  fi
  # CMake wraps long messages: compare with the lines joined.
  if ! tr -s ' \n' '  ' <<<"$out" | grep -qF -- "$text"; then
    echo "FAIL: $what: message lacks '$text':"; echo "$out" | tail -5; fails=$((fails + 1)); return
  fi
  echo "ok: $what"
}

head -c 2097153 /dev/zero > "$work/big.bin"
head -c 2097152 /dev/zero > "$work/limit.bin"
mkdir -p "$work/folder.bin"
pack="$src/tools/pack_payload.py"
check "pack: missing file" "'$work/none.bin': file not found" "$python" "$pack" "$work/none.bin" "$work/out.z"
check "pack: too large" "'$work/big.bin': larger than 2097152 bytes" "$python" "$pack" "$work/big.bin" "$work/out.z"
check "pack: a folder" "'$work/folder.bin': not a regular file" "$python" "$pack" "$work/folder.bin" "$work/out.z"
if [ -e "$work/out.z" ]; then echo "FAIL: a refused payload left a stream"; fails=$((fails + 1)); fi
if "$python" "$pack" "$work/limit.bin" "$work/out.z" && [ "$(head -c 2 "$work/out.z" | od -An -tx1 | tr -d ' ')" = 78da ]; then
  echo "ok: pack: exactly 2097152 bytes"
else
  echo "FAIL: pack: exactly 2097152 bytes"; fails=$((fails + 1))
fi

# The whole build: refused at configure time, and at build time when the input changes later.
cfg=(-S "$src" -DQCI_BUILD_TESTS=OFF -DPayloadSoundLibrary="$work/fmod.dll")
check "configure: missing payload" "payload '$work/fmod.dll' (PayloadSoundLibrary): file not found" \
  cmake -B "$work/b1" "${cfg[@]}"
cp "$work/big.bin" "$work/fmod.dll"
check "configure: oversized payload" "payload '$work/fmod.dll' (PayloadSoundLibrary): 2097153 bytes, larger than 2097152" \
  cmake -B "$work/b2" "${cfg[@]}"
head -c 1000 /dev/urandom > "$work/fmod.dll"
if cmake -B "$work/b3" "${cfg[@]}" >/dev/null; then
  cp "$work/big.bin" "$work/fmod.dll"
  check "build: payload grew after configure" "payload '$work/fmod.dll': larger than 2097152 bytes" \
    cmake --build "$work/b3" --target setup
  if [ -e "$work/b3/setup.exe" ]; then echo "FAIL: setup.exe was made"; fails=$((fails + 1)); fi
else
  echo "FAIL: configure with a good payload"; fails=$((fails + 1))
fi
for b in b1 b2; do
  if [ -e "$work/$b/setup.exe" ]; then echo "FAIL: $b made setup.exe"; fails=$((fails + 1)); fi
done
rm -rf "$work"
[ $fails -eq 0 ]
