#!/usr/bin/env bash
# Builds everything and runs the scanning station.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "built: build/lumora ($(build/lumora --version))"
