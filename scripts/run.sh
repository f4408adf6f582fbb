#!/usr/bin/env bash
# Sets everything up, builds the release preset and starts Karvelo with the given arguments.
source "$(dirname "$0")/common.sh"
"$KARVELO_ROOT/scripts/setup.sh" release
exec "$KARVELO_ROOT/build/release/bin/karvelo" "$@"
