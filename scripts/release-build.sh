#!/usr/bin/env bash
# The Release build with clang at -O2, warnings as errors: libraries, tools and tests are built,
# nothing is run. It catches what the g++ sanitizer build of scripts/test.sh cannot: optimiser
# warnings and code only one compiler accepts.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${RELEASE_BUILD_DIR:-build/release-clang}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVEKFTP_WERROR=ON -DVEKFTP_BENCH=OFF \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build"
