# Shared helpers of the end-to-end tests of tovhost (sourced, not run).
#
# Environment the tests get from CTest:
#   TOVHOST            the demo host executable
#   TOV_E2E_XTOOL      close requests and WM request watching (tests/e2e/xtool.cpp)
#   TOV_E2E_PNG_PROBE  the PNG size/colour probe (tests/e2e/png_probe.cpp)
#   E2E_TIME_SCALE     a whole-number factor on every wait (default 1); the sanitizer runs
#                      set it, since the demo starts and draws several times slower there
#
# Every test gets a scratch folder ($E2E_DIR) that is also its HOME and XDG
# folders, so no user configuration or history is read or written; the demo's
# stderr goes to $E2E_DIR/demo.err and is shown when a test fails. A demo
# still running when the test ends is stopped.
set -u

# xdotool reads the text it types in the encoding of its locale, and without one (LANG
# unset, as in a bare CI shell) it knows ASCII only: it stops at the first other
# character. The tests' texts are UTF-8 whatever the caller's locale is.
# Text is typed with e2e_type, never with "xdotool type" (see there).
xdotool() {
  [[ ${1-} == type ]] && e2e_fail "tests type text with e2e_type, not with xdotool type"
  LC_ALL=C.UTF-8 command xdotool "$@"
}

# Types TEXT with real key events, DELAY milliseconds (default 12) between keys:
#   e2e_type [--delay DELAY] TEXT
# A character that no key of the keyboard map produces, xdotool types by binding it to a
# scratch keycode for the one press and unbinding it at once. The client reads the new map
# only when it handles the change notice, and one that handles it after the unbinding (a
# busy machine, a UI thread inside a frame) finds no character on that key: the character
# is lost. So every such character first gets a spare keycode of its own that stays bound,
# and xdotool finds it in the map and changes nothing while it types.
e2e_type() {
  local delay=12
  if [[ ${1-} == --delay ]]; then
    delay=${2:?--delay needs milliseconds}
    shift 2
  fi
  local text=${1?e2e_type needs the text}
  "${TOV_E2E_XTOOL:?TOV_E2E_XTOOL names tests/e2e/xtool}" bind-keys "$text" >/dev/null ||
    e2e_fail "the keys to type '$text' could not be bound"
  LC_ALL=C.UTF-8 command xdotool type --delay "$delay" -- "$text"
}

E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tovhost-e2e.XXXXXX") || exit 1
export HOME="$E2E_DIR/home" XDG_CONFIG_HOME="$E2E_DIR/config" XDG_DATA_HOME="$E2E_DIR/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
DEMO_PID=
DEMO_STATUS=
DEMO_WID=
DEMO_ERR="$E2E_DIR/demo.err"

# How every wait is bounded. A test never sleeps and then checks: it polls what it waits
# for (a log line, a screenshot, a window's size) until it holds or a deadline passes. The
# deadlines are stretched by E2E_TIME_SCALE, and a wait ends as soon as what it waits for
# happens, so a longer bound costs nothing when the test passes. The few plain pauses left
# (e2e_pause) pace input as a hand does and are never what a check relies on.

# The time scale: a whole number from 1 to 99 (anything else counts as 1).
e2e_scale() {
  local scale=${E2E_TIME_SCALE:-1}
  [[ $scale =~ ^[1-9][0-9]?$ ]] || scale=1
  echo "$scale"
}

# A wait of $1 whole seconds, stretched by E2E_TIME_SCALE.
e2e_seconds() { echo $(($1 * $(e2e_scale))); }

# A wait of $1 seconds (a fraction allowed: 2.5) in milliseconds, stretched by E2E_TIME_SCALE.
e2e_ms() {
  local whole=${1%%.*} fraction=000
  [[ $1 == *.* ]] && fraction="${1#*.}000"
  echo $(((10#${whole:-0} * 1000 + 10#${fraction:0:3}) * $(e2e_scale)))
}

# The wall clock in milliseconds, in E2E_NOW_MS (set without a subshell).
e2e_clock() {
  local now=${EPOCHREALTIME//[!0-9]/}
  E2E_NOW_MS=$((10#$now / 1000))
}

# e2e_until SECONDS COMMAND [ARGS...]: runs COMMAND until it succeeds, every tenth of a
# second, for at most SECONDS (a fraction allowed, stretched by E2E_TIME_SCALE); returns 1
# when the time is up. COMMAND runs in this shell, so what it sets stays set, and it runs at
# least once; the time a slow one takes (a screenshot) counts against the deadline.
e2e_until() {
  local end
  e2e_clock
  end=$((E2E_NOW_MS + $(e2e_ms "$1")))
  shift
  until "$@"; do
    e2e_clock
    ((E2E_NOW_MS < end)) || return 1
    sleep 0.1
  done
}

# A pause of $1 seconds (stretched by E2E_TIME_SCALE) between two inputs, as a hand makes
# them: the pointer resting on a button before the press, a modifier held around a key. No
# check waits with it; it gives the GUI frames between inputs whose meaning depends on a
# frame coming between them (the GUI decides whether a key or a press is its own by what its
# last frame showed). E2E_NO_PAUSE=1 leaves every pause out, to find such inputs.
e2e_pause() {
  [[ ${E2E_NO_PAUSE:-} == 1 ]] && return 0
  local ms
  ms=$(e2e_ms "$1")
  sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
}

e2e_cleanup() {
  if [[ -n $DEMO_PID ]] && kill -0 "$DEMO_PID" 2>/dev/null; then
    kill -KILL "$DEMO_PID" 2>/dev/null
    wait "$DEMO_PID" 2>/dev/null
  fi
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

# Skips the test (CTest's skip code 77) when a tool it needs is missing.
e2e_require() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
  [[ -x ${TOVHOST:-} ]] || e2e_fail "TOVHOST does not name the demo host executable (${TOVHOST:-unset})"
}

# Ends the test as failed, with the demo's stderr for the record.
e2e_fail() {
  echo "FAIL: $*" >&2
  if [[ -s $DEMO_ERR ]]; then
    echo "--- tovhost stderr ---" >&2
    cat "$DEMO_ERR" >&2
    echo "----------------------" >&2
  fi
  exit 1
}

# Starts tovhost in the background with the given arguments (debug messages on: the
# title's lines for each key, click and text, and the GUI taking typed text, that the
# tests wait for, are debug messages).
demo_start() {
  "$TOVHOST" --log-level debug "$@" >"$E2E_DIR/demo.out" 2>"$DEMO_ERR" &
  DEMO_PID=$!
}

# Waits up to $1 seconds (default 20) for the demo's window to be mapped; sets DEMO_WID.
demo_window_found() {
  kill -0 "$DEMO_PID" 2>/dev/null || e2e_fail "tovhost ended before its window appeared"
  DEMO_WID=$(xdotool search --onlyvisible --name '^Tolvane Demo' 2>/dev/null | head -n 1)
  [[ -n $DEMO_WID ]]
}
demo_wait_window() {
  e2e_until "${1:-20}" demo_window_found ||
    e2e_fail "no window named 'Tolvane Demo ...' appeared within $(e2e_seconds "${1:-20}") s"
}

# Waits up to $2 seconds (default 15) for an extended regular expression in the demo's stderr.
demo_wait_log() {
  e2e_until "${2:-15}" grep -Eq -- "$1" "$DEMO_ERR" ||
    e2e_fail "tovhost did not log /$1/ within $(e2e_seconds "${2:-15}") s"
}

# Waits up to $3 seconds (default 15) until the demo's stderr has at least $2 lines that
# match the extended regular expression $1.
demo_log_count() { grep -Ec -- "$1" "$DEMO_ERR"; }
demo_wait_log_count() {
  e2e_until "${3:-15}" demo_log_count_reaches "$1" "$2" ||
    e2e_fail "tovhost logged /$1/ $(demo_log_count "$1") times within $(e2e_seconds "${3:-15}") s, expected $2"
}
demo_log_count_reaches() { (($(demo_log_count "$1") >= $2)); }

# Waits up to $1 seconds (default 20) for the demo to end; sets DEMO_STATUS.
# A demo that does not end is killed and the test fails.
demo_gone() { ! kill -0 "$DEMO_PID" 2>/dev/null; }
demo_wait_exit() {
  if ! e2e_until "${1:-20}" demo_gone; then
    kill -TERM "$DEMO_PID" 2>/dev/null
    e2e_until 2 demo_gone || kill -KILL "$DEMO_PID" 2>/dev/null
    e2e_fail "tovhost did not end within $(e2e_seconds "${1:-20}") s"
  fi
  wait "$DEMO_PID"
  DEMO_STATUS=$?
  DEMO_PID=
}

# The window's size as "WxH" (X11's own view, not the demo's).
window_size() {
  xdotool getwindowgeometry "$1" | awk '/Geometry:/ { print $2 }'
}

# Fails when the demo reported an unloaded module that stayed, or errors. (Leaks are
# LeakSanitizer's to report, in the ASan build, as a sanitizer error.)
demo_expect_clean_exit() {
  [[ $DEMO_STATUS -eq 0 ]] || e2e_fail "tovhost exited with $DEMO_STATUS, expected 0"
  if grep -q 'still loaded after dlclose' "$DEMO_ERR"; then
    e2e_fail "tovhost reported the module still loaded after unloading it"
  fi
  if grep -Eq '^\[(error|critical)\]' "$DEMO_ERR"; then
    e2e_fail "tovhost logged errors"
  fi
}
