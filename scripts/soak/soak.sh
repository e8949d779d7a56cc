#!/usr/bin/env bash
# Soak of the demo host: tovhost under Xvfb with random real input for a long while.
#
#   scripts/soak/soak.sh            (make soak; starts its own Xvfb)
#
#   SOAK_SECONDS   how long, in all (600)         SOAK_SEED   repeats a run's sequence of actions
#   SOAK_BUILD     build folder (build; build-asan runs the sanitizer build)
#   SOAK_LOGS      where the logs of the run are kept (SOAK_BUILD/soak)
#   SOAK_RSS_SLOPE the most resident memory may grow late in the run, MiB a minute (0.05)
#   SOAK_RSS_NOISE growth in MiB over the time judged that never fails (2; see the end)
#   SOAK_WARMUP    seconds of the second session never judged (60; its first half never is)
#
# Two sessions. The first starts with settings from the command line and a configuration
# file, runs a sixth of the time, and ends by SIGTERM; the second starts again from the
# configuration file the first one may have saved (through the settings overlay) and runs
# the rest. Each gets random keys (every overlay key, P, 1-5, Space, R, Escape, Enter, Tab,
# arrows, letters), typed text, console lines that change settings, the settings overlay's
# "Save to config", clicks, the wheel, window resizes through the X server and focus taken
# away by another window, and ends by SIGTERM at a random moment.
#
# It passes when every session exits with 0 and reports nothing left behind, no sanitizer
# report appears, the UI thread keeps answering (every few seconds a resize through the X
# server must come back in the host's log within a deadline), and the second session's own
# resident memory does not keep growing: over the second half of the session it may grow at
# most SOAK_RSS_SLOPE MiB a minute (0.05), robust to noise (see the end). The curve is printed.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [[ -z ${SOAK_UNDER_XVFB:-} ]]; then
  export SOAK_UNDER_XVFB=1
  exec bash "$root/scripts/e2e/with-xvfb.sh" --screen 1280x1024x24 bash "${BASH_SOURCE[0]}" "$@"
fi

SOAK_SECONDS=${SOAK_SECONDS:-600}
SOAK_BUILD=${SOAK_BUILD:-build}
[[ $SOAK_BUILD == /* ]] || SOAK_BUILD="$root/$SOAK_BUILD"
SOAK_LOGS=${SOAK_LOGS:-$SOAK_BUILD/soak}
seed=${SOAK_SEED:-$(( $(date +%s%N) % 2147483647 ))}
RANDOM=$seed
export TOVHOST="$SOAK_BUILD/src/host/tovhost" TOV_E2E_XTOOL="$SOAK_BUILD/tests/e2e/tov_e2e_xtool"
sanitized=0
if grep -q 'TOV_SANITIZE:STRING=address' "$SOAK_BUILD/CMakeCache.txt" 2>/dev/null; then
  sanitized=1
  # A small quarantine: a use after free is still caught soon after the free, and the
  # resident memory is not dominated by the sanitizer's own hold of freed blocks.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=16:malloc_context_size=20
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

source "$root/scripts/e2e/e2e-lib.sh"
e2e_require xdotool xmessage
mkdir -p "$SOAK_LOGS"
echo "soak: seed $seed (SOAK_SEED=$seed repeats the actions), $SOAK_SECONDS s, $TOVHOST$( ((sanitized)) && echo ' (ASan+UBSan)')"
echo "soak: logs in $SOAK_LOGS"

config="$XDG_CONFIG_HOME/tolvane/config.toml"
focus_pid=
focus_wid=
probes=0
actions=0
rss_log="$SOAK_LOGS/rss.txt"
: >"$rss_log"

# Ends the soak as failed: the end of the host's log, then the reason (the whole log is kept).
soak_fail() {
  cp "$DEMO_ERR" "$SOAK_LOGS/failed-session.err" 2>/dev/null
  if [[ -n $DEMO_PID ]] && ! kill -0 "$DEMO_PID" 2>/dev/null; then
    wait "$DEMO_PID"
    local status=$?
    echo "soak: tovhost ended with status $status$( ((status > 128)) && echo " (signal $((status - 128)))")" >&2
    DEMO_PID=
  fi
  echo "--- the last lines of tovhost's stderr (all of it in $SOAK_LOGS/failed-session.err) ---" >&2
  tail -n 60 "$DEMO_ERR" >&2
  echo "FAIL: $* (seed $seed)" >&2
  exit 1
}
# Random picks set REPLY: a command substitution would run in a subshell, whose RANDOM
# neither follows the seed nor moves the parent's sequence on.
pick() { local -n list=$1; REPLY=${list[RANDOM % ${#list[@]}]}; }
between() { REPLY=$(($1 + RANDOM % ($2 - $1 + 1))); }
nap() {
  local n=$((RANDOM % ${1:-30}))
  sleep "0.$((n / 10))$((n % 10))"
}

# --- the random actions -----------------------------------------------------------

keys=(F3 grave F4 F7 p 1 2 3 4 5 space r Escape Return Tab Up Down Left Right BackSpace Delete Home End
      a b c x y z shift+Tab ctrl+a ctrl+c ctrl+v Page_Up Page_Down)
texts=("hello" "ui." "ui.window" "find ui" "help" "échec" "日本語" "a b  c" "x=1" '"quoted"' "\\" "#" "   "
       "ui.aspect_ratio " "ui.bind." "1234567890")
console_line() {
  local a b
  between 320 1280; a=$REPLY
  between 240 1000; b=$REPLY
  case $((RANDOM % 16)) in
    0) REPLY="ui.window_width $a" ;;
    1) REPLY="ui.window_height $b" ;;
    2) pick aspects; REPLY="ui.aspect_ratio $REPLY" ;;
    3) REPLY="ui.resolution ${a}x$b" ;;
    4) REPLY="ui.resolution " ;;
    5) REPLY="ui.cursor_timeout $((a % 6)).5" ;;
    6) REPLY="ui.min_width $((a % 400))" ;;
    7) REPLY="ui.min_height $((b % 300))" ;;
    8) REPLY="ui.fullscreen false" ;;
    9) REPLY="ui.title Tolvane Demo soak $RANDOM" ;;
    10) REPLY="echo soak $RANDOM" ;;
    11) REPLY="find ui" ;;
    12) REPLY="help" ;;
    13) REPLY="clear" ;;
    14) REPLY="ui.window_width -5" ;;
    15) REPLY="no.such.setting 1" ;;
  esac
}
aspects=(stretch 4:3 5:4 3:2 16:10 16:9 21:9 32:9)

window_geometry() {
  xdotool getwindowgeometry "$DEMO_WID" 2>/dev/null | awk '/Geometry:/ { sub("x", " ", $2); print $2 }'
}

focus_window() {
  if [[ -z $focus_pid ]] || ! kill -0 "$focus_pid" 2>/dev/null; then
    xmessage -geometry +1000+900 -name soakfocus "soak" >/dev/null 2>&1 &
    focus_pid=$!
    focus_wid=
    # (xmessage sets no _NET_WM_PID: it is found by the instance name it was given)
    focus_found() { focus_wid=$(xdotool search --onlyvisible --classname soakfocus 2>/dev/null | head -n 1); [[ -n $focus_wid ]]; }
    e2e_until 3 focus_found
  fi
  [[ -n $focus_wid ]] && xdotool windowfocus "$focus_wid" 2>/dev/null
}

act() {
  actions=$((actions + 1))
  local w h
  read -r w h < <(window_geometry)
  w=${w:-640} h=${h:-480}
  local x=$((RANDOM % w)) y=$((RANDOM % h)) sw sh
  between 200 1280; sw=$REPLY
  between 150 1000; sh=$REPLY
  case $((RANDOM % 20)) in
    0|1|2|3|4) pick keys; xdotool key -- "$REPLY" ;;
    5) pick texts; e2e_type --delay 10 "$REPLY" ;;
    6|7)  # a console line: the console may be open or closed; either way it is real input
      # (the input line takes the keyboard a few frames after the console opens)
      xdotool key grave; sleep 0.4; nap 40
      console_line; e2e_type --delay 8 "$REPLY"; xdotool key Return; nap 20
      ((RANDOM % 2)) && xdotool key grave ;;
    8)  # the settings overlay: a click where "Save to config" is when it is open (in a
        # window large enough for the overlay's default place)
      xdotool windowsize "$DEMO_WID" 800 640; sleep 0.3
      xdotool key F4; sleep 0.4; nap 50
      xdotool mousemove --window "$DEMO_WID" 113 518 mousedown 1; sleep 0.12; xdotool mouseup 1; nap 30
      ((RANDOM % 2)) && xdotool key F4 ;;
    9|10|11)
      xdotool mousemove --window "$DEMO_WID" "$x" "$y" mousedown $((RANDOM % 3 == 0 ? 3 : 1))
      nap 15; xdotool mouseup 1 mouseup 3 ;;
    12) xdotool mousemove --window "$DEMO_WID" "$x" "$y" click --repeat $((1 + RANDOM % 6)) $((4 + RANDOM % 2)) ;;
    13) xdotool mousemove --window "$DEMO_WID" "$x" "$y" ;;
    14|15) xdotool windowsize "$DEMO_WID" "$sw" "$sh" ;;
    16) focus_window; nap 50; xdotool windowfocus "$DEMO_WID" 2>/dev/null ;;
    17) focus_window ;;
    18) xdotool windowfocus "$DEMO_WID" 2>/dev/null ;;
    19) pick keys; xdotool keydown shift; xdotool key -- "$REPLY"; xdotool keyup shift ;;
  esac
  nap 25
}

# --- checks ------------------------------------------------------------------------

# The UI thread answers: a resize through the X server reaches the host's log (the event
# is pumped on the UI thread) within the deadline. The size asked differs from the last.
probe() {
  local deadline=$1 before w h now
  probes=$((probes + 1))
  read -r now < <(window_geometry | tr ' ' x)
  w=$((500 + probes % 300)) h=$((400 + probes % 200))
  [[ ${w}x${h} == "$now" ]] && w=$((w + 1))
  before=$(grep -c '^\[info\] host: window resized to ' "$DEMO_ERR")
  xdotool windowsize "$DEMO_WID" "$w" "$h" 2>/dev/null
  local until=$((SECONDS + deadline))
  while ((SECONDS < until)); do
    (($(grep -c '^\[info\] host: window resized to ' "$DEMO_ERR") > before)) && return 0
    kill -0 "$DEMO_PID" 2>/dev/null || soak_fail "tovhost ended during the soak"
    sleep 0.2
  done
  soak_fail "the UI thread did not answer a resize within $deadline s (probe $probes): hung?"
}

sanitizer_report() { grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer' "$1"; }

# "VmRSS RssAnon" in KiB: all that is resident, and the process's own part of it (its heap,
# stacks and mappings of no file; what is resident of the mapped libraries comes and goes).
rss_kb() { awk '/^VmRSS:/ { all = $2 } /^RssAnon:/ { own = $2 } END { if (all != "") print all, own }' "/proc/$DEMO_PID/status" 2>/dev/null; }

# One session: start with the given arguments, random actions for $1 seconds with probes
# and RSS samples, SIGTERM at a random moment (perhaps in the middle of an action).
session() {
  local name=$1 seconds=$2
  shift 2
  demo_start "$@"
  demo_wait_window 60
  demo_wait_log '^\[info\] host: presenter: first frame presented ' 60
  xdotool windowfocus --sync "$DEMO_WID" 2>/dev/null
  local start=$SECONDS next_probe=$((SECONDS + 5)) probe_deadline=$((sanitized ? 30 : 15))
  # Resident memory once a second, beside the actions: "NAME SECONDS VMRSS RSSANON".
  (
    while kill -0 "$DEMO_PID" 2>/dev/null; do
      echo "$name $((SECONDS - start)) $(rss_kb)"
      sleep 1
    done
  ) >>"$rss_log" &
  local sampler=$!
  while ((SECONDS - start < seconds)); do
    kill -0 "$DEMO_PID" 2>/dev/null || soak_fail "tovhost ($name) ended after $((SECONDS - start)) s"
    if ((SECONDS >= next_probe)); then
      probe "$probe_deadline"
      next_probe=$((SECONDS + 5))
    fi
    act
  done
  kill "$sampler" 2>/dev/null
  wait "$sampler" 2>/dev/null
  # The end comes in the middle of whatever happens: an action runs on while SIGTERM lands.
  act &
  local actor=$!
  nap 99
  kill -TERM "$DEMO_PID" 2>/dev/null
  wait "$actor" 2>/dev/null
  demo_wait_exit $((sanitized ? 120 : 60))
  cp "$DEMO_ERR" "$SOAK_LOGS/$name.err"
  sanitizer_report "$DEMO_ERR" && soak_fail "a sanitizer reported a fault in $name"
  demo_expect_clean_exit
  grep -q '^\[warn\] host: signal 15, quitting' "$DEMO_ERR" || soak_fail "$name did not take SIGTERM as a quit request"
  local count=()
  for pattern in '^\[info\] host: window resized to ' '^\[info\] console: ' '^\[info\] host: settings saved to ' \
                 '^\[info\] host: overlays open' '^\[info\] title: prompt (answered|cancelled)' '^\[debug\] title: focus lost'; do
    count+=("$(grep -Ec -- "$pattern" "$DEMO_ERR")")
  done
  echo "soak: $name ran $((SECONDS - start)) s: ${count[0]} resizes, ${count[1]} console output lines," \
       "${count[2]} saves, ${count[3]} overlay openings, ${count[4]} prompts answered, ${count[5]} focus losses;" \
       "exit 0, nothing left behind"
}

# --- the run -----------------------------------------------------------------------

mkdir -p "$(dirname "$config")"
between 480 1000; config_width=$REPLY
between 360 800; config_height=$REPLY
printf '# soak\n[ui]\nwindow_width = %d\nwindow_height = %d\ncursor_timeout = 2.5\naspect_ratio = "stretch"\n' \
  "$config_width" "$config_height" >"$config"
first=$((SOAK_SECONDS / 6 < 10 ? 10 : SOAK_SECONDS / 6))
second=$((SOAK_SECONDS - first < 10 ? 10 : SOAK_SECONDS - first))
between 400 900
session first "$first" --set ui.fullscreen=false --set ui.window_height="$REPLY"
grep -q "^\[info\] host: configuration loaded from $config\$" "$SOAK_LOGS/first.err" ||
  soak_fail "the first session did not read the configuration file"
session second "$second" --set ui.fullscreen=false

# Resident memory: the curve, then the judgement. After warm-up the second session's own
# resident memory (RssAnon) must not keep growing. Judged over the second half of the
# session, and at least SOAK_WARMUP seconds (60) in, by scripts/soak/rss-slope.sh: the floor
# of every 30 s, and the median slope between every two floors, may be at most
# SOAK_RSS_SLOPE MiB a minute (0.05), and growth under SOAK_RSS_NOISE MiB (2) over the time
# judged never fails (so a short run catches only a fast creep: 600 s judge about 4 minutes,
# where the limit is 0.48 MiB a minute; SOAK_SECONDS=2400 judges 17 minutes at 0.12). It
# takes 3 minutes of samples to judge.
echo "soak: resident memory of the second session, the floor of every 30 s (s, MiB: all, own):"
awk '$1 == "second" && $4 != "" { g = int($2 / 30); if (g > last) last = g; if (!(g in own) || $4 < own[g]) { own[g] = $4; all[g] = $3 } }
  END { for (g = 0; g <= last; g++) if (g in own) printf "  %5d %8.1f %8.1f\n", g * 30, all[g] / 1024, own[g] / 1024 }' "$rss_log"
warm=$((second / 2 > ${SOAK_WARMUP:-60} ? second / 2 : ${SOAK_WARMUP:-60}))
judged=$SOAK_LOGS/rss-judged.txt
awk -v warm="$warm" '$1 == "second" && $4 != "" && $2 >= warm { print $2, $4 }' "$rss_log" >"$judged"
verdict=$(bash "$here/rss-slope.sh" "$judged" "${SOAK_RSS_SLOPE:-0.05}" "${SOAK_RSS_NOISE:-2}")
case $? in
  0|1)
    read -r floors first_mib last_mib slope limit <<<"$verdict"
    echo "soak: own resident memory from $warm s on ($floors floors): $first_mib to $last_mib MiB," \
         "$slope MiB a minute (at most $limit)"
    awk -v s="$slope" -v l="$limit" 'BEGIN { exit !(s > l) }' &&
      soak_fail "resident memory grows: $slope MiB a minute over the second half of the second session (at most $limit)"
    ;;
  *) echo "soak: too short to judge the resident memory (from $warm s on: $verdict floors of 30 s, 6 needed)" ;;
esac
echo "soak: PASS ($actions actions, $probes liveness probes, seed $seed)"
