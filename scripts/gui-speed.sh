#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How fast the processor loop runs with the front panel open, against the
# same program without a window, both at --speed max: the panel alone, and
# the panel with the operator's views open (the port monitor, the reports,
# the position and the last burst), which then show every line and report.
# Each side runs a short and a long stretch of station time; the difference
# of the two cancels the start-up and shut-down, leaving the loop's own rate
# in station seconds per wall second. The sides take turns, REPEAT rounds;
# each round compares its windows with its own headless run, and the median
# of the rounds' ratios counts. Each window must keep at least 90 % of the
# headless rate.
#
# Every run starts from the same EEPROM image: the demonstration station
# (examples/demo-station.toml, written by skerryctl), which sends an AtoN
# report every minute once it has booted.
#
# With perf, the processor thread's instructions per station hour are also
# counted on each side: the window's cost in work, free of the machine's load.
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
REPEAT=${REPEAT:-5}
# CPUs every run may be held to (PIN=2,3: taskset -c), to try all sides on the
# same CPUs; then the window's threads compete with the processor thread for
# them, which an unpinned run (the default) does not make them do.
PIN=${PIN-}
PINNED=()
if [ -n "$PIN" ]; then
  PINNED=(taskset -c "$PIN")
fi
PERF_SHORT_H=${PERF_SHORT_H:-48}
PERF_LONG_H=${PERF_LONG_H:-480}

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
  (cd "$WORK" && XDG_CONFIG_HOME="$WORK/$views" "${PINNED[@]}" "$BIN" "$@" --port none --speed max --run-for "${hours}h" \
    --utc 2005-12-20T12:00:00Z --eeprom "$WORK/AT24C16.DAT" >/dev/null 2>"$WORK/run.log") ||
    { echo "gui-speed: the run failed:" >&2; cat "$WORK/run.log" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# The three sides take turns, a short and a long run each, REPEAT times over.
# The machine's other load comes and goes, so each round's sides are compared
# with each other: a round gives each window's rate over the headless rate of
# the same round, and the median of the rounds counts.
rate() { # station seconds per wall second between a short and a long run
  echo "($LONG_H - $SHORT_H) * 3600 / ($2 - $1)" | bc -l
}
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The settings and arguments of a side: views (closed or open) and args.
side_setup() {
  case $1 in
    headless) views=closed; args=(--headless) ;;
    windowed) views=closed; args=() ;;
    views) views=open; args=() ;;
  esac
}

ratios_windowed=()
ratios_views=()
rates_headless=()
for round in $(seq "$REPEAT"); do
  declare -A r=()
  for side in headless windowed views; do
    side_setup "$side"
    short=$(wall "$SHORT_H" "$views" "${args[@]}")
    long=$(wall "$LONG_H" "$views" "${args[@]}")
    r[$side]=$(rate "$short" "$long")
  done
  w=$(echo "${r[windowed]} / ${r[headless]}" | bc -l)
  v=$(echo "${r[views]} / ${r[headless]}" | bc -l)
  printf 'round %d: headless %.0f, panel %.0f (%.3f), views %.0f (%.3f) station s per wall s\n' \
    "$round" "${r[headless]}" "${r[windowed]}" "$w" "${r[views]}" "$v"
  rates_headless+=("${r[headless]}")
  ratios_windowed+=("$w")
  ratios_views+=("$v")
done

# The processor thread's own work, which the machine's load does not change:
# instructions it retires per station hour on each side (with perf, when the
# machine has it and lets it count; PERF=0 leaves this out). Lengths of
# PERF_SHORT_H and PERF_LONG_H station hours.
instructions() { # instructions of the processor thread in one run, in millions
  local hours=$1 views=$2 pid tid= t count
  shift 2
  cp "$WORK/station.dat" "$WORK/AT24C16.DAT"
  (cd "$WORK" && XDG_CONFIG_HOME="$WORK/$views" exec "$BIN" "$@" --port none --speed max \
    --run-for "${hours}h" --utc 2005-12-20T12:00:00Z --eeprom "$WORK/AT24C16.DAT" \
    >/dev/null 2>"$WORK/run.log") &
  pid=$!
  # Counted from the moment the thread is found (a few milliseconds in, which
  # the long run's difference from the short one mostly cancels) to its end.
  while [ -z "$tid" ] && kill -0 "$pid" 2>/dev/null; do
    for t in /proc/"$pid"/task/*; do
      [ "$(cat "$t/comm" 2>/dev/null)" = processor ] && tid=${t##*/}
    done
    [ -n "$tid" ] || sleep 0.002
  done
  count=$(perf stat -x, -e instructions:u -t "$tid" 2>&1 >/dev/null | awk -F, '/instructions/ { print $1 / 1e6 }')
  wait "$pid"
  echo "$count"
}
if [ "${PERF:-1}" != 0 ] && command -v perf >/dev/null &&
  perf stat -e instructions:u true >/dev/null 2>&1; then
  declare -A work=()
  for side in headless windowed views; do
    side_setup "$side"
    short=$(instructions "$PERF_SHORT_H" "$views" "${args[@]}")
    long=$(instructions "$PERF_LONG_H" "$views" "${args[@]}")
    work[$side]=$(echo "($long - $short) / ($PERF_LONG_H - $PERF_SHORT_H)" | bc -l)
  done
  for side in headless windowed views; do
    printf 'processor thread, %s: %.1f million instructions per station hour (%.3f of headless)\n' \
      "$side" "${work[$side]}" "$(echo "${work[$side]} / ${work[headless]}" | bc -l)"
  done
fi

headless=$(median "${rates_headless[@]}")
windowed=$(median "${ratios_windowed[@]}")
views=$(median "${ratios_views[@]}")
failed=
printf 'headless: %.0f station s per wall s (median of the rounds)\n' "$headless"
for side in windowed views; do
  printf '%s / headless: %.3f, median of %d rounds (required %.2f)\n' \
    "$side" "${!side}" "$REPEAT" "$REQUIRED"
  if (( $(echo "${!side} < $REQUIRED" | bc -l) )); then
    failed=1
  fi
done
if [ -n "$failed" ]; then
  echo "gui-speed: the window slows the loop too much" >&2
  exit 1
fi
