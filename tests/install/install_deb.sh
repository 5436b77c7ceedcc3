#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it: built by CPack, installed with
# apt-get (which brings in what its Depends name), both programs run from
# /usr/bin, removed again. Only as root, and never over a package that was
# there before the test.
set -euo pipefail
build=$1
skip() { echo "install_deb: skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null || skip "no apt-get"

# One install at a time on this machine, whichever build tree asks.
exec 9>/var/lock/skerrylamp-sim-install-test.lock
flock 9
if dpkg-query -W -f='${Status}' skerrylamp-sim 2>/dev/null | grep -q 'install ok installed'; then
    skip "a skerrylamp-sim package is installed already; the test would replace it"
fi

work=$(mktemp -d)
cleanup() {
    if dpkg-query -W -f='${Status}' skerrylamp-sim 2>/dev/null | grep -q 'install ok installed'; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq skerrylamp-sim >/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
    { cat "$work/cpack.log"; exit 1; }
cd "$work"
deb=$(ls ./*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || { echo "Depends lacks Qt: $(dpkg-deb -f "$deb" Depends)"; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" ||
    { cat "$work/apt.log"; exit 1; }
sim=$(/usr/bin/skerrylamp-sim --version)
ctl=$(/usr/bin/skerryctl --version 2>&1) || { echo "skerryctl --version failed: $ctl"; exit 1; }
echo "install_deb: $deb installed; $(head -1 <<<"$sim"); $(head -1 <<<"$ctl")"
grep -q '^skerrylamp-sim [0-9]' <<<"$sim" || { echo "unexpected version line: $sim"; exit 1; }
grep -q '^skerryctl [0-9]' <<<"$ctl" || { echo "unexpected version line: $ctl"; exit 1; }
for program in skerrylamp-sim skerryctl; do
    [ -f "/usr/share/man/man1/$program.1.gz" ] || { echo "no manual page $program(1)"; exit 1; }
done
grep -q "MIT License" /usr/share/doc/skerrylamp-sim/copyright || { echo "no copyright file"; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq skerrylamp-sim >/dev/null
[ ! -e /usr/bin/skerrylamp-sim ] || { echo "apt-get remove left /usr/bin/skerrylamp-sim"; exit 1; }
