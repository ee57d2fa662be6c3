#!/bin/sh
# Builds the fuzz targets with clang and runs each for a bounded time.
#   fuzz/run.sh [SECONDS]        (default 60 seconds per target)
# Exits non-zero when a target finds anything: a crash, a sanitizer report,
# a broken property, a leak or an input that takes over 30 seconds. What
# it found is left in BUILD/fuzz/findings/TARGET/; each finding belongs in
# the test suite once understood. The inputs found interesting are kept in
# BUILD/fuzz/corpus/TARGET/ for the next run; the seeds in fuzz/seeds/ are
# read, never written. BUILD is build-fuzz/ or $TAGSIFT_FUZZ_BUILD.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAGSIFT_FUZZ_BUILD:-$root/build-fuzz}

cmake -S "$root" -B "$build" -DTAGSIFT_FUZZ=ON -DBUILD_TESTING=OFF \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

failed=""
for target in tolist matcher compare; do
    corpus=$build/fuzz/corpus/$target
    findings=$build/fuzz/findings/$target/
    mkdir -p "$corpus" "$findings"
    echo "== $target: $seconds s"
    if ! "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=8192 \
            -timeout=30 -dict="$root/fuzz/html.dict" \
            -artifact_prefix="$findings" -print_final_stats=1 \
            "$corpus" "$root/fuzz/seeds/$target" 2>"$build/fuzz/$target.log"; then
        failed="$failed $target"
        tail -n 60 "$build/fuzz/$target.log"
    fi
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' \
        "$build/fuzz/$target.log" || true
done
if [ -n "$failed" ]; then
    echo "fuzzing found faults in:$failed (inputs in $build/fuzz/findings/)"
    exit 1
fi
echo "fuzzing found nothing"
