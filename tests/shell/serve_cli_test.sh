#!/usr/bin/env bash
# `lumora serve` as a user starts it: one address line with a fresh 64-hex-digit token, a bridge that
# refuses calls without the token and answers with it, bad usage exit 2, SIGTERM ends it with exit 0.
set -u
lumora=$1
dir=$(mktemp -d)
failures=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi; }

start() {
    XDG_DATA_HOME=$dir/data "$lumora" serve >"$dir/out$1" 2>"$dir/err$1" &
    pids[$1]=$!
    for _ in $(seq 1 100); do grep -q 'open http' "$dir/out$1" && break; sleep 0.1; done
}
start 1
start 2
trap 'kill ${pids[*]} 2>/dev/null; rm -rf "$dir"' EXIT
line=$(cat "$dir/out1")
check "address line" '[[ $line =~ ^lumora\ serve:\ open\ http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64})$ ]]'
port=${BASH_REMATCH[1]}
token=${BASH_REMATCH[2]}
check "a new token per launch" '[[ $(cat "$dir/out2") != *"$token"* ]]'

call='{"id":1,"kind":"service","name":"app.info","args":{}}'
status=$(curl -s -o /dev/null -w '%{http_code}' -X POST "http://127.0.0.1:$port/__bridge/call" -d "$call")
check "no token: 401" '[[ $status == 401 ]]'
answer=$(curl -s -X POST -H "X-Lumora-Token: $token" "http://127.0.0.1:$port/__bridge/call" -d "$call")
check "answered with the token" '[[ $answer == "{\"id\":1,\"ok\":{\"name\":\"Lumora Desktop\",\"version\":\"0.1.9\",\"identifier\":\"com.quillon-desktop\"}}" ]]'

"$lumora" serve --port nope >/dev/null 2>&1
check "bad port: exit 2" '[[ $? == 2 ]]'

kill -TERM "${pids[1]}"
wait "${pids[1]}"
check "SIGTERM: exit 0" '[[ $? == 0 ]]'
exit $((failures > 0))
