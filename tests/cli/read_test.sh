#!/usr/bin/env bash
# `lumora read` on a synthesized sheet prints the DecodeResult with the marked values; bad usage
# exits 2 and a broken file exits 1 with the command's error text. `lumora-synth` is deterministic.
set -euo pipefail
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$build/lumora-synth" --out "$dir" --seed 3 --dpi 150 --encoding jpeg-rgb --rotation 0.5 --shift-x 120 >/dev/null
"$build/lumora" read "$dir/sheet-0001.pdf" --template "$dir/template.json" --blank "$dir/blank.png" >"$dir/out.json"

value() { grep -o "\"$1\": *\"[0-9_]*\"" "$2" | head -1 | sed 's/.*: *"\(.*\)"/\1/'; }
for field in roll booklet paper; do
  expected=$(value "$field" "$dir/expected.json")
  read_value=$(grep -A1 "\"field_id\": \"$field\"" "$dir/out.json" | grep '"value"' | sed 's/.*: *"\(.*\)".*/\1/')
  [[ -n $expected && $read_value == "$expected" ]] || { echo "field $field: read '$read_value', marked '$expected'"; exit 1; }
done
grep -q '"blank_status": "used"' "$dir/out.json" || { echo "blank_status is not used"; exit 1; }

# The synthesizer is deterministic: the same options and seed give the same files.
"$build/lumora-synth" --out "$dir/again" --seed 3 --dpi 150 --encoding jpeg-rgb --rotation 0.5 --shift-x 120 >/dev/null
for f in sheet-0001.pdf blank.png template.json expected.json; do
  cmp -s "$dir/$f" "$dir/again/$f" || { echo "lumora-synth output $f differs between two runs"; exit 1; }
done
"$build/lumora-synth" --help | grep -q -- "--encoding E" || { echo "lumora-synth --help lacks the options"; exit 1; }

set +e
"$build/lumora" read "$dir/sheet-0001.pdf" >/dev/null 2>&1; [[ $? == 2 ]] || { echo "missing --template must exit 2"; exit 1; }
echo "not a pdf" >"$dir/bad.pdf"
err=$("$build/lumora" read "$dir/bad.pdf" --template "$dir/template.json" 2>&1 >/dev/null); code=$?
[[ $code == 1 && $err == "failed to load pdf: "* ]] || { echo "bad pdf: exit $code, '$err'"; exit 1; }
echo "lumora read: ok"
