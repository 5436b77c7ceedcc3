#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every host library includes only its own headers and those of the libraries
it links (directly or through them), so the folders keep pointing one way; and
the libraries outside host/ keep below it: each includes only the folders
before it in ORDER (and the firmware's), never host/, app/ or Qt."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
host = root / "host"
deps = {}
for cml in sorted(host.glob("*/CMakeLists.txt")):
    text = cml.read_text()
    links = re.findall(r"target_link_libraries\(host_\w+ PUBLIC ([^)]*?) PRIVATE", text, re.S)
    deps[cml.parent.name] = {w[len("host_"):] for w in " ".join(links).split() if w.startswith("host_")}


def reach(lib, seen=None):
    seen = set() if seen is None else seen
    for d in deps.get(lib, ()):
        if d not in seen:
            seen.add(d)
            reach(d, seen)
    return seen


# The libraries beside the firmware, bottom first: each may include the
# firmware's folders, itself and the ones before it.
FIRMWARE = {"kernel", "protocols", "radio"}
ORDER = ["files", "air", "operator"]
LINKS = {"files": set(), "air": FIRMWARE, "operator": FIRMWARE | {"files"}}

faults = []
for lib in ORDER:
    allowed = {lib} | LINKS[lib]
    for src in sorted((root / lib).glob("*.[ch]*")):
        for n, line in enumerate(src.read_text().splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+[<"](\w+)/', line)
            qt = re.match(r"\s*#\s*include\s+<Q", line)
            if qt:
                faults.append(f"{src.relative_to(root)}:{n}: includes Qt, which {lib}/ must not")
            elif m and (root / m.group(1)).is_dir() and m.group(1) not in allowed:
                faults.append(f"{src.relative_to(root)}:{n}: includes {m.group(1)}/, which "
                              f"{lib}/ may not (it links {', '.join(sorted(LINKS[lib])) or 'nothing'})")

for lib in deps:
    allowed = reach(lib) | {lib}
    if lib in reach(lib):
        faults.append(f"host/{lib}: its libraries link back to it")
    for src in sorted((host / lib).glob("*.[ch]*")):
        for n, line in enumerate(src.read_text().splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"host/(\w+)/', line)
            if m and m.group(1) not in allowed:
                faults.append(f"{src.relative_to(root)}:{n}: includes host/{m.group(1)}/, "
                              f"which host_{lib} does not link")
print("\n".join(faults) if faults else
      f"layering holds for {len(deps)} host libraries and {', '.join(ORDER)}")
sys.exit(1 if faults else 0)
