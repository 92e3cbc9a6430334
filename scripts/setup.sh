#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine (run as root): Debian packages for
# the build, the tests and the desktop window, and the npm packages of the UI, the stand-in server
# and the end-to-end tests from their lock files. Safe to run again: it only adds what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  # reading engine and host
  libqpdf-dev libturbojpeg0-dev libjpeg62-turbo-dev libspng-dev libdeflate-dev zlib1g-dev libssl-dev nlohmann-json3-dev
  # 1-bit scans: CCITT fax images through libtiff, JBIG2 images through jbig2dec
  libtiff-dev libjbig2dec0-dev
  libbrotli-dev libcurl4-openssl-dev libsodium-dev libcpp-httplib-dev
  # desktop window
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests and tools
  libgtest-dev libgmock-dev libbenchmark-dev poppler-utils qpdf brotli minisign xvfb xauth chromium curl
  # the Debian package and its checks (scripts/package.sh, scripts/test-package.sh)
  dpkg-dev lintian desktop-file-utils appstream librsvg2-bin man-db x11-utils
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  nodejs npm
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# Node and npm may come with the machine rather than from Debian; keep those.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages, from each lock file present.
scripts/npm-install.sh ui devserver tests/e2e
echo "setup: done"
