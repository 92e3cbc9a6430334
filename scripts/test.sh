#!/usr/bin/env bash
# Runs every test of the project from a clean clone on a fresh Debian 12 machine: installs what is
# needed, builds, runs the C++ tests (once normally, once under AddressSanitizer and
# UndefinedBehaviorSanitizer), the Debian package's checks, a short fuzzing run, the UI's unit tests
# and the end-to-end tests.
# Artifacts (screenshots, reports) land in artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p artifacts

scripts/setup.sh

echo "== build (release, warnings as errors)"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_WERROR=ON
echo "== C++ tests"
(cd build && ctest --output-on-failure -j2)
cp -f build/accuracy.md artifacts/ 2>/dev/null || true
cp -f build/conditions.md artifacts/ 2>/dev/null || true
echo "== the Debian package: built from this build, checked, and started from its files"
scripts/test-package.sh build

echo "== build (address and undefined-behaviour sanitizers)"
# Only what the light tests need: the test programs and the command-line tools they drive.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=ON -DLUMORA_WERROR=ON \
  -DLUMORA_BUILD_DESKTOP=OFF -DLUMORA_WITH_UI=OFF >/dev/null
ninja -C build-asan omr_tests host_tests shell_tests kill_loop_tests lumora lumora-synth
echo "== C++ tests under sanitizers"
# Heavy suites (accuracy, load, window) run once, in the release build.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j2 -LE heavy)

echo "== fuzzing (clang, sanitizers): every input that ever failed, then each target for 20 s"
scripts/fuzz.sh 20

# The UI's fake host is checked against the build's `lumora invoke --lines`: here it must run.
export LUMORA_CONTRACT_REQUIRED=1
for extra in scripts/test-ui.sh scripts/test-e2e.sh; do
  if [[ -x $extra ]]; then
    echo "== $extra"
    "$extra"
  fi
done
echo "== all tests passed"
