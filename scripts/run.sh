#!/usr/bin/env bash
# Builds everything and runs the scanning station against the stand-in institution server with its
# demo data. With a display it opens build/lumora-desktop signed out, at the splash; without one it
# runs `build/lumora serve` and prints the address to open in a browser. Ctrl+C stops everything.
#
# Demo sign-in: e-mail demo@lumora.test (or WhatsApp +91 98765 43210), one-time code 123456,
# unlock PIN 123456. The station's settings live in build/demo-data (fresh at every run): its watch
# folder is build/demo-station/watch (printed at the end) and its output folder
# build/demo-station/output; the synthesized demo sheets wait in build/demo-seed to be dropped in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== build the UI (demo build: stand-in server, test captcha)"
(cd ui && npm run build --silent)
# Embed this build even when an earlier one (say, of the end-to-end tests) was made for another port.
if [[ -f build/generated/embedded/ui-build.stamp ]]; then touch build/generated/embedded/ui-build.stamp; fi
echo "== build the host"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "built: build/lumora ($(build/lumora --version))"

# Demo data: sheets from the synthesizer when it is built, else the bundled seed of devserver/.
seed_args=()
if [[ -x build/lumora-synth ]]; then
  rm -rf build/demo-seed
  if build/lumora-synth --out build/demo-seed --seed 1 --count 12 --vary >/dev/null; then
    seed_args=(--seed-dir build/demo-seed)
    # Two more whose candidates left a column empty (booklet, then roll number): the reader
    # flags them, so the demo batch has something to review.
    if build/lumora-synth --out build/demo-seed/review --seed 4 --count 2 --vary-marking >/dev/null; then
      mv build/demo-seed/review/sheet-0001.pdf build/demo-seed/sheet-0013.pdf
      mv build/demo-seed/review/sheet-0002.pdf build/demo-seed/sheet-0014.pdf
    fi
    rm -rf build/demo-seed/review
  fi
fi

# Signed out at the splash: a data folder of its own, empty at every run.
rm -rf build/demo-data
mkdir -p build/demo-data
export XDG_DATA_HOME=$PWD/build/demo-data XDG_CACHE_HOME=$PWD/build/demo-data/cache

# The station's folders, set in its settings ("scan-folders.json") so Start works at once.
rm -rf build/demo-station
watch=$PWD/build/demo-station/watch
mkdir -p "$watch" build/demo-station/output build/demo-data/com.quillon-desktop
node -e 'process.stdout.write(JSON.stringify({input_folder: process.argv[1], output_folder: process.argv[2], pause_on_review: true}))' \
  "$watch" "$PWD/build/demo-station/output" >build/demo-data/com.quillon-desktop/scan-folders.json
demo_note() {
  echo "== the station watches $watch"
  echo "   sign in, open Assessment → Answer Sheet Scanning, unlock with the PIN, press Start scanning,
   then drop sheets in, for example:"
  echo "   cp $PWD/build/demo-seed/*.pdf $watch/"
}

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

node devserver/src/main.mjs --port 8787 --quiet "${seed_args[@]}" &
pids+=($!)
for _ in $(seq 50); do
  curl -s -o /dev/null http://127.0.0.1:8787/__control/state && break
  sleep 0.1
done

if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} && -x build/lumora-desktop ]]; then
  echo "== opening the station window (stand-in server on http://localhost:8787)"
  demo_note
  build/lumora-desktop
else
  echo "== no display: browser mode (stand-in server on http://localhost:8787)"
  demo_note
  build/lumora serve
fi
