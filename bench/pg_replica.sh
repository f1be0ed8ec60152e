#!/usr/bin/env bash
# Opt-in, outside CI: the PostgreSQL side at scale, and the date report against a streaming
# replica. Starts a throw-away primary (tools/pg-test-cluster), builds SIZE finds in it
# (digtally_pg_bench: COPY of the generated log, then its browse keys, tally-free paging,
# open and report figures beside psql), makes a replica of it on loopback
# (pg_basebackup -R, a second server on a free port), and times `digtally report date`
# and psql printing the same lines on each server, in the same run.
#
#   bench/pg_replica.sh [--build DIR] [SIZE]    (default size 10000000; the release tree "build")
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
[[ ${1:-} == --build ]] && { build=$2; shift 2; }
size=${1:-10000000}
work=$(mktemp -d /tmp/digtally-pg-replica.XXXXXX)
chmod 755 "$work"  # the server runs as its own user
primary=$work/primary replica=$work/replica
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
cleanup() {
  [ -f "$replica/data/postmaster.pid" ] && as_pg "$pg_bin/pg_ctl" -D "$replica/data" -m fast -w stop >/dev/null || true
  tools/pg-test-cluster stop "$primary" || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target digtally digtally_pg_bench
conninfo=$(tools/pg-test-cluster start "$primary" | tail -n 1)
"$build/digtally_pg_bench" "$conninfo" "$size"
schema=digtally_bench_log1_$size

# The replica: a base backup that follows the primary's stream, on a port of its own.
mkdir -p "$replica" && [ "$(id -u)" = 0 ] && chown postgres "$replica"
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$conninfo"; }
as_pg env PGPASSWORD="$(field password)" "$pg_bin/pg_basebackup" -h 127.0.0.1 -p "$(field port)" -U "$(field user)" \
  -D "$replica/data" -R -X stream -c fast
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
as_pg "$pg_bin/pg_ctl" -D "$replica/data" -o "-p $port -k /tmp -c listen_addresses=127.0.0.1" -l "$replica/log" -w start >/dev/null
replica_info=$(sed "s/port=[0-9]*/port=$port/" <<<"$conninfo")
[ "$(psql -X -At "$replica_info" -c 'SELECT pg_is_in_recovery()')" = t ] || { echo "the replica is not in recovery" >&2; exit 1; }

# The report's detail line, as the server would print it (the same query digtally_pg_bench times).
listing="SELECT lpad(to_char(d, 'FMMM'), 2) || to_char(d, '/DD/YY') || ' ' || \"LOCATION\" || ' ' || \"FIND\" || ' ' ||
\"DETECTOR\" || ' ' || lpad(\"DEPTH\"::text, 2) || '  ' || lpad('\$' || (\"VALUE\" / 100) || '.' ||
lpad((\"VALUE\" % 100)::text, 2, '0'), 8) FROM \"FINDS\", LATERAL (SELECT date '1800-12-28' + \"DATE\"::integer AS d)
AS day ORDER BY \"DATE\", lower(\"LOCATION\"), lower(\"FIND\"), lower(\"DETECTOR\"), \"DEPTH\", \"VALUE\", recno"
secs() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
echo
printf '%-10s %14s %14s\n' server "psql listing" "report date"
for who in primary replica; do
  info=$conninfo
  [ $who = replica ] && info=$replica_info
  best_psql=999999 best_rep=999999
  for _ in 1 2 3; do
    p=$(secs env PGOPTIONS="-csearch_path=$schema" psql -X -q -At "$info" -o "$work/$who.txt" -c "$listing")
    r=$(secs env DIGTALLY_DATABASE="$info options='-csearch_path=$schema'" "$build/digtally" report date -o "$work/$who.prn")
    best_psql=$(echo "if ($p < $best_psql) $p else $best_psql" | bc) best_rep=$(echo "if ($r < $best_rep) $r else $best_rep" | bc)
  done
  printf '%-10s %12.3f s %12.3f s   %.2fx\n' $who "$best_psql" "$best_rep" "$(echo "$best_rep / $best_psql" | bc -l)"
done
cmp -s "$work/primary.prn" "$work/replica.prn" || { echo "the replica's report differs from the primary's" >&2; exit 1; }
echo "the report on the replica is the primary's, byte for byte"
