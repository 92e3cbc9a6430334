#!/usr/bin/env bash
# The Debian package, checked as a packager would and started as a user would. Makes it from the
# release build (scripts/package.sh), runs lintian, desktop-file-validate, appstreamcli and
# man --warnings on it, unpacks it into a temporary root (dpkg -x) and runs the programs found
# there: `lumora --version`, `lumora read` on a synthesized sheet, and `lumora-desktop` under Xvfb
# against the stand-in server up to the sign-in page (screenshot artifacts/package-signin.png),
# with a station on other folders beside it, a second start that must bring the open window to the
# front rather than open another, and the window's size and position kept in window.json and
# restored at the next start.
# Outputs: artifacts/package/ (lintian.txt, validation.txt, control.txt: the package's control
# fields and size, apt-simulate.txt: what `apt install` of it pulls onto a minimal Debian 12).
# Usage: scripts/test-package.sh [BUILD_DIR]. The stand-in listens on LUMORA_E2E_SERVER_PORT
# (8787 by default), the port the build's UI was made for.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
port=${LUMORA_E2E_SERVER_PORT:-8787}
out=$PWD/artifacts/package
mkdir -p "$out"

fail() { echo "test-package: FAIL $*" >&2; exit 1; }

if [[ ${LUMORA_PACKAGE_TEST_INSIDE:-} != 1 ]]; then
  echo "== package: build"
  deb=$(scripts/package.sh --build-dir "$build" | tee /dev/stderr | tail -1)
  [[ -f $deb && $(basename "$deb") =~ ^lumora-desktop_[0-9.]+_[a-z0-9]+\.deb$ ]] || fail "no package: $deb"
  dpkg-deb --field "$deb" >"$out/control.txt"
  echo "size $(stat -c %s "$deb") bytes" >>"$out/control.txt"

  echo "== package: lintian"
  # Errors and warnings fail; informational tags are listed. (Run as root, lintian says so first.)
  lintian --fail-on error,warning --display-info "$deb" 2>&1 | { grep -v 'running with root privileges' || true; } | tee "$out/lintian.txt" ||
    fail "lintian: $(cat "$out/lintian.txt")"

  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg -x "$deb" "$root/fs"

  echo "== package: desktop entry, metadata, manual pages"
  {
    desktop=$(ls "$root"/fs/usr/share/applications/*.desktop)
    metainfo=$(ls "$root"/fs/usr/share/metainfo/*.metainfo.xml)
    echo "desktop-file-validate $(basename "$desktop")"
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    echo "appstreamcli validate --pedantic $(basename "$metainfo")"
    appstreamcli validate --no-net --pedantic --no-color "$metainfo" || fail "appstreamcli validate"
    # The tree as a software centre sees it: entry, metadata and icon belong together.
    echo "appstreamcli validate-tree"
    appstreamcli validate-tree --no-net --pedantic --no-color "$root/fs" || fail "appstreamcli validate-tree"
    for page in "$root"/fs/usr/share/man/man1/*.1.gz; do
      echo "man --warnings $(basename "$page")"
      warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
      [[ -z $warnings ]] || fail "man $page: $warnings"
    done
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 512x512; do
      [[ -f $root/fs/usr/share/icons/hicolor/$size/apps/$icon.png ]] || fail "no $size icon"
    done
    [[ -f $root/fs/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no scalable icon"
    [[ -x $root/fs/usr/bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop") ]] || fail "the entry's program is not in the package"
  } 2>&1 | tee "$out/validation.txt"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || exit 1

  echo "== package: what apt would install with it on a minimal Debian 12"
  # A status file of the priority required and important packages only; apt then resolves the
  # package's Depends (and the Recommends they bring) from the Debian archive as apt install would.
  if apt-cache policy libwebkit2gtk-4.1-0 | grep 'Candidate: [0-9]' >/dev/null; then
    node tests/package/minimal_status.mjs "$root/minimal-status" >/dev/null
    apt-get --simulate -o Dir::State::status="$root/minimal-status" install "$deb" >"$out/apt-simulate.txt" 2>&1 ||
      fail "apt cannot install the package on Debian 12: $(tail -5 "$out/apt-simulate.txt")"
    grep -E 'newly installed' "$out/apt-simulate.txt"
    apt-get --simulate --no-install-recommends -o Dir::State::status="$root/minimal-status" install "$deb" 2>&1 |
      grep -E 'newly installed' | sed 's/^/without recommends: /' | tee -a "$out/apt-simulate.txt"
  else
    echo "no package lists (apt-get update) here: skipped"
  fi

  echo "== package: the installed command line"
  version=$("$root/fs/usr/bin/lumora" --version)
  [[ $version == "lumora $(dpkg-deb --field "$deb" Version)" ]] || fail "lumora --version says '$version'"
  "$build/lumora-synth" --out "$root/sheets" --seed 3 --count 1 >/dev/null
  "$root/fs/usr/bin/lumora" read "$root/sheets/sheet-0001.pdf" --template "$root/sheets/template.json" \
    --blank "$root/sheets/blank.png" >"$root/read.json"
  node -e '
    const [read, expected] = process.argv.slice(1).map((f) => JSON.parse(require("fs").readFileSync(f, "utf8")));
    const got = Object.fromEntries(read.fields.map((f) => [f.field_id, f.value]));
    for (const [id, value] of Object.entries(expected[0].values)) {
      if (got[id] !== value) { console.error(`field ${id}: read ${got[id]}, marked ${value}`); process.exit(1); }
    }' "$root/read.json" "$root/sheets/expected.json" || fail "lumora read"
  echo "$version; lumora read: every field as marked"

  echo "== package: the installed window under Xvfb"
  LUMORA_PACKAGE_TEST_INSIDE=1 PACKAGE_ROOT=$root timeout 180 \
    xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build"
  echo "== package: passed ($deb)"
  exit 0
fi

# Inside Xvfb: a user with fresh folders, as after installing the package.
root=$PACKAGE_ROOT
# The unpacked tree's share/ comes first among the system's data folders, as /usr/share would
# hold it once installed: the icon theme finds the package's icon there.
export HOME=$root/home XDG_DATA_HOME=$root/home/.local/share XDG_CACHE_HOME=$root/home/.cache \
  XDG_CONFIG_HOME=$root/home/.config XDG_RUNTIME_DIR=$root/run LUMORA_DEBUG=1 \
  XDG_DATA_DIRS=$root/fs/usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
station=$root/fs/usr/bin/lumora-desktop
state=$XDG_DATA_HOME/com.quillon-desktop/window.json
desktop_id=$(basename "$root"/fs/usr/share/applications/*.desktop .desktop)
wm_class=$(sed -n 's/^StartupWMClass=//p' "$root/fs/usr/share/applications/$desktop_id.desktop")

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...
  local seconds=$1 what=$2; shift 2
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  fail "waited ${seconds}s for $what"
}
# The station's top-level windows that are on screen, topmost first. GTK also makes an unmapped
# 10x10 client-leader window of the same class and, with the application name set, the same name;
# it is never shown, so only viewable windows count.
station_windows() {
  local line id
  while read -r line; do
    id=${line%% *}
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then echo "$line"; fi
  done < <(xwininfo -root -children | grep -F '"Lumora Desktop"' || true)
}
export -f station_windows

node devserver/src/main.mjs --port "$port" >"$root/devserver.log" 2>&1 &
pids+=($!)
wait_for 10 "the stand-in server" curl -sf -o /dev/null "http://127.0.0.1:$port/__control/state"

"$station" 2>"$root/station.log" &
first=$!
pids+=($first)
# The UI asks the server for the signed-in user once its splash is done; then it shows sign-in.
wait_for 60 "the station's first request to the server" grep -q 'GET /v1/core/auth/' "$root/devserver.log"
wait_for 20 "the window's first paint" grep -q 'first paint' "$root/station.log"
# The splash stays at least 3 s and animates; the sign-in page after it stands still: take shots
# until two in a row are the same.
sleep 3.5
shot=$PWD/artifacts/package-signin.png
"$build/x_screenshot" "$root/previous.png" >/dev/null
for _ in $(seq 30); do
  sleep 0.5
  "$build/x_screenshot" "$shot" >"$root/shot.txt"
  cmp -s "$shot" "$root/previous.png" && break
  cp "$shot" "$root/previous.png"
done
cat "$root/shot.txt"
colours=$(sed -n 's/.*colours=//p' "$root/shot.txt")
((colours > 20)) || fail "the screenshot shows $colours colours: nothing drawn"

echo "-- the window's class is the menu entry's StartupWMClass"
windows=$(station_windows)
echo "$windows"
[[ $(grep -c . <<<"$windows") == 1 ]] || fail "expected one station window"
grep -qF "(\"$wm_class\" \"$wm_class\")" <<<"$windows" || fail "window class is not $wm_class"
echo "-- the window carries the package's icon"
xprop -id "$(awk '{print $1}' <<<"$windows")" _NET_WM_ICON | grep '_NET_WM_ICON(CARDINAL)' >/dev/null ||
  fail "the window has no icon"

first_window=$(awk '{print $1}' <<<"$windows")

echo "-- a station on other folders opens beside it, on top"
XDG_DATA_HOME=$root/other/data XDG_CACHE_HOME=$root/other/cache "$station" 2>"$root/other.log" &
other=$!
pids+=($other)
wait_for 20 "the other station's window" bash -c '[[ $(station_windows | grep -c .) == 2 ]]'
# xwininfo lists the top-level windows from the top of the stack down.
[[ $(station_windows | head -1 | awk '{print $1}') != "$first_window" ]] || fail "the other station is not on top"

echo "-- a second start brings the open window to the front and ends"
DESKTOP_STARTUP_ID="second-start_TIME0" timeout 20 "$station" 2>"$root/second.log" || fail "second start: $(cat "$root/second.log")"
cat "$root/second.log"
wait_for 10 "the running station to be asked" grep -q 'a second start brought the window to the front' "$root/station.log"
station_windows
[[ $(station_windows | grep -c .) == 2 ]] || fail "a window opened for the second start"
[[ $(station_windows | head -1 | awk '{print $1}') == "$first_window" ]] || fail "the station's window is not on top"
# The launcher's start-up notification went to the open window, which completes it.
xprop -id "$first_window" _NET_STARTUP_ID | grep -qF '"second-start_TIME0"' || fail "start-up id not handed over"
kill -0 "$first" || fail "the running station ended"
kill "$other" || fail "the other station ended by itself: $(tail -5 "$root/other.log")"

echo "-- the window's size and position are kept and restored"
wait_for 5 "window.json" test -s "$state"
node -e 'const g = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  if (g.width !== 800 || g.height !== 600 || typeof g.x !== "number") { console.error(g); process.exit(1); }' "$state" ||
  fail "window.json after the first start: $(cat "$state")"
kill "$first"; wait "$first" 2>/dev/null || true
# As if the user had moved and resized it before closing.
printf '{"width": 900, "height": 640, "x": 60, "y": 40, "maximized": false}' >"$state"
"$station" 2>"$root/station2.log" &
pids+=($!)
wait_for 20 "the station's window" bash -c '[[ -n $(station_windows) ]]'
geometry=$(station_windows)
echo "$geometry"
grep -qE ' 900x640\+60\+40 ' <<<"$geometry" || fail "window not restored to 900x640+60+40"
echo "-- nothing written next to the program"
[[ -z $(find "$root/fs" -newer "$root/shot.txt" -print -quit) ]] || fail "files written into the package's tree"
