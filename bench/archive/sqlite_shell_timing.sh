#!/usr/bin/env bash
# Times, in the sqlite3 shell, the statements that bench_archive recorded for
# each list operation, on the same index file: the median wall time of one
# whole operation (all its statements) over RUNS runs, in milliseconds.
# Run bench_archive first; it writes the index and queries/<name>.sql.
set -euo pipefail
DIR="${1:-${TMPDIR:-/tmp}/velunor-bench-archive}"
RUNS="${RUNS:-15}"
DB="$DIR/.archive/index.db"
for sql in "$DIR"/queries/*.sql; do
    name="$(basename "$sql" .sql)"
    median="$({
        echo ".timer on"
        for _ in $(seq "$RUNS"); do
            cat "$sql"
            echo "SELECT 'end-of-run';"
        done
    } | sqlite3 "$DB" 2>&1 | awk '
        /^end-of-run$/ { marker = 1; next }
        /^Run Time:/ {
            if (marker) { printf "%.3f\n", sum * 1000; sum = 0; marker = 0 }
            else sum += $4
        }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
    printf "%-28s %8s ms\n" "$name" "$median"
done
