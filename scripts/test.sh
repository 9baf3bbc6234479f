#!/usr/bin/env bash
# Installs what is missing, builds everything, gives every fuzz target a short run and runs the
# whole test suite with ctest.
# Usage: scripts/test.sh [build-folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${1:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel
# Every fuzz target for a short run, several side by side (see scripts/fuzz).
bash scripts/fuzz all "${SWEEPWRIGHT_FUZZ_SECONDS:-20}"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
