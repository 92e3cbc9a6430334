#!/usr/bin/env bash
# Fuzzes what the station takes from outside (scanned PDFs, templates, blank pages, record files,
# bridge messages, update releases and their signatures) with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   default 20: eight targets, about three minutes in all
# Builds build-fuzz/ with clang, makes seed inputs with the synthesizer, replays every input that
# ever failed (tests/fuzz/regressions/TARGET/), then fuzzes each target for the given time. One
# input may take at most 5 s (2 s uninstrumented) and 1 GiB; a crash, a sanitizer report, a slower or larger input fails
# the run and is left in build-fuzz/failures/ (add it to the regression folder once fixed).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=build-fuzz
targets=(template page bilevel blank mask record bridge update)

# -O1 with line tables, assertions on: libFuzzer's usual build, and a third of -O3's build time.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DLUMORA_FUZZ=ON \
  -DLUMORA_WERROR=OFF -DLUMORA_BUILD_TESTS=OFF -DLUMORA_BUILD_DESKTOP=OFF -DLUMORA_WITH_UI=OFF >/dev/null
ninja -C "$build" lumora-synth "${targets[@]/#/fuzz_}"

# Seeds: one small synthesized sheet, its template and blank page, plus the kept seeds.
seeds=$build/seeds
rm -rf "$seeds" "$build"/synth*
for t in "${targets[@]}"; do mkdir -p "$seeds/$t"; cp tests/fuzz/seeds/$t/* "$seeds/$t/" 2>/dev/null || true; done
"$build/lumora-synth" --out "$build/synth" --seed 3 --count 1 --dpi 60 >/dev/null
cp "$build/synth/template.json" "$seeds/template/"
cp "$build/synth/sheet-0001.pdf" "$seeds/page/"
# Black-and-white sheets: the fax and JBIG2 codecs' inputs.
for e in ccitt-g4 ccitt-g3-2d jbig2 flate-1bit; do
  "$build/lumora-synth" --out "$build/synth-$e" --seed 3 --count 1 --dpi 60 --encoding $e >/dev/null
  cp "$build/synth-$e/sheet-0001.pdf" "$seeds/page/sheet-$e.pdf"
done
cp "$build/synth/blank.png" "$seeds/blank/"
{ printf '\001\003\002'; cat "$build/synth/sheet-0001.pdf"; } >"$seeds/mask/sheet.bin"
# Two fax pages, so that the second gets the band (the first is masked whole).
qpdf --empty --pages "$build/synth-ccitt-g4/sheet-0001.pdf" "$build/synth-ccitt-g4/sheet-0001.pdf" -- "$build/synth/g4-twice.pdf"
{ printf '\001\007\002'; cat "$build/synth/g4-twice.pdf"; } >"$seeds/mask/sheet-g4.bin"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TMPDIR=$(mktemp -d)
trap 'rm -rf "$TMPDIR"' EXIT
mkdir -p "$build/failures"
# The time limit is counted on the wall clock, and the instrumented build runs 3-5 times slower than
# the release build that must stay within 2 s: 5 s here, so that a busy machine does not fail a run.
limits=(-timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=1024 "-artifact_prefix=$build/failures/")
for t in "${targets[@]}"; do
  regressions=tests/fuzz/regressions/$t
  log=$TMPDIR/$t.log
  if compgen -G "$regressions/*" >/dev/null; then
    echo "== fuzz_$t: regression corpus ($(ls "$regressions" | wc -l) inputs)"
    if ! "$build/fuzz_$t" "${limits[@]}" "$regressions"/* >"$log" 2>&1; then
      tail -n 40 "$log"; echo "fuzz_$t failed on its regression corpus"; exit 1
    fi
  fi
  echo "== fuzz_$t: ${seconds} s"
  work=$TMPDIR/corpus-$t
  mkdir -p "$work"
  if ! "$build/fuzz_$t" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work" "$seeds/$t" >"$log" 2>&1; then
    tail -n 40 "$log"; echo "fuzz_$t failed: the input is in $build/failures/"; exit 1
  fi
  # Executions, coverage (edges, features), corpus size, peak memory.
  awk '/DONE/ {for (i = 1; i <= NF; i++) if ($i ~ /^(cov|ft|corp):$/) done = done " " $i " " $(i + 1)}
       /^stat::number_of_executed_units/ {runs = $2} /^stat::peak_rss_mb/ {rss = $2}
       END {printf "   %s executions,%s, peak %s MB\n", runs, done, rss}' "$log"
done
echo "== fuzzing passed"
