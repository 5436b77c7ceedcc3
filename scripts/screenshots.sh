#!/usr/bin/env bash
# Takes the two pictures in docs/images/: the front panel after a scheduled
# transmission (panel.png) and the transmit waveform viewer of that burst
# (viewer.png). The program runs on a virtual X display at twice real time,
# with a schedule sent over its TCP presentation port and "TX waveform"
# checked; one run takes about a minute and a half.
#
# Needs: a built skerrylamp-sim (BIN=..., default build/release/app/skerrylamp-sim),
#        Xvfb (Debian: xvfb), xwininfo (x11-utils), import (imagemagick).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$ROOT/build/release/app/skerrylamp-sim}
OUT=${OUT:-$ROOT/docs/images}
DISPLAY_NUMBER=${DISPLAY_NUMBER:-77}
PP_PORT=${PP_PORT:-$((20000 + RANDOM % 20000))}

missing=()
for tool in Xvfb xwininfo import; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "screenshots: missing ${missing[*]}; install: sudo apt-get install xvfb x11-utils imagemagick" >&2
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
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISPLAY_NUMBER"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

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
panel=$(window_id "Skerrylamp-S                                              Simulator V 2.1")
import -window "$panel" "$OUT/panel.png"
kill "$READER_PID" 2>/dev/null || true
grep -c '^!AIVDO' "$WORK/pp.log" | sed 's/^/screenshots: VDO sentences seen: /' >&2 || true
echo "screenshots: wrote $OUT/panel.png and $OUT/viewer.png" >&2
