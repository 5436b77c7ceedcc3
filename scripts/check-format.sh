#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails, naming the files, when a tracked C++ source is not as clang-format
# (.clang-format at the top of the tree) would write it. `make format` mends it.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
# clang-format names every file it would change in its warnings.
bad=$( (printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 || true) \
  | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: \(warning\|error\):.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "not formatted (run make format):"
  echo "$bad"
  exit 1
fi
echo "format holds for ${#files[@]} files"
