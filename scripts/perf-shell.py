#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Speed and load of the simulator as a program.

  free-running   --port none --speed max --run-for 1h: wall time and the ratio to station time
  day            the example station (examples/demo-station.nmea, saved to its EEPROM image
                 first) for --run-for 24h at --speed max, fast-forwarded and with
                 --step-every-pass for one hour, against the bare loop of bench/loop_bench (the
                 time base's counters in registers) in the same run
  realtime idle  CPU time over wall time with the station idle, station time against wall
                 time sampled over the control channel, and the time a version query on the
                 presentation port takes to be answered
  many           N instances in real time at once, each on its own TCP port and EEPROM file,
                 all asked "$PKWO,2,0"

Usage: scripts/perf-shell.py BINARY [--bench LOOP_BENCH] [--idle-seconds S] [--instances N]
       [--only free|day|idle|many]
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

VERSION_REPLY = b"$PKWO,2,1,Skerrylamp-S V2.0.4\r\n"
UTC = "2024-06-01T12:00:00Z"
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSES_PER_SECOND = 100000


def start(binary, workdir, *args):
    return subprocess.Popen([binary, "--headless", "--utc", UTC, *args], cwd=workdir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env={**os.environ, "DISPLAY": "",
                                                         "WAYLAND_DISPLAY": ""})


def stderr_port(proc, prefix):
    while True:
        line = proc.stderr.readline().decode()
        if not line:
            raise RuntimeError("no '%s' line" % prefix)
        if line.startswith("skerrylamp-sim: " + prefix):
            return int(line.rsplit(":", 1)[1])


def free_running(binary):
    with tempfile.TemporaryDirectory() as d:
        t0 = time.monotonic()
        proc = start(binary, d, "--port", "none", "--speed", "max", "--run-for", "1h")
        proc.wait()
        wall = time.monotonic() - t0
    print("free-running: 3600 s of station time in %.2f s wall: %.0fx real time (exit %d)"
          % (wall, 3600 / wall, proc.returncode))


def example_image(binary, directory):
    """The example station's EEPROM image, as the station saves it at its last sentence."""
    image = os.path.join(directory, "example.DAT")
    proc = subprocess.Popen([binary, "--headless", "--utc", UTC, "--port", "stdio", "--speed", "1",
                             "--run-for", "3s", "--eeprom", image], cwd=directory,
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # past the loading of the (empty) stored configuration
    proc.stdin.write(open(os.path.join(SOURCE, "examples", "demo-station.nmea"), "rb").read())
    proc.stdin.flush()
    proc.wait()
    return image


def timed_run(binary, directory, image, *args):
    run = os.path.join(directory, "run.DAT")
    shutil.copyfile(image, run)
    t0 = time.monotonic()
    subprocess.run([binary, "--headless", "--utc", UTC, "--port", "none", "--speed", "max",
                    "--eeprom", run, *args], cwd=directory, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - t0


def bare_day(bench):
    out = subprocess.run([bench, "--benchmark_filter=BM_BareLoop"], capture_output=True,
                         text=True, check=True).stdout
    ns = float(re.search(r"bare loop ([0-9.]+) ns/pass", out).group(1))
    return ns, ns * 86400 * PASSES_PER_SECOND / 1e9


def day(binary, bench, rounds):
    with tempfile.TemporaryDirectory() as d:
        image = example_image(binary, d)
        for _ in range(rounds):
            ns, bare = bare_day(bench)
            fast = timed_run(binary, d, image, "--run-for", "24h")
            stepped = timed_run(binary, d, image, "--run-for", "1h", "--step-every-pass")
            print("day: bare loop %.3f ns/pass, its station-day %.2f s; example station-day "
                  "%.3f s fast-forwarded (%.4f x the bare day, %.0fx real time); one hour "
                  "stepped %.2f s (%.0fx the fast-forwarded hour)"
                  % (ns, bare, fast, fast / bare, 86400 / fast, stepped, stepped * 24 / fast))


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def realtime_idle(binary, seconds):
    with tempfile.TemporaryDirectory() as d:
        proc = start(binary, d, "--port", "tcp:0", "--control", "tcp:0")
        pp = socket.create_connection(("127.0.0.1", stderr_port(proc, "presentation port on ")))
        control = socket.create_connection(("127.0.0.1", stderr_port(proc, "control channel on ")))
        reader = control.makefile("rb")
        pp.settimeout(5)

        def reply_ms():
            """The version query on the presentation port, answered."""
            got = b""
            t = time.monotonic()
            pp.sendall(b"$PKWO,2,0\r\n")
            while VERSION_REPLY not in got:
                got += pp.recv(4096)
            return 1000 * (time.monotonic() - t)

        def station_seconds():
            control.sendall(b"time\n")
            t = time.monotonic()
            line = reader.readline().decode()
            return t, float(re.search(r"seconds=([0-9.]+)", line).group(1))

        time.sleep(5)  # past start-up
        cpu0, (w0, s0) = cpu_seconds(proc.pid), station_seconds()
        lags = []
        replies = []
        end = w0 + seconds
        n = 0
        while time.monotonic() < end:
            time.sleep(1)
            w, s = station_seconds()
            lags.append((s - s0) - (w - w0))
            n += 1
            if n % 10 == 0:
                replies.append(reply_ms())
        cpu1, (w1, s1) = cpu_seconds(proc.pid), station_seconds()
        control.sendall(b"quit\n")
        proc.wait()
    replies.sort()
    print("realtime idle over %.0f s: CPU %.2f %% of a core; station time %+.1f ms against wall "
          "time at the end, samples between %+.1f and %+.1f ms; %d version queries answered in "
          "%.2f ms (median), %.2f ms at most"
          % (w1 - w0, 100 * (cpu1 - cpu0) / (w1 - w0), 1000 * ((s1 - s0) - (w1 - w0)),
             1000 * min(lags), 1000 * max(lags), len(replies),
             replies[len(replies) // 2] if replies else float("nan"),
             replies[-1] if replies else float("nan")))


def many(binary, count):
    with tempfile.TemporaryDirectory() as d:
        procs, ports = [], []
        for i in range(count):
            work = os.path.join(d, "station%03d" % i)
            os.mkdir(work)
            procs.append(start(binary, work, "--port", "tcp:0", "--eeprom",
                               os.path.join(work, "AT24C16.DAT")))
        for p in procs:
            ports.append(stderr_port(p, "presentation port on "))
        time.sleep(2)
        cpu0, t0 = sum(cpu_seconds(p.pid) for p in procs), time.monotonic()
        time.sleep(10)
        cpu = (sum(cpu_seconds(p.pid) for p in procs) - cpu0) / (time.monotonic() - t0)
        answered = 0
        t0 = time.monotonic()
        for port in ports:
            s = socket.create_connection(("127.0.0.1", port))
            s.settimeout(30)
            s.sendall(b"$PKWO,2,0\r\n")
            got = b""
            while VERSION_REPLY not in got:
                chunk = s.recv(4096)
                if not chunk:
                    break
                got += chunk
            answered += VERSION_REPLY in got
            s.close()
        asked = time.monotonic() - t0
        for p in procs:
            p.terminate()
        codes = [p.wait() for p in procs]
    print("%d instances in real time: %d answered \"$PKWO,2,0\" (all asked in %.2f s), "
          "together %.2f cores, exit codes %s"
          % (count, answered, asked, cpu, sorted(set(codes))))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--idle-seconds", type=float, default=180)
    ap.add_argument("--instances", type=int, default=100)
    ap.add_argument("--bench", help="bench/loop_bench of the same build (for day)")
    ap.add_argument("--rounds", type=int, default=3, help="day: measurements in turn")
    ap.add_argument("--only", choices=["free", "day", "idle", "many"])
    a = ap.parse_args()
    a.binary = os.path.abspath(a.binary)
    if a.only in (None, "free"):
        free_running(a.binary)
    if a.only in (None, "day"):
        bench = a.bench or os.path.join(os.path.dirname(os.path.dirname(a.binary)), "bench",
                                        "loop_bench")
        day(a.binary, os.path.abspath(bench), a.rounds)
    if a.only in (None, "idle"):
        realtime_idle(a.binary, a.idle_seconds)
    if a.only in (None, "many"):
        many(a.binary, a.instances)


if __name__ == "__main__":
    sys.exit(main())
