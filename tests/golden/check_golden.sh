#!/bin/sh
# The committed golden files are exactly what make_golden.py writes now: regenerates them in a
# temporary directory and compares, so a rule changed in the script but not in the files (or
# the other way round) fails here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"${PYTHON:-python3}" "$here/make_golden.py" "$out"
status=0
for f in "$out"/*.prn; do
  name=$(basename "$f")
  if [ ! -e "$here/$name" ]; then
    echo "$name: made by make_golden.py but not committed"
    status=1
  elif ! cmp "$here/$name" "$f"; then
    echo "$name: differs from what make_golden.py makes (run python3 tests/golden/make_golden.py)"
    status=1
  fi
done
for f in "$here"/*.prn; do
  [ -e "$out/$(basename "$f")" ] || { echo "$(basename "$f"): committed but no longer made by make_golden.py"; status=1; }
done
exit "$status"
