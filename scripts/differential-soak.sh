#!/bin/sh
# SPDX-License-Identifier: MIT
# The processor loop's fast-forward against pass-by-pass stepping, for many
# more random scenarios than the suite runs: seeds FIRST .. FIRST+COUNT-1 of
# LoopDifferential's generator, cut into JOBS ranges run side by side. Any
# seed that differs is named in the failing range's output, and
# SKERRY_DIFF_SEEDS=SEED:1 runs it alone.
#
# Usage: scripts/differential-soak.sh [BUILD_DIR] [COUNT] [FIRST] [JOBS]
#   BUILD_DIR  a build with the tests (default build/debug; build/asan runs them
#              under AddressSanitizer and UndefinedBehaviorSanitizer)
#   COUNT      seeds in all (default 5000)
#   FIRST      the first seed (default 1000: the suite runs 1 .. 240)
#   JOBS       ranges run at once (default 6)
set -eu

BUILD=${1:-build/debug}
COUNT=${2:-5000}
FIRST=${3:-1000}
JOBS=${4:-6}
BINARY="$BUILD/tests/test_loop"
[ -x "$BINARY" ] || { echo "no $BINARY: build the tests first" >&2; exit 2; }

LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT
PER=$(( (COUNT + JOBS - 1) / JOBS ))
START=$(date +%s)
j=0
while [ "$j" -lt "$JOBS" ]; do
    from=$((FIRST + j * PER))
    n=$PER
    [ $((from + n)) -le $((FIRST + COUNT)) ] || n=$((FIRST + COUNT - from))
    if [ "$n" -gt 0 ]; then
        (SKERRY_DIFF_SEEDS="$from:$n" "$BINARY" --gtest_filter='Shard/RandomSeeds.*' \
            --gtest_brief=1 > "$LOGS/$from.log" 2>&1; echo $? > "$LOGS/$from.rc") &
    fi
    j=$((j + 1))
done
wait

FAILED=0
for rc in "$LOGS"/*.rc; do
    if [ "$(cat "$rc")" != 0 ]; then
        FAILED=1
        log="${rc%.rc}.log"
        echo "== seeds from $(basename "${rc%.rc}"):"
        grep -E "seed [0-9]+|Failure|Expected|Which is|fast-forward:|stepped:" "$log" | head -40
    fi
done
echo "differential soak: $COUNT seeds from $FIRST in $(( $(date +%s) - START )) s with $JOBS jobs:" \
     "$([ "$FAILED" = 0 ] && echo "all agree" || echo "SOME DIFFER")"
exit "$FAILED"
