#!/usr/bin/env bash
# The demo host's CPU and memory against a bare SDL GL window, measured as process CPU
# time (user + system, /proc/PID/stat) over the same seconds and as resident memory a
# moment after start (VmRSS). Both processes get the same 1280x720 window, at 60 Hz,
# under the same X server. They run in rounds, back to back, the bare window first in
# odd rounds and second in even ones; the table shows each side's median and the median
# of the rounds' ratios (this machine's speed drifts over seconds, and the two runs of a
# round share it far more often than two medians do). Process CPU time is the honest
# measure here: the demo's cost is spread over its UI thread, its render thread and
# Mesa's rasteriser threads.
# The demo asks for a framebuffer without a depth buffer; the bare window runs once
# more that way in each round, so the last line shows what part of the difference
# the depth buffer alone makes (the table's figure stays SDL's default framebuffer).
# With xdotool, each round ends with the demo once more, its window unmapped: nothing
# of it can be seen, so it should draw nothing and cost next to nothing. The demo runs once
# more with a font configuration that has no fonts: the base font alone, against which the
# resident memory of every script's font is measured.
# Each round also starts both once more and measures the time from the start of the
# process until its first frame is presented (the line each writes then).
# The rows go to the table writer (bench/bench_table.h): appended to TOV_BENCH_ROWS when
# it is set, and printed by build/bench-tools/bench_table.
#
#   bench/demo_cpu.sh [BUILD_DIR] [--smoke]
# Uses DISPLAY when set, else starts Xvfb on a free display (skips without Xvfb).
set -euo pipefail
build=build
rounds=5
warm=2
measure=6
for arg in "$@"; do
  case "$arg" in
    --smoke) rounds=1; warm=1; measure=1 ;;
    *) build="$arg" ;;
  esac
done
demo="$build/src/host/tovhost"
bare="$build/bench-tools/bare_gl_window"
if [[ ! -x "$demo" || ! -x "$bare" ]]; then
  echo "demo_cpu: $demo or $bare is not built; skipped"
  exit 0
fi

xvfb_pid=
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]]; then
  if ! command -v Xvfb >/dev/null; then
    echo "demo_cpu: no DISPLAY and no Xvfb; skipped"
    exit 0
  fi
  for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/${DISPLAY#:} ]] && break; sleep 0.1; done
fi
export SDL_VIDEO_DRIVER=x11

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# Unmaps the demo's window (it is the only one on this display named so) and lets
# the presenter notice.
unmap_window() {
  local wid
  wid=$(xdotool search --onlyvisible --name '^Tolvane Demo' 2>/dev/null | head -n 1)
  [[ -n $wid ]] || return 1
  xdotool windowunmap --sync "$wid" || return 1
  sleep 1
}

# measure NAME COMMAND...: one run; appends "cpu_percent rss_kib" to the NAME list.
measure() {
  local name=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep "$warm"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "demo_cpu: $name ended early"
    return 1
  fi
  if [[ $name == demo_unmapped ]] && ! unmap_window; then
    echo "demo_cpu: the demo's window was not found to unmap"
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 0
  fi
  local rss t0 t1
  rss=$(rss_kib "$pid")
  t0=$(cpu_ticks "$pid")
  sleep "$measure"
  t1=$(cpu_ticks "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(( (t1 - t0) * 1000 / (ticks * measure) )) $rss" >>"$tmp/$name"  # per mille of a core
}

tmp=$(mktemp -d)
trap 'cleanup; rm -rf "$tmp"' EXIT
no_fonts="$(cd "$(dirname "$0")/.." && pwd)/tests/unit/ui/empty-fonts.conf"
measure_bare() { measure bare "$bare" --seconds $((warm + measure + 5)) --width 1280 --height 720; }
demo_args=(--set ui.fullscreen=false --set ui.window_width=1280 --set ui.window_height=720)
measure_demo() { measure demo "$demo" "${demo_args[@]}"; }
for round in $(seq "$rounds"); do
  if (( round % 2 == 1 )); then
    measure_bare
    measure_demo
  else
    measure_demo
    measure_bare
  fi
  measure bare_no_depth "$bare" --seconds $((warm + measure + 5)) --width 1280 --height 720 --no-depth
  if command -v xdotool >/dev/null; then
    measure demo_unmapped "$demo" "${demo_args[@]}"
  fi
  # The bare demo: fontconfig finds no font, so only the embedded base font is loaded.
  FONTCONFIG_FILE="$no_fonts" measure demo_no_fonts "$demo" "${demo_args[@]}"
done

# startup NAME COMMAND...: milliseconds from the start of the process until it writes
# "first frame presented"; appended to the NAME list (nothing when it never does in 20 s).
startup() {
  local name=$1
  shift
  local out="$tmp/startup.out"
  : >"$out"
  local t0 t1 pid
  t0=$(date +%s%N)
  "$@" >"$out" 2>&1 &
  pid=$!
  t1=
  for _ in $(seq 20000); do
    if grep -q 'first frame presented' "$out"; then t1=$(date +%s%N); break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.001
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n $t1 ]] && echo "$(( (t1 - t0) / 1000 ))" >>"$tmp/$name"  # microseconds
  return 0
}
for round in $(seq "$rounds"); do
  if (( round % 2 == 1 )); then
    startup bare_start "$bare" --seconds 5 --width 1280 --height 720
    startup demo_start "$demo" "${demo_args[@]}" --log-level info
  else
    startup demo_start "$demo" "${demo_args[@]}" --log-level info
    startup bare_start "$bare" --seconds 5 --width 1280 --height 720
  fi
done

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }
# The median of list A over list B, round by round.
median_ratio() { paste -d' ' <(cut -d' ' -f"$3" "$tmp/$1") <(cut -d' ' -f"$3" "$tmp/$2") | awk '$2 > 0 {print $1 / $2}' | median; }
bare_cpu=$(cut -d' ' -f1 "$tmp/bare" | median)
demo_cpu=$(cut -d' ' -f1 "$tmp/demo" | median)
bare_no_depth_cpu=$(cut -d' ' -f1 "$tmp/bare_no_depth" | median)
# The median of demo/bare over the rounds, the two lists being in round order.
cpu_ratio=$(paste -d' ' <(cut -d' ' -f1 "$tmp/demo") <(cut -d' ' -f1 "$tmp/bare") |
  awk '$2 > 0 {print $1 / $2}' | median)
bare_rss=$(cut -d' ' -f2 "$tmp/bare" | median)   # KiB
demo_rss=$(cut -d' ' -f2 "$tmp/demo" | median)

rss_ratio=$(median_ratio demo bare 2)
start_ratio=
if [[ -s $tmp/demo_start && -s $tmp/bare_start ]]; then
  start_ratio=$(median_ratio demo_start bare_start 1)
  demo_start=$(median <"$tmp/demo_start")
  bare_start=$(median <"$tmp/bare_start")
fi
unmapped_cpu=
[[ -s $tmp/demo_unmapped ]] && unmapped_cpu=$(cut -d' ' -f1 "$tmp/demo_unmapped" | median)

# The rows: metric, tovui, baseline, unit, ratio, goal, limit, against (bench/bench_table.h).
rows="$tmp/rows.tsv"
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"; }
row "demo host CPU, window shown (1280x720, 60 Hz)" "$(awk -v v="$demo_cpu" 'BEGIN {print v / 10}')" \
  "$(awk -v v="$bare_cpu" 'BEGIN {print v / 10}')" "%" "${cpu_ratio:-}" "ratio<=" 1.15 \
  "bare SDL GL window clearing at 60 Hz"
row "demo host CPU, window unmapped" "$([[ -n $unmapped_cpu ]] && awk -v v="$unmapped_cpu" 'BEGIN {print v / 10}')" "" \
  "%" "" "value<=" 1 "nothing is visible"
row "demo RSS at start" "$(awk -v v="$demo_rss" 'BEGIN {print v / 1024}')" "$(awk -v v="$bare_rss" 'BEGIN {print v / 1024}')" \
  "MiB" "${rss_ratio:-}" "ratio<=" 1.15 "the bare window"
row "start to first presented frame" "$([[ -n $start_ratio ]] && awk -v v="$demo_start" 'BEGIN {print v / 1000}')" \
  "$([[ -n $start_ratio ]] && awk -v v="$bare_start" 'BEGIN {print v / 1000}')" "ms" "${start_ratio:-}" "ratio<=" 1.1 \
  "a bare SDL3 + GL app"
no_fonts_rss=$(cut -d' ' -f2 "$tmp/demo_no_fonts" | median)
row "demo RSS at start, every script's font" "$(awk -v v="$demo_rss" 'BEGIN {print v / 1024}')" \
  "$(awk -v v="$no_fonts_rss" 'BEGIN {print v / 1024}')" "MiB" \
  "$(awk -v d="$demo_rss" -v b="$no_fonts_rss" 'BEGIN {if (b > 0) printf "%.2f", d / b}')" "ratio<=" 1.15 \
  "the base font alone"
[[ -n ${TOV_BENCH_ROWS:-} ]] && cat "$rows" >>"$TOV_BENCH_ROWS"
table="$build/bench-tools/bench_table"
if [[ -x $table ]]; then
  "$table" "$rows"
else
  cat "$rows"
fi
awk -v d="$demo_cpu" -v b="$bare_no_depth_cpu" 'BEGIN {
  printf "(the bare window without a depth buffer: %.1f %%; the demo against it: %.2fx)\n", b / 10, (b > 0 ? d / b : 0) }'
