#!/usr/bin/env bash
# Times, in the sqlite3 shell, the statements bench_lists recorded for each list
# operation, on the same files. Each operation's statements are repeated in
# batches of about one second in one sqlite3 process; the time of a process
# that only opens the index is taken off, and the median of five batches,
# divided by the repetitions, is printed in milliseconds per operation.
# Run bench_lists first: it builds the archive and writes queries/<name>.sql.
set -euo pipefail
DIR="${1:-${TMPDIR:-/tmp}/velunor-bench-lists}"
BATCHES="${BATCHES:-5}"
DB="$DIR/archive/.archive/index.db"
DERIVED="$DIR/archive/.archive/index-search.db"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
{
    echo "PRAGMA cache_size = -65536;"
    if [[ -f "$DERIVED" ]]; then
        echo "ATTACH '$DERIVED' AS search;"
        echo "PRAGMA search.cache_size = -32768;"
    fi
    echo ".output /dev/null"
} >"$tmp/setup.sql"

us_of() { # script-file -> wall microseconds of one sqlite3 process running it
    local start end
    start=$(date +%s%N)
    sqlite3 "$DB" <"$1" >/dev/null 2>"$tmp/err" || { echo "-1"; return; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

batch() { # sql-file repetitions -> microseconds
    cp "$tmp/setup.sql" "$tmp/batch.sql"
    for ((i = 0; i < $2; i++)); do cat "$1"; done >>"$tmp/batch.sql"
    us_of "$tmp/batch.sql"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

empty=$(for _ in 1 2 3 4 5; do us_of "$tmp/setup.sql"; done | median)
printf "%-34s %10s %8s\n" operation "ms/op" reps
for sql in "$DIR"/queries/*.sql; do
    name="$(basename "$sql" .sql)"
    probe=$(batch "$sql" 10)
    if ((probe < 0)); then
        printf "%-34s %10s  (%s)\n" "$name" "n/a" "$(head -c 60 "$tmp/err")"
        continue
    fi
    per=$(((probe - empty) / 10))
    ((per < 1)) && per=1
    reps=$((1000000 / per))
    ((reps < 1)) && reps=1
    ((reps > 20000)) && reps=20000
    cp "$tmp/setup.sql" "$tmp/rep.sql"
    for ((i = 0; i < reps; i++)); do cat "$sql"; done >>"$tmp/rep.sql"
    result=$(for _ in $(seq "$BATCHES"); do
        t=$(us_of "$tmp/rep.sql")
        awk -v t="$t" -v e="$empty" -v r="$reps" 'BEGIN { printf "%.4f\n", (t - e) / r / 1000 }'
    done | median)
    printf "%-34s %10s %8d\n" "$name" "$result" "$reps"
done
