# shellcheck shell=bash
# What scripts/fuzz.sh (long runs) and scripts/fuzz-smoke.sh (CI) share: the target list, the
# clang build of the targets and their seeds. Sourced from the repository's root.

# The targets to run: FUZZ_TARGETS, or every tests/fuzz/fuzz_*.cpp.
fuzz_targets() {
  echo "${FUZZ_TARGETS:-$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')}"
}

# Builds the given targets into build dir $1 with clang (FUZZ_BUILD_JOBS jobs, default 4); the log
# goes to $2 and is printed when the build fails.
fuzz_build() {
  local build=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  CC=${FUZZ_CC:-clang} CXX=${FUZZ_CXX:-clang++} cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEKFTP_FUZZ=ON -DVEKFTP_TESTS=OFF -DVEKFTP_BENCH=OFF >"$log" 2>&1 &&
    cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" --target "$@" >>"$log" 2>&1 ||
    { cat "$log"; return 1; }
}

# Fills dir $2 with the seeds of target $1: the listing samples (their system reply as the first
# line) for the listing readers, the challenges of the one-time-password vectors, and for every
# target tests/data/fuzz/<name>, where the inputs of past findings are kept as well.
fuzz_seed() {
  local dir=$2 name=${1#fuzz_}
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
  esac
  if [ -d tests/data/fuzz/"$name" ]; then
    cp tests/data/fuzz/"$name"/* "$dir"/
  fi
}

# Runs function $2 for each further argument, $1 of them at once; their statuses are not kept.
fuzz_each() {
  local parallel=$1 fn=$2 running=0 t
  shift 2
  for t in "$@"; do
    "$fn" "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait
}
