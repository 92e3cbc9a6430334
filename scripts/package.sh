#!/usr/bin/env bash
# Makes the Debian package of the station, lumora-desktop_<version>_<arch>.deb, from a release build:
# the files of CMake's install rules (component "station", stripped) under /usr, its dependencies
# found by dpkg-shlibdeps from the libraries the programs link, and dpkg-deb.
#
# Usage: scripts/package.sh [options]
#   (no options)             the demo package: the stand-in institution server's address and the
#                            test captcha of ui/.env.demo, from the release build in build/ (made
#                            when missing, reused as scripts/test.sh left it)
#   --server-url URL         the institution's server base address (the UI's VITE_SERVER_BASE_URL);
#                            builds the institution's package: the UI in production mode with the
#                            Turnstile captcha, in a build folder of its own (build-package/)
#   --captcha-site-key KEY   the institution's Turnstile site key (VITE_TURNSTILE_SITE_KEY)
#   --organisation NAME      the institution's name shown by the UI (VITE_ORGANISATION_NAME)
#   --update-key BASE64      the minisign public key of the update server, Base64 of its .pub file
#                            (`base64 -w0 key.pub`; LUMORA_UPDATER_PUBLIC_KEY). Empty: updates refused
#   --update-endpoints LIST  the release descriptions, ";"-separated (LUMORA_UPDATER_ENDPOINTS)
#   --build-dir DIR          the build folder to use (default build/, or build-package/ with --server-url)
#   --out DIR                where the package is written (default: BUILD_DIR/package)
# Other VITE_* variables of the environment (analytics) reach the UI build as Vite reads them.
# NINJA_JOBS limits the build's parallel jobs.
#
# An installed station never replaces its own files: the package manager owns /usr, so the programs
# under /usr do not update themselves (the key and endpoints serve a station run from its build).
# Prints the package's path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."

server_url= captcha_key= organisation= update_key= update_key_set= endpoints= build_dir= out_dir=
while (($#)); do
  case $1 in
    --server-url) server_url=${2:?--server-url needs an address}; shift 2 ;;
    --captcha-site-key) captcha_key=${2:?}; shift 2 ;;
    --organisation) organisation=${2:?}; shift 2 ;;
    --update-key) update_key=${2-}; update_key_set=1; shift 2 ;;
    --update-endpoints) endpoints=${2:?}; shift 2 ;;
    --build-dir) build_dir=${2:?}; shift 2 ;;
    --out) out_dir=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
if [[ -n $update_key_set && -n $update_key && ${#update_key} -ne 152 ]]; then
  echo "package.sh: --update-key must be the 152 characters of base64 -w0 key.pub" >&2
  exit 2
fi
scripts/setup.sh >&2  # the build's Debian and npm packages, and the packaging tools
command -v dpkg-shlibdeps >/dev/null || { echo "package.sh: dpkg-shlibdeps missing (apt-get install dpkg-dev)" >&2; exit 1; }
command -v rsvg-convert >/dev/null || { echo "package.sh: rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 1; }

# Settings given here are (re)written into the build folder's cache; others stay as the build
# folder was configured.
settings=()
[[ -n $update_key_set ]] && settings+=("-DLUMORA_UPDATER_PUBLIC_KEY=$update_key")
[[ -n $endpoints ]] && settings+=("-DLUMORA_UPDATER_ENDPOINTS=$endpoints")

if [[ -n $server_url ]]; then
  build_dir=${build_dir:-build-package}
  mkdir -p "$build_dir"
  build_dir=$(cd "$build_dir" && pwd)
  echo "== package: the institution's UI (server $server_url)"
  [[ -n $captcha_key ]] || echo "package.sh: warning: no --captcha-site-key; the sign-in captcha will not load" >&2
  ui_dist=$build_dir/ui-dist
  (cd ui && npx tsc -p . &&
    env VITE_SERVER_BASE_URL="$server_url" VITE_CAPTCHA=turnstile VITE_TURNSTILE_SITE_KEY="$captcha_key" \
      ${organisation:+"VITE_ORGANISATION_NAME=$organisation"} \
      npx vite build --mode production --outDir "$ui_dist" --emptyOutDir --logLevel warn)
  settings+=("-DLUMORA_UI_DIST=$ui_dist" -DLUMORA_BUILD_TESTS=OFF)
else
  build_dir=${build_dir:-build}
  mkdir -p "$build_dir"
  build_dir=$(cd "$build_dir" && pwd)
fi
out_dir=${out_dir:-$build_dir/package}

echo "== package: build ($build_dir)"
# Configured every time (quick when nothing changed), so that tools installed since the last
# configuration, such as rsvg-convert, are found.
if [[ ! -f $build_dir/build.ninja ]]; then
  settings=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${settings[@]}")
fi
cmake -S . -B "$build_dir" -DLUMORA_BUILD_DESKTOP=ON -DLUMORA_WITH_UI=ON "${settings[@]}" >/dev/null
ninja -C "$build_dir" ${NINJA_JOBS:+-j$NINJA_JOBS} lumora lumora-desktop lumora-package-docs lumora-icons >/dev/null

version=$("$build_dir/lumora" --version | awk '{print $2}')
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/root
DESTDIR=$stage cmake --install "$build_dir" --prefix /usr --component station >/dev/null
# Stripped as dh_strip does: no symbols beyond those needed, no .comment or .note sections.
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage"/usr/bin/*
# Modes as Debian expects them, whatever the umask of the build was.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*

# Dependencies from the libraries the programs link (dpkg-shlibdeps reads a control file).
mkdir -p "$work/debian"
printf 'Source: lumora-desktop\n\nPackage: lumora-desktop\nArchitecture: any\n' >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O -e root/usr/bin/lumora -e root/usr/bin/lumora-desktop 2>"$work/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.log" >&2; exit 1; }
rm -rf "$work/debian"
[[ -n $depends ]] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
cat >"$stage/DEBIAN/control" <<EOF
Package: lumora-desktop
Version: $version
Architecture: $arch
Maintainer: Lumora Desktop developers <packaging@lumora-desktop.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Section: education
Priority: optional
Homepage: https://lumora-desktop.invalid/
Description: scanning station for exam answer sheets
 Lumora Desktop is the scanning station of an institution's examination cell
 and the desktop client of its web system. A document scanner drops one PDF
 per answer booklet into a watch folder; the station reads the OMR sheet on its
 first page (alignment by the printed corner marks, bubble grids for roll
 number and booklet number), sends doubtful sheets to a human review, files
 every sheet with an encrypted record, makes a masked copy for anonymous
 evaluation and uploads both to the institution's server.
 .
 The package holds the window, lumora-desktop, and the command line, lumora,
 which runs the station's commands and serves its interface to a browser.
EOF
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$out_dir"
deb=$out_dir/lumora-desktop_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "== package: $(du -h "$deb" | cut -f1), installs $(du -sh --exclude=DEBIAN "$stage" | cut -f1); Depends: $depends"
echo "$deb"
