#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz) with clang and runs each for SECONDS (default 5) on its
# seeds, so that a target that no longer builds, or that crashes, leaks or hangs soon, fails.
# FUZZ_PARALLEL targets run at once (default 4), FUZZ_BUILD_JOBS bounds the build (default 4).
# The build is shared with scripts/fuzz.sh; the runs start from the seeds alone and leave the long
# runs' corpus alone. A failing target's log and input stay in $FUZZ_DIR/smoke/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
out=${FUZZ_DIR:-build/fuzz}
smoke=$out/smoke
build=$out/build

# shellcheck source=scripts/fuzz-common.sh
. scripts/fuzz-common.sh
targets=$(fuzz_targets)
# shellcheck disable=SC2086
fuzz_build "$build" "$smoke/build.log" $targets

run() {
  local target=$1 dir=$smoke/$1
  rm -rf "$dir" && mkdir -p "$dir/corpus" "$dir/artifacts"
  fuzz_seed "$target" "$dir/seeds"
  # A fixed seed, so that a failure repeats on the same machine.
  local status=0
  "$build/tests/fuzz/$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$dir/seeds" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

# shellcheck disable=SC2086
fuzz_each "${FUZZ_PARALLEL:-4}" run $targets

status=0
for t in $targets; do
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$smoke/$t/log")
  if [ "$(cat "$smoke/$t/status" 2>/dev/null)" = 0 ]; then
    printf '%-24s ok %10s runs\n' "$t" "${runs:-?}"
  else
    printf '%-24s FAILED (log and input in %s)\n' "$t" "$smoke/$t"
    tail -n 40 "$smoke/$t/log"
    status=1
  fi
done
exit "$status"
