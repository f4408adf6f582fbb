#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing, and Node.js when absent.
source "$(dirname "$0")/common.sh"

wanted=$(grep -vE '^\s*(#|$)' "$KARVELO_ROOT/scripts/packages.txt")
command -v node >/dev/null && command -v npm >/dev/null || wanted="$wanted nodejs npm"

missing=()
for pkg in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
