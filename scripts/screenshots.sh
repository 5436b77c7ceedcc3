#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the pictures in docs/images/: the front panel after a scheduled
# transmission (panel.png), the transmit waveform viewer of that burst
# (viewer.png), and the operator's views window with its docks after a
# configured run (views.png). The first two come from a run on a virtual X
# display at twice real time, with a schedule sent over the TCP presentation
# port and "TX waveform" checked (about a minute and a half); the third from a
# second run at ten times real time with the demonstration station's
# sentences, a met/hydro message in two minutes of the hour and an event on
# the first status input (about a minute).
#
# Needs: a built skerrylamp-sim (BIN=..., default build/release/app/skerrylamp-sim),
#        Xvfb (Debian: xvfb), xwininfo (x11-utils), import (imagemagick),
#        xdotool.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$ROOT/build/release/app/skerrylamp-sim}
OUT=${OUT:-$ROOT/docs/images}
DISPLAY_NUMBER=${DISPLAY_NUMBER:-77}
PP_PORT=${PP_PORT:-$((20000 + RANDOM % 20000))}

missing=()
for tool in Xvfb xwininfo import xdotool; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "screenshots: missing ${missing[*]}; install: sudo apt-get install xvfb x11-utils imagemagick xdotool" >&2
  exit 1
fi
if [ ! -x "$BIN" ]; then
  echo "screenshots: no program at $BIN (build it, or set BIN)" >&2
  exit 1
fi
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

WORK=$(mktemp -d)
XVFB_PID=
SIM_PID=
READER_PID=
cleanup() {
  [ -n "$READER_PID" ] && kill "$READER_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

start_display() { # width x height
  Xvfb ":$DISPLAY_NUMBER" -screen 0 "$1x24" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$DISPLAY_NUMBER"
  for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
}

# The window keeps its state in the user's configuration folder: a scratch
# one here, closed views for the first run.
export XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$XDG_CONFIG_HOME"

start_display 1280x1024
cd "$WORK"
"$BIN" --port "tcp:127.0.0.1:$PP_PORT" --speed 2 --utc 2005-12-20T12:00:00Z \
  --eeprom "$WORK/AT24C16.DAT" --panel 1263=1 --run-for 300s >"$WORK/sim.log" 2>&1 &
SIM_PID=$!

# The station's presentation port: an identity, then one message 21 on
# channel A in every minute at slot 1530, the receiver woken 450 slots before.
connected=
for _ in $(seq 100); do
  if { exec 3<>"/dev/tcp/127.0.0.1/$PP_PORT"; } 2>/dev/null; then connected=1; break; fi
  kill -0 "$SIM_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$connected" ]; then
  echo "screenshots: cannot reach the presentation port; the program said:" >&2
  cat "$WORK/sim.log" >&2
  exit 1
fi
{
  printf '$PKWO,2,2,992351000\r\n'
  for minute in $(seq 0 59); do
    wake=$((minute * 2250 + 1080))
    printf '$PKWO,2,17,1,%d,1530,21,1,%d,%d\r\n' "$minute" $((wake - 10)) "$wake"
    sleep 0.02
  done
} >&3
cat <&3 >"$WORK/pp.log" &
READER_PID=$!

window_id() { # the id of the top-level window with this exact name
  xwininfo -root -tree | awk -v name="\"$1\"" 'index($0, name) { print $1; exit }'
}

echo "screenshots: waiting for the first transmission (about 85 s)" >&2
viewer=
for _ in $(seq 2400); do
  viewer=$(window_id "TX waveform")
  [ -n "$viewer" ] && xwininfo -id "$viewer" | grep -q "IsViewable" && break
  viewer=
  sleep 0.05
done
if [ -z "$viewer" ]; then
  echo "screenshots: the viewer never opened; the program said:" >&2
  cat "$WORK/sim.log" >&2
  exit 1
fi
import -window "$viewer" "$OUT/viewer.png"

# The next simulated second closes the viewer; then the panel is in view.
for _ in $(seq 100); do
  [ -z "$(window_id "TX waveform")" ] && break
  sleep 0.05
done
sleep 0.5
panel=$(window_id "Skerrylamp-S Simulator V 2.1")
import -window "$panel" "$OUT/panel.png"
kill "$READER_PID" 2>/dev/null || true
READER_PID=
grep -c '^!AIVDO' "$WORK/pp.log" | sed 's/^/screenshots: VDO sentences seen: /' >&2 || true
echo "screenshots: wrote $OUT/panel.png and $OUT/viewer.png" >&2
kill "$SIM_PID" 2>/dev/null || true
wait "$SIM_PID" 2>/dev/null || true
SIM_PID=
kill "$XVFB_PID" 2>/dev/null || true
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=

# The second run: the views window open with all its docks, beside the panel.
mkdir -p "$XDG_CONFIG_HOME/skerrylamp-sim"
# Wide enough for every column of the reports.
printf '[window]\nopen=true\nsize=@Size(1800 900)\ndocks=reports, monitor, burst, position\n' \
  >"$XDG_CONFIG_HOME/skerrylamp-sim/views.ini"
start_display 2800x1300
rm -f "$WORK/AT24C16.DAT"
# The receiver 59 m north of the reference; the first status input high.
"$BIN" --port "tcp:127.0.0.1:$PP_PORT" --speed 10 --utc 2005-12-20T12:00:00Z \
  --eeprom "$WORK/AT24C16.DAT" --panel 1208=7472 --panel 1265=1 --run-for 1200s \
  >"$WORK/sim.log" 2>&1 &
SIM_PID=$!
connected=
for _ in $(seq 100); do
  if { exec 3<>"/dev/tcp/127.0.0.1/$PP_PORT"; } 2>/dev/null; then connected=1; break; fi
  kill -0 "$SIM_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$connected" ]; then
  echo "screenshots: cannot reach the presentation port of the second run:" >&2
  cat "$WORK/sim.log" >&2
  exit 1
fi
sleep 0.5 # the station loads its stored configuration in its first moments
{
  tr -d '\r' <"$ROOT/examples/demo-station.nmea" | while IFS= read -r line; do
    printf '%s\r\n' "$line"
    sleep 0.01
  done
  # Met/hydro in minutes 3 and 6, its observations, event 0 on status input 1.
  printf '$PKWO,2,17,1,3,1500,8,2,6750,6750\r\n'
  printf '$PKWO,2,17,1,6,1500,8,1,13500,13500\r\n'
  printf '$WIXDR,C,12.5,C,AT,P,1013,B,AP,H,81,P,RH,N,14,N,AWS,D,270,D,WND,C,15.5,C,WT\r\n'
  printf '$PKWO,2,17,0,0,1,5,5,0,0\r\n'
  printf '$PKWO,2,0\r\n'
} >&3
cat <&3 >"$WORK/pp.log" &
READER_PID=$!

echo "screenshots: waiting for six reports (about a minute)" >&2
for _ in $(seq 1200); do
  [ "$(grep -c '^!AIVDO,2,2' "$WORK/pp.log" || true)" -ge 6 ] && break
  sleep 0.1
done
panel=$(window_id "Skerrylamp-S Simulator V 2.1")
views=$(window_id "Skerrylamp-S views")
if [ -z "$panel" ] || [ -z "$views" ]; then
  echo "screenshots: the windows of the second run were not found; the program said:" >&2
  cat "$WORK/sim.log" >&2
  exit 1
fi
geometry() { # x y width height of a window, from xwininfo
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
# The first message 8 (the third report) selected for its details.
read -r vx vy _ _ < <(geometry "$views")
xdotool mousemove $((vx + 300)) $((vy + 104)) click 1
sleep 1.5
import -window "$views" "$OUT/views.png"
echo "screenshots: wrote $OUT/views.png" >&2
