#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang and runs each for SECONDS (default 60), seeded
# from tests/data. What they find stays under $FUZZ_DIR (build/fuzz): corpus/<target> grows from
# run to run, artifacts/<target> keeps each crashing, hanging or leaking input, logs/<target>.log
# the run. FUZZ_PARALLEL targets run at once (default 1), at low priority; FUZZ_TARGETS picks some;
# FUZZ_BUILD_JOBS (default 4) bounds the build.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=${FUZZ_DIR:-build/fuzz}
parallel=${FUZZ_PARALLEL:-1}
build=$out/build

# shellcheck source=scripts/fuzz-common.sh
. scripts/fuzz-common.sh
targets=$(fuzz_targets)
# shellcheck disable=SC2086
fuzz_build "$build" "$out/logs/build.log" $targets

run() {
  local target=$1
  local corpus=$out/corpus/$target artifacts=$out/artifacts/$target/ seeds=$out/seeds/$target
  mkdir -p "$corpus" "$artifacts" "$out/logs"
  fuzz_seed "$target" "$seeds"
  # One worker process that is restarted after a finding, so a run lasts its whole time.
  nice -n 10 "$build/tests/fuzz/$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts" \
    "$corpus" "$seeds" >"$out/logs/$target.log" 2>&1 || true
}

# shellcheck disable=SC2086
fuzz_each "$parallel" run $targets

status=0
printf '%-24s %12s %8s %10s %18s\n' target executions corpus findings oom/timeout/crash
for t in $targets; do
  last=$(grep -E '^#[0-9]+: cov:' "$out/logs/$t.log" | tail -n 1)
  runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$last")
  kinds=$(sed -n 's|.*oom/timeout/crash: \([0-9/]*\).*|\1|p' <<<"$last")
  found=$(find "$out/artifacts/$t" -type f | wc -l)
  printf '%-24s %12s %8s %10s %18s\n' "$t" "${runs:-?}" "$(find "$out/corpus/$t" -type f | wc -l)" "$found" \
    "${kinds:-?}"
  [ "$found" -eq 0 ] || status=1
done
[ "$status" -eq 0 ] || echo "findings kept in $out/artifacts (logs in $out/logs)"
exit "$status"
