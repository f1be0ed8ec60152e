#!/usr/bin/env bash
# Builds the release tree and runs the store benchmark. Files are cached in the directory
# given as first argument (default /tmp/digtally-bench); further arguments are sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j4 --target digtally_bench
exec build/digtally_bench "${1:-/tmp/digtally-bench}" "${@:2}"
