#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing, and Debian's Node.js and
# npm when there is no npm: npm fetches the page build's packages, and its Node.js when the
# system's is missing or too old (scripts/setup-node.sh).
source "$(dirname "$0")/common.sh"

wanted=$(grep -vE '^\s*(#|$)' "$KARVELO_ROOT/scripts/packages.txt")
command -v npm >/dev/null || wanted="$wanted nodejs npm"

# One query for the whole list (a package dpkg does not know is left out of its answer).
declare -A installed=()
while read -r pkg status; do
  [ "$status" = "install ok installed" ] && installed[$pkg]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' $wanted 2>/dev/null || true)

missing=()
for pkg in $wanted; do
  [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -gt 0 ]; then
  if ! can_be_root; then
    log "these Debian packages are missing: ${missing[*]}"
    log "installing them needs root, and this user is not root and has no sudo: as root, run"
    log "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    log "(or ask the machine's administrator to), then run the set-up again"
    exit 1
  fi
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
