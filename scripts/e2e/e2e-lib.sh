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
xdotool() { LC_ALL=C.UTF-8 command xdotool "$@"; }

E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tovhost-e2e.XXXXXX") || exit 1
export HOME="$E2E_DIR/home" XDG_CONFIG_HOME="$E2E_DIR/config" XDG_DATA_HOME="$E2E_DIR/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
DEMO_PID=
DEMO_STATUS=
DEMO_WID=
DEMO_ERR="$E2E_DIR/demo.err"

# A wait of $1 seconds, stretched by E2E_TIME_SCALE. Waits end as soon as what they wait
# for happens, so a longer bound costs nothing when the test passes.
e2e_seconds() {
  local scale=${E2E_TIME_SCALE:-1}
  [[ $scale =~ ^[1-9][0-9]?$ ]] || scale=1
  echo $(($1 * scale))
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
demo_wait_window() {
  local timeout deadline
  timeout=$(e2e_seconds "${1:-20}")
  deadline=$((SECONDS + timeout))
  while ((SECONDS < deadline)); do
    DEMO_WID=$(xdotool search --onlyvisible --name '^Tolvane Demo' 2>/dev/null | head -n 1)
    [[ -n $DEMO_WID ]] && return 0
    kill -0 "$DEMO_PID" 2>/dev/null || e2e_fail "tovhost ended before its window appeared"
    sleep 0.1
  done
  e2e_fail "no window named 'Tolvane Demo ...' appeared within $timeout s"
}

# Waits up to $2 seconds (default 15) for an extended regular expression in the demo's stderr.
demo_wait_log() {
  local pattern=$1 timeout deadline
  timeout=$(e2e_seconds "${2:-15}")
  deadline=$((SECONDS + timeout))
  while ((SECONDS < deadline)); do
    grep -Eq -- "$pattern" "$DEMO_ERR" && return 0
    sleep 0.1
  done
  e2e_fail "tovhost did not log /$pattern/ within $timeout s"
}

# Waits up to $1 seconds (default 20) for the demo to end; sets DEMO_STATUS.
# A demo that does not end is killed and the test fails.
demo_wait_exit() {
  local timeout deadline
  timeout=$(e2e_seconds "${1:-20}")
  deadline=$((SECONDS + timeout))
  while kill -0 "$DEMO_PID" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
      kill -TERM "$DEMO_PID" 2>/dev/null
      sleep 2
      e2e_fail "tovhost did not end within $timeout s"
    fi
    sleep 0.1
  done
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
