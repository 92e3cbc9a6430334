#!/usr/bin/env bash
# The browser transport driven by headless Chromium: the fixture page takes the token from its
# address, calls commands and services through POST /__bridge/call, and writes the answers into
# its DOM, which Chromium dumps.
set -u
server=$1
dir=$(mktemp -d)
"$server" >"$dir/out" 2>"$dir/err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 1 100); do
    grep -q 'open http' "$dir/out" && break
    sleep 0.1
done
address=$(sed -n 's/^lumora serve: open //p' "$dir/out")
if [[ -z $address ]]; then
    echo "FAIL the server printed no address"; cat "$dir/err"; exit 1
fi
dom=$(timeout 90 /usr/bin/chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$dir/profile" --virtual-time-budget=15000 --dump-dom "$address" 2>"$dir/chromium.err")
failures=0
expect() {
    if [[ $dom == *"$1"* ]]; then echo "ok   $1"; else echo "FAIL missing: $1"; failures=$((failures + 1)); fi
}
expect 'transport: browser'
expect '"name": "Lumora Desktop"'
expect 'failed to read /nonexistent/lumora-fixture: No such file or directory'
expect 'command no_such_command not found'
expect 'set_window_theme can only be called from a window'
expect 'dialogs are not available in the browser'
expect 'failed to write file: No such file or directory'
expect '<title>fixture done</title>'
if ((failures)); then
    echo "--- DOM"; echo "$dom" | head -80; echo "--- chromium"; tail -20 "$dir/chromium.err"
    exit 1
fi
