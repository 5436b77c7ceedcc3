#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The long soak: the soak test's load for one station-day (or MINUTES station
# minutes) against the program of a build tree, normally the tsan one.
#
#   scripts/soak.sh [BUILD_DIR] [MINUTES]
#
# Prints the test's figures (station time, bytes sent, replies, reports,
# control commands, RSS) and exits non-zero on any failure or sanitizer report.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/tsan}"
minutes="${2:-1440}"
test_binary="$build/tests/test_soak"
[[ -x "$test_binary" ]] || { echo "no $test_binary: build the tree first" >&2; exit 2; }

export SKERRY_SOAK_MINUTES="$minutes"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/tsan.supp}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
start=$(date +%s)
"$test_binary" --gtest_brief=1
echo "soak of $minutes station minutes: $(( $(date +%s) - start )) s of wall time"
