#!/usr/bin/env bash
# The set-up on machines unlike this one, in a scratch copy of the checkout's scripts with
# commands replaced by shims on PATH: an old Node.js, an arm64 processor, a user without root
# or sudo, a changed llama.cpp build folder, and two set-ups at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_in() {  # expect_in <file> <text> <what>
  grep -qF -- "$2" "$1" || { fail "$3: no '$2' in:"; cat "$1" >&2; }
}

eventually() {  # eventually <file> <text>: waits up to 20 s for the text to appear
  for _ in $(seq 200); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

clone=$scratch/clone
mkdir -p "$clone/ui" "$clone/cmake"
cp -r "$root/scripts" "$clone/"
cp "$root/cmake/KarveloLlama.cmake" "$clone/cmake/"
cp "$root/ui/package.json" "$root/ui/package-lock.json" "$clone/ui/"
real_node=$(command -v node)
shim() {  # shim <folder> <name> <script body>
  mkdir -p "$1"
  printf '#!/bin/sh\n%s\n' "$3" >"$1/$2"
  chmod +x "$1/$2"
}

# Every Debian package present, but Debian 12's own Node.js 18: the set-up stops at once and
# says what to install.
shims=$scratch/old-node
shim "$shims" dpkg-query 'for a; do case $a in -*) ;; *) echo "$a install ok installed" ;; esac; done'
shim "$shims" node 'echo v18.19.0'
if PATH=$shims:$PATH KARVELO_CACHE=$scratch/cache "$clone/scripts/setup.sh" 2>"$scratch/old-node.err"; then
  fail "the set-up went on with Node.js 18"
fi
expect_in "$scratch/old-node.err" "needs Node.js 20.19 or later" "old node"
expect_in "$scratch/old-node.err" "found v18.19.0" "old node"
for version in v20.19.0 v22.12.0 v24.1.0; do
  shim "$shims" node "echo $version"
  (PATH=$shims:$PATH && source "$clone/scripts/common.sh" && require_node) || fail "refused $version"
done
for version in v20.18.1 v21.7.0 v22.11.0; do
  shim "$shims" node "echo $version"
  if (PATH=$shims:$PATH && source "$clone/scripts/common.sh" && require_node 2>/dev/null); then
    fail "accepted $version"
  fi
done

# A user without root and without sudo: the missing packages (of one query for all, in the
# list's order) and the command to install them; the installed ones are not named.
tools=$scratch/tools
mkdir -p "$tools"
for tool in bash env dirname grep nproc cat; do ln -s "$(command -v "$tool")" "$tools/"; done
shim "$tools" id 'echo 1000'
shim "$tools" dpkg-query 'for a; do case $a in
  -*) ;;
  build-essential | chromium) echo "$a unknown ok not-installed" ;;
  libgtest-dev) ;;
  *) echo "$a install ok installed" ;;
esac; done'
shim "$tools" node 'echo v22.12.0'
if PATH=$tools "$clone/scripts/setup-packages.sh" 2>"$scratch/no-root.err"; then
  fail "the set-up went on without root"
fi
expect_in "$scratch/no-root.err" "not root and has no sudo" "no root"
expect_in "$scratch/no-root.err" \
  "apt-get install -y --no-install-recommends build-essential libgtest-dev chromium" "no root"

# An arm64 machine: the page build's bindings for arm64 and glibc, at the lock file's versions,
# and nothing for x86-64.
shim "$scratch/arm64" node "exec $real_node --require $scratch/arm64/arch.cjs \"\$@\""
echo "Object.defineProperty(process, 'arch', { value: 'arm64' })" >"$scratch/arm64/arch.cjs"
PATH=$scratch/arm64:$PATH node "$clone/scripts/npm-host-bindings.mjs" --print "$clone/ui" >"$scratch/arm64.out"
expect_in "$scratch/arm64.out" "@rolldown/binding-linux-arm64-gnu@" "arm64"
expect_in "$scratch/arm64.out" "lightningcss-linux-arm64-gnu@" "arm64"
if grep -q "x64\|musl" "$scratch/arm64.out"; then fail "arm64 got: $(cat "$scratch/arm64.out")"; fi

# A new llama.cpp build folder (another compiler, flags or processor) replaces the cached one.
for build in one two; do
  mkdir -p "$scratch/llama-$build/install/include" "$scratch/llama-$build/install/lib"
  touch "$scratch/llama-$build/install/include/llama.h"
done
mkdir -p "$scratch/project"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(t NONE)\ninclude(%s)\n' \
  "$clone/cmake/KarveloLlama.cmake" >"$scratch/project/CMakeLists.txt"
for build in one two; do
  KARVELO_LLAMA_DIR=$scratch/llama-$build cmake -S "$scratch/project" -B "$scratch/project/build" \
    >/dev/null
done
expect_in "$scratch/project/build/CMakeCache.txt" "KARVELO_LLAMA_DIR:PATH=$scratch/llama-two" "llama dir"

# Two set-ups at once: the second waits for the first's lock, then goes on.
(
  exec 8>"$scratch/held.lock"
  flock 8
  echo locked >"$scratch/holder.out"
  exec sleep 30
) &
holder=$!
eventually "$scratch/holder.out" "locked" || fail "the first set-up took no lock"
(source "$clone/scripts/common.sh" && hold_lock "$scratch/held.lock" && echo acquired) \
  >"$scratch/second.out" 2>"$scratch/second.err" &
second=$!
eventually "$scratch/second.err" "waiting for another set-up to finish" || fail "the second did not wait"
[ ! -s "$scratch/second.out" ] || fail "the second went on while the first held the lock"
kill "$holder"
wait "$second" || true
expect_in "$scratch/second.out" "acquired" "lock"
grep -q 'hold_lock "$dest.lock"' "$clone/scripts/setup-llama.sh" || fail "setup-llama.sh takes no lock"
grep -q 'hold_lock "$KARVELO_ROOT/build/.setup.lock"' "$clone/scripts/setup.sh" || fail "setup.sh takes no lock"

[ "$failures" -eq 0 ] && echo "set-up checks passed"
exit "$failures"
