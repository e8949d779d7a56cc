#!/usr/bin/env bash
# Runs every benchmark of a build, then prints one table of all their rows (see
# bench/bench_table.h); with --check the table has a verdict column and the run fails when
# any measured figure misses its goal.
#
#   bench/run.sh [--check] [BUILD_DIR] [-- BENCH_ARGS...]
#
# BENCH_CPUS (a taskset list such as 2-5) pins every benchmark to those cores. The rows go
# to BUILD_DIR/bench-rows.tsv, which bench/write_perf_table.sh turns into the table of
# docs/performance.md.
set -euo pipefail
check=
build=build
args=()
while (($#)); do
  case "$1" in
    --check) check=--check ;;
    --) shift; args=("$@"); break ;;
    *) build="$1" ;;
  esac
  shift
done
table="$build/bench-tools/bench_table"
if [[ ! -x "$table" ]]; then
  echo "bench: $table is not built"
  exit 1
fi
pin=()
if [[ -n "${BENCH_CPUS:-}" ]]; then pin=(taskset -c "$BENCH_CPUS"); fi
export TOV_BENCH_ROWS="$PWD/$build/bench-rows.tsv"
: >"$TOV_BENCH_ROWS"

found=0
if [[ -d $build/bench ]]; then
  while IFS= read -r exe; do
    found=1
    echo "== $exe"
    "${pin[@]}" "$exe" "${args[@]}" || exit 1
  done < <(find "$build/bench" -type f -perm -u+x ! -name '*.so*' ! -path '*/CMakeFiles/*' | sort)
fi
smoke=
for arg in "${args[@]}"; do [[ $arg == *min_time* ]] && smoke=--smoke; done
echo "== bench/demo_cpu.sh"
"${pin[@]}" bench/demo_cpu.sh "$build" $smoke || exit 1
if [[ $found -eq 0 ]]; then
  echo "no benchmarks are built yet (nothing in $build/bench)"
  exit 0
fi
echo
echo "== all rows ($TOV_BENCH_ROWS)"
"$table" $check "$TOV_BENCH_ROWS"
