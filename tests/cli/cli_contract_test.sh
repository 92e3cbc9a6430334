#!/usr/bin/env bash
# The command-line contract: answers on stdout with exit 0, command errors on stderr with exit 1,
# unknown commands and bad usage with exit 2; --lines answers in input order.
set -u
lumora=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

check() {  # name expected-exit expected-stdout expected-stderr-substring -- command...
    local name=$1 want_code=$2 want_out=$3 want_err=$4
    shift 5
    local out err code
    out=$("$@" 2>"$dir/err")
    code=$?
    err=$(cat "$dir/err")
    if [[ $code != "$want_code" || $out != "$want_out" || $err != *"$want_err"* ]]; then
        echo "FAIL $name: exit $code (want $want_code)"
        echo "  stdout: $out"
        echo "  want:   $want_out"
        echo "  stderr: $err (want to contain: $want_err)"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

printf 'x' >"$dir/one.bin"
check "invoke answers" 0 '"eA=="' '' -- "$lumora" invoke read_file_base64 "{\"path\":\"$dir/one.bin\"}"
check "command error exits 1" 1 '' "failed to read $dir/none: No such file or directory" -- \
    "$lumora" invoke read_file_base64 "{\"path\":\"$dir/none\"}"
check "argument error exits 1" 1 '' 'invalid args `path` for command `read_file_base64`' -- \
    "$lumora" invoke read_file_base64
check "unknown command exits 2" 2 '' 'command no_such not found' -- "$lumora" invoke no_such '{}'
check "bad JSON exits 2" 2 '' 'invalid JSON' -- "$lumora" invoke read_file_base64 '{"path":'
check "no command exits 2" 2 '' 'usage' -- "$lumora" invoke
check "unknown subcommand exits 2" 2 '' 'unknown subcommand' -- "$lumora" frobnicate
check "version" 0 'lumora 0.1.9' '' -- "$lumora" --version
check "write then read back" 0 'null' '' -- "$lumora" invoke write_text_file "{\"path\":\"$dir/a.csv\",\"contents\":\"a,b\"}"
check "export refused" 1 '' 'exports can only be written as .csv or .txt' -- \
    "$lumora" invoke write_text_file "{\"path\":\"$dir/a.exe\",\"contents\":\"\"}"

deep=$(printf '[%.0s' $(seq 1 5000))
check "deep nesting refused" 2 '' 'nested deeper' -- "$lumora" invoke read_file_base64 "$deep"

help=$("$lumora" --help)
[[ $? == 0 && $help == *"invoke COMMAND"* ]] && echo "ok   help" || { echo "FAIL help"; failures=$((failures + 1)); }

# The record passphrase is the station's setting, read when the command runs: the variable, then
# station.json in the data folder, else the historical default (records written before still open).
# The command line uses it like the window does; without it a record written under it stays shut.
export XDG_DATA_HOME="$dir/data"
unset LUMORA_RECORD_PASSPHRASE
mkdir -p "$dir/data/com.quillon-desktop"
check "record under the default" 0 'null' '' -- "$lumora" invoke write_json "{\"path\":\"$dir/default.bkl\",\"json\":\"{}\"}"
check "record under the variable" 0 'null' '' -- \
    env LUMORA_RECORD_PASSPHRASE=s3cret "$lumora" invoke write_json "{\"path\":\"$dir/own.bkl\",\"json\":\"{\\\"roll\\\":1}\"}"
check "variable opens it" 0 '"{\"roll\":1}"' '' -- \
    env LUMORA_RECORD_PASSPHRASE=s3cret "$lumora" invoke read_json "{\"path\":\"$dir/own.bkl\"}"
check "default does not" 1 '' 'failed to decrypt scan json (wrong SCAN_JSON_ENCRYPTION_SECRET' -- \
    "$lumora" invoke read_json "{\"path\":\"$dir/own.bkl\"}"
printf '{"record_passphrase": "s3cret"}' >"$dir/data/com.quillon-desktop/station.json"
check "station.json opens it" 0 '"{\"roll\":1}"' '' -- "$lumora" invoke read_json "{\"path\":\"$dir/own.bkl\"}"
rm "$dir/data/com.quillon-desktop/station.json"
check "default record opens by default" 0 '"{}"' '' -- "$lumora" invoke read_json "{\"path\":\"$dir/default.bkl\"}"
check "records are this user's only" 0 '600' '' -- stat -c %a "$dir/own.bkl"
printf '{"output_group_shared": 1}' >"$dir/data/com.quillon-desktop/station.json"
check "a mistyped setting stops records" 1 '' 'failed to read station settings' -- \
    "$lumora" invoke read_json "{\"path\":\"$dir/default.bkl\"}"
printf '{"output_group_shared": true}' >"$dir/data/com.quillon-desktop/station.json"
check "shared output folder" 0 'null' '' -- "$lumora" invoke write_json "{\"path\":\"$dir/shared.bkl\",\"json\":\"{}\"}"
check "shared records are group-readable" 0 '640' '' -- stat -c %a "$dir/shared.bkl"
rm "$dir/data/com.quillon-desktop/station.json"

lines=$(printf '%s\n' \
    "{\"command\":\"read_file_base64\",\"args\":{\"path\":\"$dir/one.bin\"}}" \
    '{"command":"no_such","args":{}}' \
    'not json' \
    '' \
    "{\"command\":\"read_file_base64\",\"args\":{\"path\":\"$dir/a.csv\"}}" | "$lumora" invoke --lines)
code=$?
expected='{"ok":"eA=="}
{"error":"command no_such not found"}
{"error":"invalid JSON: '
if [[ $code == 0 && $lines == "$expected"* && $(echo "$lines" | wc -l) == 4 && $(echo "$lines" | tail -1) == '{"ok":"YSxi"}' ]]; then
    echo "ok   invoke --lines"
else
    echo "FAIL invoke --lines (exit $code):"
    echo "$lines"
    failures=$((failures + 1))
fi

# An error's kind stands beside its text: a reader of "error" alone sees what it always saw.
kinded=$(printf '%s\n' "{\"command\":\"scan_extract\",\"args\":{\"pdfPath\":\"$dir/none.pdf\"}}" | "$lumora" invoke --lines)
if [[ $kinded == "{\"error\":\"failed to load pdf: open $dir/none.pdf: No such file or directory\",\"errorKind\":\"file_not_found\"}" ]]; then
    echo "ok   invoke --lines error kind"
else
    echo "FAIL invoke --lines error kind: $kinded"
    failures=$((failures + 1))
fi

[[ $failures == 0 ]]
