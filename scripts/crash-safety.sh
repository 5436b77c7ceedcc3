#!/usr/bin/env bash
# Kills the simulator with SIGKILL after a configuration save, again and again,
# and checks that the next start loads exactly what was saved.
#
#   scripts/crash-safety.sh [BINARY] [ROUNDS]
#
# Each round: start the program headless (TCP port and control channel,
# --speed max) in a fresh directory, configure a random station (MMSI, name,
# name extension, AtoN type, schedule entries, an event definition), save it
# with "$PKWO,1,44,0,0", wait for the station's reply to a status query sent
# after it and then until the save has had ample station time, take the
# configuration dump, kill the process at a random moment up to 300 ms later,
# then start it again on the same image and compare its dump, and the file's
# first 1008 bytes, with what was saved. The station refreshes its run-time
# fields once its receiver is on (2.67 station seconds into the boot); a dump
# shown later is compared without them. At --speed max a fast build is far
# past that before its first reply, so nothing here reads the wall clock for
# station time. Prints one line per loss and a summary; exits 1 if anything
# was lost.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$here/build/debug/app/skerrylamp-sim}")"
rounds="${2:-100}"
[[ -x "$binary" ]] || { echo "no program at $binary (build it, or name it)" >&2; exit 2; }

exec python3 - "$binary" "$rounds" <<'PY'
import os, random, re, signal, socket, subprocess, sys, tempfile, time

binary, rounds = sys.argv[1], int(sys.argv[2])
CONFIG = 1008
PASSES_PER_SECOND = 100000
TIME_LAG_PASSES = 20000  # `time` is published after every chunk of at most this many passes
RECEIVER_ON_PASSES = 100 * 2666  # slot 100 of the boot: from here run-time fields move
# (offset, size) of the fields the station refreshes as it runs: dimension word, longitude,
# latitude, virtual flag, AtoN status, off-position flag, assigned mode, position accuracy,
# time stamp, RAIM flag, EPFD type.
RUN_TIME_FIELDS = [(12, 4), (16, 4), (20, 4), (24, 1), (26, 1), (30, 1), (31, 1), (34, 1),
                   (35, 1), (36, 1), (37, 1)]


def configured_hex(hex_text):
    """The dump's hexadecimal with the run-time fields blanked out."""
    text = list(hex_text)
    for offset, size in RUN_TIME_FIELDS:
        text[2 * offset:2 * (offset + size)] = "-" * (2 * size)
    return "".join(text)

class Sim:
    def __init__(self, image):
        self.proc = subprocess.Popen(
            [binary, "--headless", "--speed", "max", "--port", "tcp:0", "--control", "tcp:0",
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
        self.heard = b""

    def passes(self):
        self.ctl.sendall(b"time\n")
        return int(re.search(r"passes=(\d+)", self.ctl_file.readline()).group(1))

    def run_on(self, passes):
        until = self.passes() + passes
        while self.passes() < until:
            time.sleep(0.002)

    def send(self, text):
        self.pp.sendall(text.encode("latin-1"))

    def await_line(self, head):
        """The rest of the next line that begins with head."""
        while head not in self.heard or b"\r\n" not in self.heard.split(head, 1)[1]:
            chunk = self.pp.recv(65536)
            if not chunk:
                raise RuntimeError("the port closed while waiting for " + head.decode())
            self.heard += chunk
        rest = self.heard.split(head, 1)[1]
        self.heard = rest.split(b"\r\n", 1)[1]
        return rest.split(b"\r\n", 1)[0].decode()

    def await_taken(self):
        """Waits for the status line: everything sent before has been acted on."""
        self.send("$PKWO,2,17,2\r\n")
        self.await_line(b"$PKWO,2,17,02,")

    def dump(self):
        """Bytes 0..1006 of the configuration, as the dump shows them in hexadecimal, and
        whether the station can have refreshed its run-time fields before it showed them."""
        self.heard = b""
        self.send("$PKWO,1,45,0,0\r\n")
        shown = self.await_line(b"$PKWO,2,17,00,")
        return shown, self.passes() + TIME_LAG_PASSES >= RECEIVER_ON_PASSES

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=30)

    def quit(self):
        self.ctl.sendall(b"quit\n")
        return self.proc.wait(timeout=60)

def random_station(rng):
    """The sentences, and the bytes they must leave at their offsets of the image."""
    le = lambda value, size: value.to_bytes(size, "little", signed=value < 0)
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -"
    text = lambda n: "".join(rng.choice(alphabet) for _ in range(n)).strip("- ") or "X"
    mmsi, name, ext = rng.randrange(100000000, 1000000000), text(rng.randrange(1, 21)), text(14)
    dims = [rng.randrange(512), rng.randrange(512), rng.randrange(64), rng.randrange(64)]
    aton = rng.randrange(32)
    lines = [f"$PKWO,2,2,{mmsi}", "$AISSD,,%s,%d,%d,%d,%d" % (name, *dims), f"$PKWO,2,4,{ext}",
             f"$PKWO,2,6,{aton}"]
    expect = {8: le(mmsi, 4), 38: name.encode().ljust(20, b"\0"),
              60: ext.encode().ljust(14, b"\0")[:14], 29: bytes([aton]), 4: le(dims[0], 2),
              6: le(dims[1], 2), 32: bytes([dims[2]]), 33: bytes([dims[3]])}
    for index in rng.sample(range(59), rng.randrange(1, 20)):
        entry = [rng.randrange(2250), rng.choice([21, 8]), rng.randrange(1, 3),
                 rng.randrange(135000), rng.randrange(135000)]
        lines.append("$PKWO,2,17,1,%d,%d,%d,%d,%d,%d" % (index, *entry))
        expect[76 + 12 * index] = (bytes([entry[1], entry[2]]) + le(entry[0], 2) +
                                   le(entry[3], 4) + le(entry[4], 4))
    return mmsi, name, expect, "".join(line + "\r\n" for line in lines)

rng = random.Random(int(os.environ.get("SEED", "20240601")))
losses = 0
moved = set()
started = time.monotonic()
for round_no in range(1, rounds + 1):
    with tempfile.TemporaryDirectory(prefix="skerry-crash-") as tmp:
        image = os.path.join(tmp, "AT24C16.DAT")
        first = Sim(image)
        first.run_on(5000)  # the start-up load is done long before this
        mmsi, name, expect, sentences = random_station(rng)
        first.send(sentences + "$PKWO,1,44,0,0\r\n")
        first.await_taken()
        first.run_on(50000)  # the save writes one byte per dispatch: about a thousand passes
        saved, _ = first.dump()
        time.sleep(rng.uniform(0, 0.3))
        first.kill()
        with open(image, "rb") as f:
            on_disk = f.read()
        second = Sim(image)
        second.run_on(5000)
        loaded, refreshed = second.dump()
        code = second.quit()
        with open(image, "rb") as f:
            after = f.read()
        problems = []
        if len(saved) != 2 * (CONFIG - 1):
            problems.append(f"dump of {len(saved) // 2} bytes")
        for offset, value in expect.items():
            if on_disk[offset:offset + len(value)] != value:
                problems.append(f"bytes at {offset} are {on_disk[offset:offset + len(value)].hex()}"
                                f" instead of {value.hex()}")
        # The run-time fields (time stamp, EPFD type, ...) may move on after the save.
        disk_hex = on_disk[:CONFIG - 1].hex().upper()
        moved.update(i // 2 for i in range(0, min(len(disk_hex), len(saved)), 2)
                     if disk_hex[i:i + 2] != saved[i:i + 2])
        stored = on_disk[:CONFIG - 1].hex().upper()
        if (configured_hex(loaded) != configured_hex(stored) if refreshed else loaded != stored):
            problems.append("the next start loaded something else than the file holds")
        if after[:CONFIG] != on_disk[:CONFIG] or len(on_disk) != 2048:
            problems.append("the image changed without a save")
        if code != 0:
            problems.append(f"the second run ended with {code}")
        if problems:
            losses += 1
            print(f"round {round_no}: MMSI {mmsi} name {name!r}: " + "; ".join(problems))
print(f"offsets whose value moved on after the save: {sorted(moved)}")
print(f"{rounds} rounds, {losses} losses, {time.monotonic() - started:.0f} s")
sys.exit(1 if losses else 0)
PY
