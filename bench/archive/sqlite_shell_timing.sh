#!/usr/bin/env bash
# Times, in the sqlite3 shell, the statements that bench_archive recorded for
# each list operation, on the same index file and with the same page cache as
# the program's connection. Prints the mean wall time of one whole operation
# (all its statements): (time of RUNS runs after a warm-up run - time of the
# warm-up run alone) / RUNS. Run bench_archive first; it writes the index and
# queries/<name>.sql.
set -euo pipefail
DIR="${1:-${TMPDIR:-/tmp}/velunor-bench-archive}"
RUNS="${RUNS:-20}"
DB="$DIR/.archive/index.db"

ms_of() { # script-file -> wall milliseconds of one sqlite3 process running it
    local start end
    start=$(date +%s%N)
    sqlite3 "$DB" <"$1" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for sql in "$DIR"/queries/*.sql; do
    name="$(basename "$sql" .sql)"
    { echo "PRAGMA cache_size = -65536;"; echo ".output /dev/null"; cat "$sql"; } >"$tmp/base.sql"
    cp "$tmp/base.sql" "$tmp/full.sql"
    for _ in $(seq "$RUNS"); do cat "$sql" >>"$tmp/full.sql"; done
    best_base=999999999; best_full=999999999
    for _ in 1 2 3; do # best of three against noise from other work on the machine
        b=$(ms_of "$tmp/base.sql"); f=$(ms_of "$tmp/full.sql")
        ((b < best_base)) && best_base=$b
        ((f < best_full)) && best_full=$f
    done
    awk -v n="$name" -v b="$best_base" -v f="$best_full" -v r="$RUNS" \
        'BEGIN { printf "%-28s %8.3f ms\n", n, (f - b) / r / 1000 }'
done
