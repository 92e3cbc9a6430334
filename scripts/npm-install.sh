#!/usr/bin/env bash
# Installs the npm packages of each folder named with `npm ci`, from its lock file, when the folder
# has none installed yet or its lock file changed since they were: a copy of the lock file is kept in
# node_modules as the stamp. A folder without a lock file has nothing to install. Used by setup.sh
# and the test scripts.   scripts/npm-install.sh DIR...   (folders from the repository's root)
set -euo pipefail
cd "$(dirname "$0")/.."

(($#)) || { echo "usage: scripts/npm-install.sh DIR..." >&2; exit 2; }
for dir in "$@"; do
  [[ -f $dir/package-lock.json ]] || continue
  stamp=$dir/node_modules/.lumora-lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "npm-install: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
