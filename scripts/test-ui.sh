#!/usr/bin/env bash
# The UI's checks: lint (with the layering rules between features), type check and the Vitest unit
# tests of ui/, then the stand-in server's own tests (node's test runner). Installs their npm
# packages first when they are missing or their lock files changed (as scripts/setup.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/npm-install.sh ui devserver

echo "== ui: lint"
(cd ui && npx eslint . --max-warnings=0)
echo "== ui: type check"
(cd ui && npx tsc -p .)
echo "== ui: unit tests"
(cd ui && npx vitest run)
echo "== devserver: tests"
(cd devserver && node --test test/)
