#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ends the simulator at random moments while it saves its configuration, and
# at random moments of its start-up, and checks what the EEPROM image holds.
#
#   scripts/crash-safety.sh [BINARY] [KILL_ROUNDS] [TERM_ROUNDS] [EARLY_STARTS]
#
# Defaults: build/debug/app/skerrylamp-sim, 200, 50, 1000.
#
# A save round: in a fresh directory, an image whose schedule is generation 1
# (60 entries); the program is started on it headless at a tenth of real time
# (a save, 1008 task runs, then takes about 100-150 ms); it is sent
# generation 2 of the schedule (every field of every entry different, e.g.
# beaconOnSlot 10014 + 37 i against 20014 + 37 i), then "$PKWO,1,44,0,0" and a
# version query. Once the version reply has come (the save has begun a few
# passes before), the script waits a random time and ends the program:
#   - kill rounds: SIGKILL after 0-200 ms. The image must then be the
#     generation-1 file byte for byte, or hold generation 2's schedule whole.
#     Anything else is a mixed image. A side file the kill left beside the
#     image (between its naming and the rename) must be gone once the
#     program has been started on the image again.
#   - term rounds: SIGTERM after 0-80 ms, well inside the save. The program
#     must end with 0 and the image hold generation 2's schedule.
# The station time (passes) from the reply to the signal is recorded, to show
# where in the saves the signals fell; a save's 1008 runs end about 1000-1500
# passes after its start.
#
# An early start: the program is started in an empty directory and sent
# SIGTERM after 0-40 ms. There must then be no image or a whole one (2048
# zero bytes), and nothing else in the directory.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$here/build/debug/app/skerrylamp-sim}")"
kill_rounds="${2:-200}"
term_rounds="${3:-50}"
early_starts="${4:-1000}"
[[ -x "$binary" ]] || { echo "no program at $binary (build it, or name it)" >&2; exit 2; }

exec python3 - "$binary" "$kill_rounds" "$term_rounds" "$early_starts" <<'PY'
import os, random, re, signal, socket, subprocess, sys, tempfile, time

binary = sys.argv[1]
kill_rounds, term_rounds, early_starts = (int(a) for a in sys.argv[2:5])
rng = random.Random(int(os.environ.get("SEED", "20240601")))

def entry(generation, i):
    return (generation * 300 + i, 21 if generation % 2 else 8, 1 if generation % 2 else 2,
            generation * 10000 + 14 + i * 37, generation * 20000 + 7 + i * 41)

def schedule_sentences(generation):
    return "".join("$PKWO,2,17,1,%d,%d,%d,%d,%d,%d\r\n" % ((i,) + entry(generation, i))
                   for i in range(60))

def entry_bytes(generation, i):
    slot, msg, channel, beacon, wake = entry(generation, i)
    return (bytes([msg, channel]) + slot.to_bytes(2, "little") + beacon.to_bytes(4, "little") +
            wake.to_bytes(4, "little"))

def image_before():
    image = bytearray((i * 13 + 1) & 255 for i in range(2048))
    for i in range(60):
        image[76 + 12 * i:88 + 12 * i] = entry_bytes(1, i)
    return bytes(image)

def holds(disk, generation):
    return len(disk) == 2048 and all(disk[76 + 12 * i:88 + 12 * i] == entry_bytes(generation, i)
                                     for i in range(60))

FIELDS = ((2, 2, "slotOffset"), (0, 1, "messageId"), (1, 1, "channel"), (4, 4, "beaconOnSlot"),
          (8, 4, "epfdWakeSlot"))

def describe_mix(disk):
    """The first field that is neither before nor after, else where the generations meet."""
    old = [i for i in range(60) if disk[76 + 12 * i:88 + 12 * i] == entry_bytes(1, i)]
    for i in range(60):
        got = disk[76 + 12 * i:88 + 12 * i]
        for at, width, name in FIELDS:
            value = int.from_bytes(got[at:at + width], "little")
            before = int.from_bytes(entry_bytes(1, i)[at:at + width], "little")
            after = int.from_bytes(entry_bytes(2, i)[at:at + width], "little")
            if value not in (before, after):
                return f"entry {i} {name} {value} (before {before}, after {after})"
    return f"entries {old[0]}-{old[-1]} before the save, the others after" if old else "?"

class Sim:
    def __init__(self, image, speed):
        self.proc = subprocess.Popen(
            [binary, "--headless", "--speed", speed, "--port", "tcp:0", "--control", "tcp:0",
             "--utc", "2024-06-01T12:00:00Z", "--eeprom", image],
            cwd=os.path.dirname(image), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True)
        ports = {}
        while len(ports) < 2:
            line = self.proc.stderr.readline()
            if not line:
                raise RuntimeError("the program ended during start-up")
            m = re.search(r"(presentation port|control channel) on tcp:[^:]+:(\d+)", line)
            if m:
                ports[m.group(1)] = int(m.group(2))
        self.pp = socket.create_connection(("127.0.0.1", ports["presentation port"]), timeout=30)
        self.ctl = socket.create_connection(("127.0.0.1", ports["control channel"]), timeout=30)
        self.ctl_file = self.ctl.makefile("r")

    def passes(self):
        self.ctl.sendall(b"time\n")
        return int(re.search(r"passes=(\d+)", self.ctl_file.readline()).group(1))

    def run_on(self, passes):
        until = self.passes() + passes
        while self.passes() < until:
            time.sleep(0.002)

    def drain(self):
        self.pp.settimeout(0.05)
        try:
            while self.pp.recv(65536):
                pass
        except socket.timeout:
            pass
        self.pp.settimeout(30)

    def until(self, needle):
        heard = b""
        while needle not in heard:
            chunk = self.pp.recv(65536)
            if not chunk:
                raise RuntimeError("the port closed")
            heard += chunk

def save_round(sig, delay_limit):
    """(outcome, exit code, passes from the save's start to the signal, the mix if any)"""
    with tempfile.TemporaryDirectory(prefix="skerry-crash-") as tmp:
        image = os.path.join(tmp, "AT24C16.DAT")
        before = image_before()
        with open(image, "wb") as f:
            f.write(before)
        sim = Sim(image, "0.1")
        sim.run_on(1500)  # past the load at start
        sim.drain()  # the greeting, if it came
        reply = b"$PKWO,2,1,Skerrylamp-S V2.0.4\r\n"
        sim.pp.sendall(schedule_sentences(2).encode() + b"$PKWO,2,0\r\n")
        sim.until(reply)  # the schedule has been taken
        sim.pp.sendall(b"$PKWO,1,44,0,0\r\n$PKWO,2,0\r\n")
        sim.until(reply)
        start = sim.passes()  # the save has begun a few passes before
        time.sleep(rng.uniform(0, delay_limit))
        at = sim.passes() - start
        sim.proc.send_signal(sig)
        code = sim.proc.wait(timeout=60)
        with open(image, "rb") as f:
            disk = f.read()
        left = sorted(set(os.listdir(tmp)) - {"AT24C16.DAT"})
        if left:
            # A kill between the side name and the rename: the next start removes it.
            subprocess.run([binary, "--headless", "--port", "none", "--speed", "max",
                            "--run-for", "1s", "--eeprom", image], cwd=tmp,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
            kept = sorted(set(os.listdir(tmp)) - {"AT24C16.DAT"})
            left = [(name, name not in kept) for name in left]
        if disk == before:
            outcome = "before"
        elif holds(disk, 2):
            outcome = "saved"
        else:
            outcome = "mixed"
        return outcome, code, at, describe_mix(disk) if outcome == "mixed" else "", left

def spread(offsets):
    bins = [0, 500, 1000, 1500]  # the station time is published every few hundred passes
    counts = [sum(1 for o in offsets if lo <= o < hi) for lo, hi in zip(bins, bins[1:])]
    text = ", ".join("%d-%d: %d" % (lo, hi, n) for lo, hi, n in zip(bins, bins[1:], counts))
    return text + ", >=1500: %d" % sum(1 for o in offsets if o >= 1500)

failures = 0
started = time.monotonic()

if kill_rounds:
    tally, offsets = {"before": 0, "saved": 0, "mixed": 0}, []
    leftovers = removed = 0
    for n in range(1, kill_rounds + 1):
        outcome, _, at, mix, left = save_round(signal.SIGKILL, 0.2)
        tally[outcome] += 1
        offsets.append(at)
        leftovers += bool(left)
        removed += bool(left) and all(gone for _, gone in left)
        if outcome == "mixed":
            failures += 1
            print(f"kill round {n}: mixed image after {at} passes: {mix}")
        if left and not all(gone for _, gone in left):
            failures += 1
            print(f"kill round {n}: the next start left {[name for name, _ in left]}")
    print(f"SIGKILL during saves: {kill_rounds} rounds: {tally['before']} before the save, "
          f"{tally['saved']} saved, {tally['mixed']} mixed; side files left by a kill: "
          f"{leftovers}, removed by the next start: {removed}")
    print(f"  passes from the save's start to the kill: {spread(offsets)}")

if term_rounds:
    tally, offsets = {"before": 0, "saved": 0, "mixed": 0}, []
    bad_exit = 0
    for n in range(1, term_rounds + 1):
        outcome, code, at, mix, _ = save_round(signal.SIGTERM, 0.08)
        tally[outcome] += 1
        offsets.append(at)
        bad_exit += code != 0
        if outcome != "saved" or code != 0:
            failures += 1
            print(f"term round {n}: {outcome} after {at} passes, exit {code} {mix}")
    print(f"SIGTERM during saves: {term_rounds} rounds: {tally['saved']} saved, "
          f"{tally['before']} not saved, {tally['mixed']} mixed, {bad_exit} exits other than 0")
    print(f"  passes from the save's start to the signal: {spread(offsets)}")

if early_starts:
    tally = {"none": 0, "whole": 0, "short": 0}
    for n in range(1, early_starts + 1):
        with tempfile.TemporaryDirectory(prefix="skerry-early-") as tmp:
            proc = subprocess.Popen([binary, "--headless", "--port", "none"], cwd=tmp,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, 0.04))
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=60)
            names = sorted(os.listdir(tmp))
            image = os.path.join(tmp, "AT24C16.DAT")
            if not names:
                tally["none"] += 1
                continue
            with open(image, "rb") if os.path.exists(image) else open(os.devnull, "rb") as f:
                disk = f.read()
            if names == ["AT24C16.DAT"] and disk == bytes(2048):
                tally["whole"] += 1
            else:
                tally["short"] += 1
                failures += 1
                print(f"early start {n}: left {names}, an image of {len(disk)} bytes")
    print(f"SIGTERM early in start-up: {early_starts} starts: {tally['none']} left no image, "
          f"{tally['whole']} a whole one, {tally['short']} something else")

print(f"{failures} failures, {time.monotonic() - started:.0f} s")
sys.exit(1 if failures else 0)
PY
