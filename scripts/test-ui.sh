#!/usr/bin/env bash
# The UI's checks: lint (with the layering rules between features), type check and the Vitest unit
# tests of ui/, then the stand-in server's own tests (node's test runner). Needs the npm packages
# that scripts/setup.sh installs from the lock files.
set -euo pipefail
cd "$(dirname "$0")/.."

for dir in ui devserver; do
  if [[ -f $dir/package-lock.json && ! -d $dir/node_modules ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done

echo "== ui: lint"
(cd ui && npx eslint . --max-warnings=0)
echo "== ui: type check"
(cd ui && npx tsc -p .)
echo "== ui: unit tests"
(cd ui && npx vitest run)
echo "== devserver: tests"
(cd devserver && node --test test/)
