#!/usr/bin/env bash
# Configures, builds and runs every test: the GCC build with all test tiers, the Windows
# host cross-built with mingw-w64 with its tests under Wine, then the Clang build with
# ASan/UBSan that runs the sanitizer-labelled tests and each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${ORVANEL_FUZZ_SECONDS:-20}

cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

cmake --preset wine
cmake --build --preset wine -j "$jobs"
ctest --preset wine -j "$jobs"

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target sanitizer_checks
ORVANEL_FUZZ_SECONDS=$fuzz_seconds ctest --test-dir build/fuzz -L 'fuzz|sanitize' --output-on-failure -j "$jobs"
