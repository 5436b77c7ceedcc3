#!/usr/bin/env bash
# How fast the processor loop runs with the front panel open, against the
# same program without a window, both at --speed max. Each side runs a short
# and a long stretch of station time; the difference of the two cancels the
# start-up and shut-down, leaving the loop's own rate in station seconds per
# wall second. Each stretch is timed REPEAT times and the fastest counts. The
# window must keep at least 90 % of the headless rate.
#
# Needs: a release build (BIN=..., default build/release/app/skerrylamp-sim)
#        and Xvfb (Debian: xvfb) when no display is set.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$ROOT/build/release/app/skerrylamp-sim}
SHORT_H=${SHORT_H:-1}
LONG_H=${LONG_H:-5}
REQUIRED=${REQUIRED:-0.90}
REPEAT=${REPEAT:-3}

if [ ! -x "$BIN" ]; then
  echo "gui-speed: no program at $BIN (build the release preset, or set BIN)" >&2
  exit 1
fi
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
WORK=$(mktemp -d)
XVFB_PID=
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "gui-speed: needs Xvfb (sudo apt-get install xvfb)" >&2; exit 1; }
  Xvfb :78 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  export DISPLAY=:78
  sleep 1
fi

# Wall seconds for one run of the given hours of station time.
wall() {
  local hours=$1
  shift
  local start end
  rm -f "$WORK/AT24C16.DAT"
  start=$(date +%s.%N)
  (cd "$WORK" && "$BIN" "$@" --port none --speed max --run-for "${hours}h" \
    --utc 2005-12-20T12:00:00Z --eeprom "$WORK/AT24C16.DAT" >/dev/null 2>"$WORK/run.log") ||
    { echo "gui-speed: the run failed:" >&2; cat "$WORK/run.log" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# The fastest of REPEAT runs: the machine's other load only ever slows a run.
fastest() {
  local best= t
  for _ in $(seq "$REPEAT"); do
    t=$(wall "$@")
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

# Station seconds per wall second between the short and the long run.
rate() {
  local short long
  short=$(fastest "$SHORT_H" "$@")
  long=$(fastest "$LONG_H" "$@")
  echo "($LONG_H - $SHORT_H) * 3600 / ($long - $short)" | bc -l
}

headless=$(rate --headless)
windowed=$(rate)
ratio=$(echo "$windowed / $headless" | bc -l)
printf 'headless: %.0f station s per wall s\n' "$headless"
printf 'windowed: %.0f station s per wall s\n' "$windowed"
printf 'windowed / headless: %.3f (required %.2f)\n' "$ratio" "$REQUIRED"
if (( $(echo "$ratio < $REQUIRED" | bc -l) )); then
  echo "gui-speed: the window slows the loop too much" >&2
  exit 1
fi
