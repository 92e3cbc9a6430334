#!/usr/bin/env bash
# Installs the npm packages of each folder named (default: every folder with a lock file: ui,
# devserver, tests/e2e) with `npm ci`, from its lock file, when the folder has none installed yet or
# its lock file changed since they were: a copy of the lock file is kept in node_modules as the stamp.
# A folder without a lock file has nothing to install. Used by setup.sh and the test scripts.
set -euo pipefail
cd "$(dirname "$0")/.."

(($#)) || set -- ui devserver tests/e2e
for dir in "$@"; do
  [[ -f $dir/package-lock.json ]] || continue
  stamp=$dir/node_modules/.lumora-lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "npm-install: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
