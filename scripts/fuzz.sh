#!/bin/sh
# Builds the fuzz targets (build-fuzz/, clang with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for SECONDS (60 unless given),
# in parallel on half the cores, then prints per target the inputs tried, the
# coverage reached and every finding: the saved input and the first lines of
# its report. Exits 1 when anything was found.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      TARGET: page pixels job text (default: all)
#
# New inputs collect in build-fuzz/corpus/TARGET (kept between runs), findings
# in build-fuzz/findings/TARGET, each run's log in build-fuzz/logs/TARGET.log.
# The targets run from the repository's root: the job seeds name their page
# image relative to it.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=60
case "${1:-}" in
    '' | *[!0-9]*) ;;
    *) seconds=$1; shift ;;
esac
targets=${*:-page pixels job text}
for t in $targets; do
    case "$t" in
        page | pixels | job | text) ;;
        *) echo "fuzz: unknown target \"$t\" (page, pixels, job, text)" >&2; exit 2 ;;
    esac
done

./scripts/setup.sh
build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGLYPHWARD_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
build_targets=""
for t in $targets; do build_targets="$build_targets fuzz_$t"; done
cmake --build "$build" -j"$(nproc)" --target $build_targets

count=$(echo $targets | wc -w)
cores=$(( $(nproc) / 2 ))
[ "$cores" -ge 1 ] || cores=1
# Workers per target when every target gets a core, else targets in rounds.
workers=$(( cores / count ))
[ "$workers" -ge 1 ] || workers=1
round=$count
[ "$count" -le "$cores" ] || round=$cores

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}"
fi

run_target() {  # target
    t=$1
    mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
    parallel=""
    [ "$workers" -le 1 ] || parallel="-fork=$workers"
    "$build/bin/fuzz_$t" $parallel -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$root/$build/findings/$t/" \
        "$build/corpus/$t" "tests/fuzz/seeds/$t" >"$build/logs/$t.log" 2>&1 || true
}

start_mark="$build/logs/.start.$$"
mkdir -p "$build/logs"
touch "$start_mark"
sleep 1
echo "fuzz: $seconds s per target, $workers worker(s) each, $round target(s) at a time"
set -- $targets
while [ $# -gt 0 ]; do
    pids=""
    n=0
    while [ $# -gt 0 ] && [ "$n" -lt "$round" ]; do
        run_target "$1" &
        pids="$pids $!"
        n=$((n + 1))
        shift
    done
    for p in $pids; do wait "$p"; done
done

found=0
for t in $targets; do
    log="$build/logs/$t.log"
    # The last status line: "#N<tab>DONE cov: C ft: F" (plain) or "#N: cov: C ft: F" (fork mode).
    status=$(grep -E '^#[0-9]+:?[[:space:]]' "$log" | grep ' cov: ' | tail -n 1 || true)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [ -n "$execs" ] || execs=$(echo "$status" | sed -n 's/^#\([0-9]*\).*/\1/p')
    cov=$(echo "$status" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$status" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    corp=$(ls "$build/corpus/$t" | wc -l)
    echo "== $t: ${execs:-?} inputs tried, cov ${cov:-?}, ft ${ft:-?}, corpus $corp files (log $log)"
    new=$(find "$build/findings/$t" -type f -newer "$start_mark" | sort)
    if [ -z "$new" ]; then
        echo "   no finding"
        continue
    fi
    found=1
    for f in $new; do echo "   finding: $f"; done
    grep -n -m 1 -E 'ERROR: |runtime error|^fuzz: |deadly signal|ALARM|out-of-memory|Assertion' "$log" | \
        cut -d: -f1 | while read -r line; do
            sed -n "$line,$((line + 14))p" "$log" | sed 's/^/   | /'
        done
done
rm -f "$start_mark"
exit "$found"
