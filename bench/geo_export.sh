#!/usr/bin/env bash
# GeoJSON export of the finds with positions through the real program, against ogr2ogr
# writing GeoJSON from a plain SQLite table of the same points and fields (the anchor, in
# the same run). Best of three each; the limit is 1.5x.
#
#   bench/geo_export.sh [--cache DIR] [--build DIR] [SIZE...]   (default size 1000000)
#     --cache DIR  where the made-up logs are kept between runs (default $DIGTALLY_BENCH_CACHE
#                  or /tmp/digtally-bench)
#     --build DIR  a release build tree holding digtally (default build; built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
cache="${DIGTALLY_BENCH_CACHE:-/tmp/digtally-bench}"
build=build
sizes=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[[ ${#sizes[@]} -eq 0 ]] && sizes=(1000000)
command -v ogr2ogr >/dev/null || { echo "ogr2ogr (gdal-bin) is not installed" >&2; exit 2; }
if [[ ! -x $build/digtally ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target digtally
fi
digtally="$(realpath "$build/digtally")"
mkdir -p "$cache"

# The same made-up finds for both sides: a few hundred fields across Great Britain, finds
# scattered over each, a note on some.
make_csv() {
  python3 - "$1" <<'PY'
import random, sys
n = int(sys.argv[1])
r = random.Random(30)
fields = [(f"Field {i:03d}", r.uniform(50.5, 55.5), r.uniform(-4.5, 1.5)) for i in range(300)]
items = ["Button", "Hammered penny", "Buckle", "Musket ball", "Thimble", "Token", "Ring", "Coin"]
out = sys.stdout
out.write("DATE,LOCATION,FIND,DETECTOR,DEPTH,VALUE,NOTES,LATITUDE,LONGITUDE,ACCURACY\n")
for i in range(n):
    name, lat, lon = fields[r.randrange(len(fields))]
    y, m, d = 1995 + r.randrange(30), 1 + r.randrange(12), 1 + r.randrange(28)
    note = "plough soil" if r.random() < 0.3 else ""
    out.write(f"{y:04d}-{m:02d}-{d:02d},{name},{r.choice(items)},Deus,{r.randrange(1, 12)},"
              f"{r.randrange(0, 50000) / 100:.2f},{note},{lat + r.uniform(-0.002, 0.002):.8f},"
              f"{lon + r.uniform(-0.003, 0.003):.8f},{r.choice(['', '3.0', '5.0'])}\n")
PY
}

best() {  # best wall time of three runs of "$@", in seconds
  local b=1e9 t
  for _ in 1 2 3; do
    /usr/bin/time -f %e -o "$cache/time" "$@" >/dev/null 2>&1
    t=$(tail -1 "$cache/time")
    b=$(python3 -c "print(min($b, $t))")
  done
  echo "$b"
}

for n in "${sizes[@]}"; do
  dir="$cache/geo-$n"
  if [[ ! -f $dir/ready ]]; then
    rm -rf "$dir" && mkdir -p "$dir/log"
    make_csv "$n" >"$dir/finds.csv"
    "$digtally" import finds "$dir/finds.csv" --dir "$dir/log" --dates ymd >/dev/null
    ogr2ogr -f SQLite "$dir/plain.sqlite" "$dir/finds.csv" -nln finds -a_srs EPSG:4326 \
      -oo X_POSSIBLE_NAMES=LONGITUDE -oo Y_POSSIBLE_NAMES=LATITUDE -oo AUTODETECT_TYPE=YES
    touch "$dir/ready"
  fi
  ours=$(best "$digtally" export finds --geojson --dir "$dir/log" -o "$dir/ours.geojson")
  theirs=$(best ogr2ogr -f GeoJSON "$dir/theirs.geojson" "$dir/plain.sqlite" finds -overwrite)
  python3 - "$n" "$ours" "$theirs" <<'PY'
import sys
n, ours, theirs = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
ratio = ours / theirs
print(f"GeoJSON export of {int(n):,} finds: program {ours:.2f} s   ogr2ogr {theirs:.2f} s   "
      f"{ratio:.2f}x  (limit 1.5x: {'ok' if ratio <= 1.5 else 'OVER'})")
PY
done
