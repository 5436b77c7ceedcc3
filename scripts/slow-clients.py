#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Clients that connect and never read, on every server of one run at once.

A fleet of stations that report every minute runs at --speed max with its first station's
presentation port, the air port and the control channel on loopback TCP. CLIENTS clients connect
to each server and never read (a small receive window, so that the kernel holds little of what
they are sent); the control channel's clients also send requests whose replies pile up. After
HOLD seconds the script prints the program's largest resident set, how many of the clients the
program still holds, and how long a new client waits for the reply to a version query on the
presentation port ($PKWO,2,0) and to `time` on the control channel.

Usage: scripts/slow-clients.py BINARY [--clients N] [--hold S] [--stations N]
                               [--servers pp,air,control] [-- EXTRA ARGS]
A server takes 256 clients unless told otherwise: pass -- --max-clients 1100 for 1000 on each.
"""
import argparse
import os
import re
import resource
import select
import socket
import subprocess
import sys
import tempfile
import time

UTC = "2024-06-01T12:00:00Z"
VERSION_QUERY = b"$PKWO,2,0\r\n"
VERSION_REPLY = b"$PKWO,2,1,Skerrylamp-S V2.0.4\r\n"


def write_fleet(d, n):
    lines = []
    for k in range(n):
        channel, slot = ("A" if k % 2 == 0 else "B"), 1000 + 2 * (k // 2)
        with open(os.path.join(d, "s%03d.toml" % k), "w") as f:
            f.write('mmsi = %d\nname = "ATON %03d"\naton_type = 5\n'
                    'dimensions = { a = 1, b = 1, c = 1, d = 1 }\n'
                    '[[schedule]]\nminute = "all"\nmessage = 21\nchannel = "%s"\nslot = %d\n'
                    'wake_slot = %d\nbeacon_slot = 0\n'
                    % (992000000 + k, k, channel, slot, slot - 600))
        port = "tcp:0" if k == 0 else "none"
        lines.append('[[station]]\nname = "s%03d"\neeprom = "s%03d.DAT"\nport = "%s"\n'
                     'latitude = %.6f\nlongitude = %.6f\nconfig = "s%03d.toml"\n'
                     % (k, k, port, -25.85 + 0.001 * k, 28.25, k))
    with open(os.path.join(d, "fleet.toml"), "w") as f:
        f.write("".join(lines))


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def connect(port, rcvbuf=4096):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.setblocking(False)
    try:
        s.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    return s


def ask(port, query, reply, limit=30.0):
    """Seconds until a new client hears reply to query; None if it does not."""
    s = socket.create_connection(("127.0.0.1", port), timeout=limit)
    t0 = time.monotonic()
    s.sendall(query)
    got = b""
    while reply not in got:
        left = limit - (time.monotonic() - t0)
        if left <= 0:
            return None
        poller = select.poll()
        poller.register(s, select.POLLIN)
        if not poller.poll(left * 1000):
            return None
        chunk = s.recv(65536)
        if not chunk:
            return None
        got += chunk
    s.close()
    return time.monotonic() - t0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("binary")
    p.add_argument("--clients", type=int, default=1000)
    p.add_argument("--hold", type=float, default=20.0)
    p.add_argument("--stations", type=int, default=40)
    p.add_argument("--servers", default="pp,air,control")
    a, extra = p.parse_known_args()
    a.extra = [x for x in extra if x != "--"]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    d = tempfile.mkdtemp(prefix="slow-clients-")
    write_fleet(d, a.stations)
    env = {**os.environ, "DISPLAY": "", "WAYLAND_DISPLAY": ""}
    err = open(os.path.join(d, "stderr.txt"), "w+")
    proc = subprocess.Popen([os.path.abspath(a.binary), "--fleet", "fleet.toml", "--utc", UTC,
                             "--speed", "max", "--air", "tcp:0", "--control", "tcp:0", *a.extra],
                            cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=err, env=env)
    ports = {}
    t0 = time.monotonic()
    while len(ports) < 3 and time.monotonic() - t0 < 60:
        err.seek(0)
        text = err.read()
        for name, pattern in (("pp", r"presentation port of s000 on tcp:[0-9.]+:(\d+)"),
                              ("air", r"air \(shore receiver at [^)]*\) on tcp:[0-9.]+:(\d+)"),
                              ("control", r"control channel on tcp:[0-9.]+:(\d+)")):
            m = re.search(pattern, text)
            if m:
                ports[name] = int(m.group(1))
        time.sleep(0.1)
    if len(ports) < 3:
        print("the servers did not open:", ports, file=sys.stderr)
        proc.kill()
        return 1
    base = rss_kb(proc.pid)
    clients = []
    for name in a.servers.split(","):
        for _ in range(a.clients):
            clients.append((name, connect(ports[name])))
    time.sleep(1.0)
    for name, s in clients:
        if name == "control":
            try:
                s.send(b"panel\n" * 200)
            except OSError:
                pass
    peak = base
    end = time.monotonic() + a.hold
    while time.monotonic() < end and proc.poll() is None:
        peak = max(peak, rss_kb(proc.pid))
        time.sleep(0.2)
    held = descriptors(proc.pid)
    rss = rss_kb(proc.pid)
    peak = max(peak, rss)
    version = ask(ports["pp"], VERSION_QUERY, VERSION_REPLY)
    control = ask(ports["control"], b"time\n", b"\n")
    err.seek(0)
    text = err.read()
    print("clients per server: %d, stations: %d, extra: %s" % (a.clients, a.stations, a.extra))
    print("RSS before the clients %d kB; with them %d kB now, %d kB at most"
          % (base, rss, peak))
    print("descriptors the program holds: %d" % held)
    print("new client's version query on the presentation port: %s"
          % ("%.3f s" % version if version is not None else "no reply"))
    print("new client's time on the control channel: %s"
          % ("%.3f s" % control if control is not None else "no reply"))
    print("standard error: %d lines of dropped clients, %d of refused ones"
          % (text.count(" dropped"), text.count("refus")))
    for _, s in clients:
        s.close()
    proc.terminate()
    proc.wait(30)
    return 0


if __name__ == "__main__":
    sys.exit(main())
