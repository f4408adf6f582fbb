#!/usr/bin/env bash
# Sets up everything a build needs on a Debian 12 machine, then builds the given presets
# (default: release). Safe to run again: it installs only what is missing and rebuilds
# incrementally; llama.cpp is built once per machine, compiler, flag set and processor and
# cached outside the checkout. A second set-up of the same checkout waits for the first.
source "$(dirname "$0")/common.sh"

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release)

# One set-up of this checkout at a time.
hold_lock "$KARVELO_ROOT/build/.setup.lock"

"$KARVELO_ROOT/scripts/setup-packages.sh"
# The Node.js of the page build comes first on PATH for the rest of the set-up, and the build
# runs it by its path.
KARVELO_NODE=$("$KARVELO_ROOT/scripts/setup-node.sh")
[ "$(command -v node)" = "$KARVELO_NODE" ] || PATH=$(dirname "$KARVELO_NODE"):$PATH
KARVELO_LLAMA_DIR=$("$KARVELO_ROOT/scripts/setup-llama.sh")
export KARVELO_LLAMA_DIR

# npm packages of the project's own lock files (the tools' at the top, the page's in ui/; not
# whatever else lies in the checkout), exactly as they pin them, without install scripts; then
# the native bindings of this host, which npm counts as optional.
for dir in "$KARVELO_ROOT" "$KARVELO_ROOT/ui"; do
  lock=$dir/package-lock.json
  stamp="$dir/node_modules/.karvelo-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$lock" "$stamp"; then
    log "npm ci in ${dir#$KARVELO_ROOT/}"
    (cd "$dir" && npm ci --ignore-scripts --omit=optional --no-audit --no-fund --silent)
    node "$KARVELO_ROOT/scripts/npm-host-bindings.mjs" "$dir"
    cp "$lock" "$stamp"
  fi
done

# The compiler runs under ccache, whose objects are kept in the set-up cache by what went into
# them: a fresh clone, or another checkout, compiles only what differs from a build made
# before. Paths inside the checkout count as relative to it, so that checkouts in other folders
# share the objects of the release and debug presets. A sanitizer preset's objects are kept by
# their folder too: its reports name the source files by the folder its objects were compiled
# in, which must be this checkout's and not another's. The settings go into the launcher
# itself, so a build started by hand finds the same cache. Without ccache the compiler runs as
# it is.
compile_cache=""
if command -v ccache >/dev/null; then
  compile_cache="$KARVELO_CACHE/ccache"
  mkdir -p "$compile_cache"
  [ -f "$compile_cache/ccache.conf" ] || printf 'max_size = 10G\n' >"$compile_cache/ccache.conf"
fi
launcher_for() {  # launcher_for <preset>: the compiler launcher of the preset, or nothing
  [ -n "$compile_cache" ] || return 0
  local shared_folders=""
  case $1 in release | debug) shared_folders="CCACHE_NOHASHDIR=true;" ;; esac
  printf '%s' "$(command -v env);CCACHE_DIR=$compile_cache;CCACHE_BASEDIR=$KARVELO_ROOT;$shared_folders$(command -v ccache)"
}

# A preset is configured when its build folder is new or what its configuration was made from
# has changed: the presets file, the llama.cpp build, the Node.js or the compiler's launcher.
# Otherwise the build regenerates itself when a CMakeLists.txt changes.
cd "$KARVELO_ROOT"
for preset in "${presets[@]}"; do
  launcher=$(launcher_for "$preset")
  stamp="$KARVELO_ROOT/build/$preset/.karvelo-configured"
  key="$KARVELO_LLAMA_DIR $KARVELO_NODE $launcher $(sha256sum <CMakePresets.json)"
  if [ ! -f "build/$preset/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$key" ]; then
    cmake --preset "$preset" -DKARVELO_NODE="$KARVELO_NODE" -DCMAKE_C_COMPILER_LAUNCHER="$launcher" \
      -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" >/dev/null
    printf '%s' "$key" >"$stamp"
  fi
  cmake --build --preset "$preset" -j "$KARVELO_JOBS"
done
