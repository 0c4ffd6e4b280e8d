#!/usr/bin/env bash
# check_catches.sh SOURCE_DIR WORK_DIR: the format check passes a file written in the project's style
# and fails the same file with one line broken out of it.
set -euo pipefail
src=$1
work=$2/format-check
mkdir -p "$work"
cat >"$work/good.cpp" <<'CPP'
namespace vantrel {

int twice(int value)
{
    return value * 2;
}

}  // namespace vantrel
CPP
sed 's/    return value \* 2;/  return value*2 ;/' "$work/good.cpp" >"$work/bad.cpp"
bash "$src/scripts/format.sh" --check "$work/good.cpp" || { echo "a formatted file was refused" >&2; exit 1; }
if bash "$src/scripts/format.sh" --check "$work/bad.cpp" 2>"$work/bad.err"; then
  echo "a misformatted file passed the check" >&2
  exit 1
fi
grep -q "not formatted: $work/bad.cpp" "$work/bad.err" || { cat "$work/bad.err" >&2; exit 1; }
echo "format check: passes the formatted file, names the misformatted one"
