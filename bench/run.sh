#!/usr/bin/env bash
# Builds the release tree and runs the benchmarks on a made-up user's log (bench/user_log.h:
# thirty years of finds, notes on 30% of them, record numbers out of key order, a few hundred
# locations, items and detectors), side by side with the sqlite3 shell and psql.
#
#   bench/run.sh [options] [BENCH...]
#     BENCH       any of: report store browse key tally map search pg startup cli report_cli geo photo
#                 picture photo_window add_cpu, run in the
#                 order given (default: report store, pg when a server is named, startup;
#                 cli is export and import against sqlite3 and psql, best on "--sizes 1000000";
#                 add_cpu the processor time per added find, best with --cache on tmpfs)
#     --cache DIR where built files are kept between runs (default $DIGTALLY_BENCH_CACHE or
#                 /tmp/digtally-bench; never inside the source tree)
#     --sizes "N..." sizes of the log (default "10000 100000 1000000")
#     --big       adds 4000000 to the sizes (building it takes about a minute, the runs longer)
#     --rebuild N the key rebuild in the start-up bench on N finds (default 1000000, 0: none)
#     --pg CONNINFO  also the PostgreSQL side: digtally_pg_bench on these sizes and the start-up
#                 on them (default $DIGTALLY_BENCH_PG); e.g.
#                 "host=127.0.0.1 port=55432 user=digtally password=devpass dbname=postgres"
#     --build DIR the release build tree (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
cache="${DIGTALLY_BENCH_CACHE:-/tmp/digtally-bench}"
sizes="10000 100000 1000000"
big=0
rebuild=1000000
pg="${DIGTALLY_BENCH_PG:-}"
build=build
benches=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --big) big=1; shift ;;
    --rebuild) rebuild="$2"; shift 2 ;;
    --pg) pg="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) benches+=("$1"); shift ;;
  esac
done
[[ $big == 1 ]] && sizes="$sizes 4000000"
if [[ ${#benches[@]} -eq 0 ]]; then
  benches=(report store)
  [[ -n $pg ]] && benches+=(pg)  # before startup: it builds the schemas the start-up opens
  benches+=(startup)
fi
case "$(realpath -m "$cache")/" in "$(pwd)"/*) echo "the cache must lie outside the source tree" >&2; exit 2 ;; esac
mkdir -p "$cache"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for b in "${benches[@]}"; do targets+=("digtally_${b}_bench"); done
cmake --build "$build" -j8 --target "${targets[@]}"

# shellcheck disable=SC2086  # sizes are words
for b in "${benches[@]}"; do
  echo "===== $b ($(git rev-parse --short HEAD 2>/dev/null || echo '?'), sizes: $sizes) ====="
  case "$b" in
    report|store|browse|key|tally|map) "$build/digtally_${b}_bench" "$cache" $sizes ;;
    photo) "$build/digtally_photo_bench" "$cache" ;;
    search) "$build/digtally_search_bench" "$cache" 1000000 ;;
    geo) "$build/digtally_geo_bench" ;;
    picture) "$build/digtally_picture_bench" "$cache" ;;
    photo_window) "$build/digtally_photo_window_bench" "$cache" ;;
    add_cpu) rm -rf "$cache/add-cpu"; "$build/digtally_add_cpu_bench" "$cache/add-cpu" 3000; rm -rf "$cache/add-cpu" ;;
    report_cli) "$build/digtally_report_cli_bench" "$cache" $sizes ;;
    startup) if [[ -n $pg ]]; then
               "$build/digtally_startup_bench" "$cache" $sizes --rebuild "$rebuild" --pg "$pg"
             else
               "$build/digtally_startup_bench" "$cache" $sizes --rebuild "$rebuild"
             fi ;;
    cli) if [[ -n $pg ]]; then "$build/digtally_cli_bench" "$cache" --pg "$pg" $sizes
         else "$build/digtally_cli_bench" "$cache" $sizes; fi ;;
    pg) [[ -n $pg ]] || { echo "pg: name a server with --pg CONNINFO" >&2; exit 2; }
        "$build/digtally_pg_bench" "$pg" $sizes ;;
    *) echo "unknown bench: $b" >&2; exit 2 ;;
  esac
done
