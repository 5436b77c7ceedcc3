#!/usr/bin/env bash
# How fast the processor loop runs with the front panel open, against the
# same program without a window, both at --speed max: the panel alone, and
# the panel with the operator's views open (the port monitor, the reports,
# the position and the last burst), which then show every line and report.
# Each side runs a short and a long stretch of station time; the difference
# of the two cancels the start-up and shut-down, leaving the loop's own rate
# in station seconds per wall second. The sides take turns, each stretch is
# timed REPEAT times and the fastest counts. Each window must keep at least
# 90 % of the headless rate.
#
# Every run starts from the same EEPROM image: the demonstration station
# (examples/demo-station.toml, written by skerryctl), which sends an AtoN
# report every minute once it has booted.
#
# Needs: a release build (BIN=..., default build/release/app/skerrylamp-sim;
#        CTL=..., default skerryctl beside it) and Xvfb (Debian: xvfb) when no
#        display is set.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$ROOT/build/release/app/skerrylamp-sim}
CTL=${CTL:-$(dirname "$BIN")/skerryctl/skerryctl}
STATION=${STATION:-$ROOT/examples/demo-station.toml}
# Days, not hours: the loop counts quiet passes in one step, so an hour of
# station time is gone in milliseconds.
SHORT_H=${SHORT_H:-24}
LONG_H=${LONG_H:-240}
REQUIRED=${REQUIRED:-0.90}
REPEAT=${REPEAT:-3}

if [ ! -x "$BIN" ]; then
  echo "gui-speed: no program at $BIN (build the release preset, or set BIN)" >&2
  exit 1
fi
if [ ! -x "$CTL" ]; then
  echo "gui-speed: no skerryctl at $CTL (build the release preset, or set CTL)" >&2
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

"$CTL" image encode "$STATION" -o "$WORK/station.dat" >/dev/null

# The window's views: closed for the panel alone, open for the views runs.
# Each kind of run has its own scratch settings (never the user's).
mkdir -p "$WORK/closed/skerrylamp-sim" "$WORK/open/skerrylamp-sim"
printf '[window]\nopen=false\n' >"$WORK/closed/skerrylamp-sim/views.ini"
printf '[window]\nopen=true\ndocks=reports, monitor, burst, position\n' \
  >"$WORK/open/skerrylamp-sim/views.ini"

# Wall seconds for one run of the given hours of station time, with the views
# closed or open.
wall() {
  local hours=$1 views=$2
  shift 2
  local start end
  cp "$WORK/station.dat" "$WORK/AT24C16.DAT"
  start=$(date +%s.%N)
  (cd "$WORK" && XDG_CONFIG_HOME="$WORK/$views" "$BIN" "$@" --port none --speed max --run-for "${hours}h" \
    --utc 2005-12-20T12:00:00Z --eeprom "$WORK/AT24C16.DAT" >/dev/null 2>"$WORK/run.log") ||
    { echo "gui-speed: the run failed:" >&2; cat "$WORK/run.log" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# The three sides take turns, a short and a long run each, REPEAT times over,
# so that the machine's other load, which comes and goes, falls on all of
# them alike; the fastest of each counts, since load only ever slows a run.
declare -A best
for _ in $(seq "$REPEAT"); do
  for side in headless windowed views; do
    case $side in
      headless) views=closed; args=(--headless) ;;
      windowed) views=closed; args=() ;;
      views) views=open; args=() ;;
    esac
    for hours in "$SHORT_H" "$LONG_H"; do
      t=$(wall "$hours" "$views" "${args[@]}")
      key=$side-$hours
      if [ -z "${best[$key]:-}" ] || (( $(echo "$t < ${best[$key]}" | bc -l) )); then
        best[$key]=$t
      fi
    done
  done
done

# Station seconds per wall second between the short and the long run.
rate() {
  echo "($LONG_H - $SHORT_H) * 3600 / (${best[$1-$LONG_H]} - ${best[$1-$SHORT_H]})" | bc -l
}

headless=$(rate headless)
windowed=$(rate windowed)
views=$(rate views)
failed=
printf 'headless: %.0f station s per wall s\n' "$headless"
for side in windowed views; do
  ratio=$(echo "${!side} / $headless" | bc -l)
  printf '%s: %.0f station s per wall s, %s / headless: %.3f (required %.2f)\n' \
    "$side" "${!side}" "$side" "$ratio" "$REQUIRED"
  if (( $(echo "$ratio < $REQUIRED" | bc -l) )); then
    failed=1
  fi
done
if [ -n "$failed" ]; then
  echo "gui-speed: the window slows the loop too much" >&2
  exit 1
fi
