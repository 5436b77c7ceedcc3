#!/usr/bin/env python3
"""Speed and load of the simulator as a program.

  free-running   --port none --speed max --run-for 1h: wall time and the ratio to station time
  realtime idle  CPU time over wall time with the station idle, and station time against wall
                 time, sampled over the control channel
  many           N instances in real time at once, each on its own TCP port and EEPROM file,
                 all asked "$PKWO,2,0"

Usage: scripts/perf-shell.py BINARY [--idle-seconds S] [--instances N]
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

VERSION_REPLY = b"$PKWO,2,1,Skerrylamp-S V2.0.4\r\n"
UTC = "2024-06-01T12:00:00Z"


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


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def realtime_idle(binary, seconds):
    with tempfile.TemporaryDirectory() as d:
        proc = start(binary, d, "--port", "tcp:0", "--control", "tcp:0")
        stderr_port(proc, "presentation port on ")
        control = socket.create_connection(("127.0.0.1", stderr_port(proc, "control channel on ")))
        reader = control.makefile("rb")

        def station_seconds():
            control.sendall(b"time\n")
            t = time.monotonic()
            line = reader.readline().decode()
            return t, float(re.search(r"seconds=([0-9.]+)", line).group(1))

        time.sleep(5)  # past start-up
        cpu0, (w0, s0) = cpu_seconds(proc.pid), station_seconds()
        lags = []
        end = w0 + seconds
        while time.monotonic() < end:
            time.sleep(1)
            w, s = station_seconds()
            lags.append((s - s0) - (w - w0))
        cpu1, (w1, s1) = cpu_seconds(proc.pid), station_seconds()
        control.sendall(b"quit\n")
        proc.wait()
    print("realtime idle over %.0f s: CPU %.2f %% of a core; station time %+.1f ms against wall "
          "time at the end, samples between %+.1f and %+.1f ms"
          % (w1 - w0, 100 * (cpu1 - cpu0) / (w1 - w0), 1000 * ((s1 - s0) - (w1 - w0)),
             1000 * min(lags), 1000 * max(lags)))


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
    ap.add_argument("--only", choices=["free", "idle", "many"])
    a = ap.parse_args()
    a.binary = os.path.abspath(a.binary)
    if a.only in (None, "free"):
        free_running(a.binary)
    if a.only in (None, "idle"):
        realtime_idle(a.binary, a.idle_seconds)
    if a.only in (None, "many"):
        many(a.binary, a.instances)


if __name__ == "__main__":
    sys.exit(main())
