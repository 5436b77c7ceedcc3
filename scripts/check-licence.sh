#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails, naming the files, when a tracked source (C++, CMake, shell, Python,
# the Makefile) does not carry the project's SPDX licence line near its top.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.cmake' '*CMakeLists.txt' '*.sh' \
    '*.py' Makefile .ci/run)
else
  mapfile -d '' files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \
    -o -name '*.cmake' -o -name CMakeLists.txt -o -name '*.sh' -o -name '*.py' \) -print0)
fi
bad=()
for f in "${files[@]}"; do
  if ! head -n 3 "$f" | grep -q 'SPDX-License-Identifier: MIT'; then
    bad+=("$f")
  fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "no SPDX-License-Identifier line in the first three lines:"
  printf '%s\n' "${bad[@]}"
  exit 1
fi
echo "licence line holds for ${#files[@]} files"
