#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""skerryctl's JSON Schema as an editor uses it: a valid 2020-12 schema that
takes the example file and the dump of a busy image, and refuses files the
parser refuses. Usage: schema_check.py SKERRYCTL SOURCE_DIR SCRATCH_DIR"""
import json
import pathlib
import subprocess
import sys
import tomllib

import jsonschema

skerryctl, source, scratch = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
scratch.mkdir(parents=True, exist_ok=True)


def run(*args):
    return subprocess.run([skerryctl, *args], check=True, capture_output=True, text=True).stdout


schema = json.loads(run("schema"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failures = []


def check(name, text, valid):
    errors = list(validator.iter_errors(tomllib.loads(text)))
    if bool(errors) == valid:
        failures.append(f"{name}: {'refused' if errors else 'taken'}"
                        + (f" ({errors[0].message})" if errors else ""))


example = (source / "examples" / "demo-station.toml").read_text()
check("the example", example, True)
image = scratch / "busy.dat"
run("image", "encode", str(source / "examples" / "demo-station.toml"), "-o", str(image))
check("an image's dump", run("image", "decode", str(image)), True)
check("old spelling", "[station]\nepfdType = 1\n", True)
for name, text in [
    ("unknown key", "mmsi = 1\ncolour = 2\n"),
    ("unknown section key", "[reference]\nlatitude = \"1 0.0 N\"\nlongitude = \"1 0.0 E\"\n"
                            "radius_m = 1\nsize = 3\n"),
    ("slot past the minute", "[[schedule]]\nminute = 1\nmessage = 21\nchannel = \"A\"\n"
                             "slot = 2250\n"),
    ("minute word", "[[schedule]]\nminute = \"some\"\nchannel = \"none\"\n"),
    ("lower-case name", "name = \"Skerry\"\ndimensions = { a = 1, b = 1, c = 1, d = 1 }\n"),
    ("dimensions without d", "dimensions = { a = 1, b = 1, c = 1 }\n"),
    ("reference without radius", "[reference]\nlatitude = \"1 0.0 N\"\nlongitude = \"1 0.0 E\"\n"),
]:
    check(name, text, False)
    # The parser refuses the same file.
    path = scratch / "refused.toml"
    path.write_text(text)
    if subprocess.run([skerryctl, "lint", "--image", str(path)], capture_output=True).returncode != 2:
        failures.append(f"{name}: the parser takes what the schema refuses")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
