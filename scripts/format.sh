#!/usr/bin/env bash
# Formats the C++ sources with .clang-format (Debian's clang-format), or with --check lists every
# file that differs from it and fails. Without file arguments: every C++ file of the project.
#   bash scripts/format.sh [--check] [FILE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
command -v clang-format >/dev/null || { echo "clang-format is not installed (apt-get install clang-format)" >&2; exit 2; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  cd "$root"
  mapfile -t files < <(find src tests tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi

if [ "$check" -eq 0 ]; then
  clang-format -i --style="file:$root/.clang-format" "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format --style="file:$root/.clang-format" --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (bash scripts/format.sh $f)" >&2
    bad=1
  fi
done
exit "$bad"
