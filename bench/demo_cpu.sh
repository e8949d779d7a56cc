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
# of it can be seen, so it should draw nothing and cost next to nothing. Last, the demo
# once more with a font configuration that has no fonts: the base font alone, against
# which the resident memory of every script's font is measured.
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

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }
bare_cpu=$(cut -d' ' -f1 "$tmp/bare" | median)
demo_cpu=$(cut -d' ' -f1 "$tmp/demo" | median)
bare_no_depth_cpu=$(cut -d' ' -f1 "$tmp/bare_no_depth" | median)
# The median of demo/bare over the rounds, the two lists being in round order.
cpu_ratio=$(paste -d' ' <(cut -d' ' -f1 "$tmp/demo") <(cut -d' ' -f1 "$tmp/bare") |
  awk '$2 > 0 {print $1 / $2}' | median)
bare_rss=$(cut -d' ' -f2 "$tmp/bare" | median)   # KiB
demo_rss=$(cut -d' ' -f2 "$tmp/demo" | median)

printf '\n%-60s %14s %14s %8s  %s\n' metric tovui baseline ratio goal
awk -v d="$demo_cpu" -v b="$bare_cpu" -v r="${cpu_ratio:-0}" 'BEGIN {
  printf "%-60s %12.1f %% %12.1f %% %7.2fx  <= 1.5x (bare SDL GL window clearing at 60 Hz)\n",
    "demo host CPU, window shown (1280x720, 60 Hz)", d / 10, b / 10, r }'
if [[ -s $tmp/demo_unmapped ]]; then
  unmapped_cpu=$(cut -d' ' -f1 "$tmp/demo_unmapped" | median)
  awk -v d="$unmapped_cpu" 'BEGIN {
    printf "%-60s %12.1f %% %14s %8s  < 1 %% of a core (nothing is visible)\n",
      "demo host CPU, window unmapped", d / 10, "-", "-" }'
else
  printf '%-60s %14s %14s %8s  %s\n' "demo host CPU, window unmapped" - - - "< 1 % of a core (needs xdotool)"
fi
awk -v d="$demo_rss" -v b="$bare_rss" 'BEGIN {
  printf "%-60s %10.1f MiB %10.1f MiB %7.2fx  explained (docs/performance.md)\n",
    "demo RSS at start", d / 1024, b / 1024, (b > 0 ? d / b : 0) }'
no_fonts_rss=$(cut -d' ' -f2 "$tmp/demo_no_fonts" | median)
awk -v d="$demo_rss" -v b="$no_fonts_rss" 'BEGIN {
  printf "%-60s %10.1f MiB %10.1f MiB %7.2fx  <= 1.15x\n",
    "demo RSS at start, every script font vs the base font alone", d / 1024, b / 1024, (b > 0 ? d / b : 0) }'
awk -v d="$demo_cpu" -v b="$bare_no_depth_cpu" 'BEGIN {
  printf "(the bare window without a depth buffer: %.1f %%; the demo against it: %.2fx)\n", b / 10, (b > 0 ? d / b : 0) }'
