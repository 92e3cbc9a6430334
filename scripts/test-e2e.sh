#!/usr/bin/env bash
# End-to-end scenarios: Debian's Chromium (playwright-core, never a downloaded browser) against the
# station in browser mode and the stand-in institution server. Builds the UI (demo build: stand-in
# address, test captcha), re-links `build/lumora` so it embeds that UI when a build exists, runs the
# scenarios headless and leaves screenshots in artifacts/. The stand-in server listens on
# localhost:8787 while the scenarios run, or on LUMORA_E2E_SERVER_PORT when it is set (the UI is
# then built against that port). Bounded: the whole run stops after 25 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p artifacts

scripts/npm-install.sh ui devserver tests/e2e

echo "== e2e: build the UI"
if [[ -n ${LUMORA_E2E_SERVER_PORT:-} ]]; then
  # Vite lets the environment override .env.demo: point the UI at this run's stand-in.
  export VITE_SERVER_BASE_URL=http://localhost:$LUMORA_E2E_SERVER_PORT
fi
(cd ui && npm run build --silent)

if [[ -f build/build.ninja ]]; then
  echo "== e2e: re-link build/lumora with the fresh UI"
  # The embedded copy is remade when the UI build's stamp is newer than it; the build above ran
  # outside ninja (perhaps against another stand-in port), so say that it happened.
  if [[ -f build/generated/embedded/ui-build.stamp ]]; then touch build/generated/embedded/ui-build.stamp; fi
  ninja -C build -j2 lumora >/dev/null
fi

# The scenarios that gate a test run (every one); LUMORA_E2E_ALL=1 runs every file of the folder.
# The upload scenario's drain under random faults takes 50 copies here (about a minute); run it
# alone for the 200 of its default. Likewise the audit scenario's batch (below).
gating=(scenarios/station.test.mjs scenarios/console.test.mjs scenarios/designer.test.mjs scenarios/history.test.mjs scenarios/screens.test.mjs
  scenarios/review.test.mjs scenarios/uploads.test.mjs scenarios/audit.test.mjs)
export LUMORA_E2E_DRAIN_COPIES=${LUMORA_E2E_DRAIN_COPIES:-50}
# The audit scenario reads 40 sheets here (about 40 s); run it alone for the 200 of its default.
export LUMORA_E2E_AUDIT_SHEETS=${LUMORA_E2E_AUDIT_SHEETS:-40}
if [[ -n ${LUMORA_E2E_ALL:-} ]]; then gating=(scenarios/); fi

echo "== e2e: scenarios (${gating[*]})"
cd tests/e2e
timeout --kill-after=10 1500 node --test --test-concurrency=1 --test-reporter=spec "${gating[@]}"
