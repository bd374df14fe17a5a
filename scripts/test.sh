#!/usr/bin/env bash
# Builds a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test;
# with SANITIZER=thread, with ThreadSanitizer instead (default build dir build/tsan).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
case ${SANITIZER:-address} in
  thread) build=${BUILD_DIR:-build/tsan} sanitize=(-DVEKFTP_SANITIZE=OFF -DVEKFTP_TSAN=ON) ;;
  address) build=${BUILD_DIR:-build/test} sanitize=(-DVEKFTP_SANITIZE=ON -DVEKFTP_TSAN=OFF) ;;
  *) echo "SANITIZER is address or thread" >&2; exit 2 ;;
esac
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${sanitize[@]}" >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
