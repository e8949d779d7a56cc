#!/usr/bin/env bash
# Writes the table of docs/performance.md from the rows of a real run: the text between
# the lines "<!-- bench-table:begin -->" and "<!-- bench-table:end -->" is replaced by a
# line saying when and where the run was made and the Markdown table of its rows, with
# each goal's verdict.
#
#   bench/write_perf_table.sh [ROWS_FILE] [PAGE]
#
# ROWS_FILE defaults to build/bench-rows.tsv (what `make bench` or `make bench-check` left);
# PAGE to docs/performance.md. Extra lines (the figures of other runs) can follow in NOTE,
# a file whose text is put under the table.
set -euo pipefail
rows=${1:-build/bench-rows.tsv}
page=${2:-docs/performance.md}
table=build/bench-tools/bench_table
[[ -s $rows ]] || { echo "write_perf_table: $rows has no rows (run make bench or make bench-check first)"; exit 1; }
[[ -x $table ]] || { echo "write_perf_table: $table is not built"; exit 1; }
grep -q '^<!-- bench-table:begin -->$' "$page" && grep -q '^<!-- bench-table:end -->$' "$page" ||
  { echo "write_perf_table: $page has no bench-table markers"; exit 1; }

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || true)
section=$(mktemp)
trap 'rm -f "$section"' EXIT
{
  echo "Figures of one run on $(date -u -r "$rows" '+%Y-%m-%d %H:%M UTC') (\`nproc\` $(nproc), ${cpu:-unknown CPU}," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg) as this was written, benchmarks pinned to ${BENCH_CPUS:-no particular} cores):"
  echo
  "$table" --markdown "$rows"
  if [[ -n ${NOTE:-} && -s $NOTE ]]; then
    echo
    cat "$NOTE"
  fi
} >"$section"
awk -v section="$section" '
  /^<!-- bench-table:begin -->$/ { print; while ((getline line < section) > 0) print line; skipping = 1; next }
  /^<!-- bench-table:end -->$/ { skipping = 0 }
  !skipping { print }
' "$page" >"$page.new"
mv "$page.new" "$page"
echo "write_perf_table: $page has the table of $rows"
