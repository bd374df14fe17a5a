#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang and runs each for SECONDS (default 60), seeded
# from tests/data. What they find stays under $FUZZ_DIR (build/fuzz): corpus/<target> grows from
# run to run, artifacts/<target> keeps each crashing, hanging or leaking input, logs/<target>.log
# the run. FUZZ_PARALLEL targets run at once (default 1), at low priority; FUZZ_TARGETS picks some.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=${FUZZ_DIR:-build/fuzz}
parallel=${FUZZ_PARALLEL:-1}
build=$out/build

CC=${FUZZ_CC:-clang} CXX=${FUZZ_CXX:-clang++} cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEKFTP_FUZZ=ON -DVEKFTP_TESTS=OFF -DVEKFTP_BENCH=OFF >/dev/null
targets=${FUZZ_TARGETS:-$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')}
mkdir -p "$out/logs"
# shellcheck disable=SC2086
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-6}" --target $targets >"$out/logs/build.log" 2>&1 ||
  { cat "$out/logs/build.log"; exit 1; }

# The seeds of a target: the listing samples (their system reply as the first line) for the
# listing readers, the challenges of the one-time-password vectors, tests/data/fuzz/<name> else.
seed() {
  local target=$1 dir=$2 name=${1#fuzz_}
  rm -rf "$dir" && mkdir -p "$dir"
  case $name in
    listing_*)
      for f in tests/data/listings/*.txt; do
        local syst=${f%.txt}.syst
        { if [ -f "$syst" ]; then head -n 1 "$syst"; else echo; fi; cat "$f"; } >"$dir/$(basename "$f")"
      done ;;
    otp_challenge)
      awk -F'\t' '!/^#/ && NF >= 4 { printf "331 Response to otp-%s %s %s required\r\n", $1, $4, $3 > (d "/" NR) }' \
        d="$dir" tests/data/rfc2289-vectors.tsv ;;
    *)
      cp tests/data/fuzz/"$name"/* "$dir"/ ;;
  esac
}

run() {
  local target=$1
  local corpus=$out/corpus/$target artifacts=$out/artifacts/$target/ seeds=$out/seeds/$target
  mkdir -p "$corpus" "$artifacts" "$out/logs"
  seed "$target" "$seeds"
  # One worker process that is restarted after a finding, so a run lasts its whole time.
  nice -n 10 "$build/tests/fuzz/$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts" \
    "$corpus" "$seeds" >"$out/logs/$target.log" 2>&1 || true
}

running=0
for t in $targets; do
  run "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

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
