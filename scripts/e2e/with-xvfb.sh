#!/usr/bin/env bash
# Runs a command with DISPLAY set to a fresh Xvfb server on a free display
# (and XVFB_PID to the server's process id), and stops the server
# afterwards. The command's exit status is returned.
#
#   scripts/e2e/with-xvfb.sh [--screen WxHxD] COMMAND [ARGS...]
#
# Xvfb picks the display number itself (-displayfd), so parallel runs never
# collide. Exit status 77 (CTest's "skipped") when Xvfb is not installed;
# 1 when the server does not come up within XVFB_TIMEOUT seconds (30, stretched
# by E2E_TIME_SCALE as the tests' own waits are).
set -u

screen=1280x1024x24
if [[ ${1-} == --screen ]]; then
  screen=${2:?--screen needs WxHxD}
  shift 2
fi
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [--screen WxHxD] COMMAND [ARGS...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with-xvfb: Xvfb is not installed (apt-get install xvfb)" >&2
  exit 77
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX") || exit 1
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null
    # A server that ignores SIGTERM for a second gets SIGKILL.
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -displayfd writes the chosen display number to fd 3 once the server accepts clients.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!

timeout=${XVFB_TIMEOUT:-30}
[[ $timeout =~ ^[0-9]+$ ]] || timeout=30
scale=${E2E_TIME_SCALE:-1}
[[ $scale =~ ^[1-9][0-9]?$ ]] || scale=1
timeout=$((timeout * scale))
deadline=$((SECONDS + timeout))
display=
while [[ -z $display ]]; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with-xvfb: Xvfb exited before it was ready:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
  fi
  if ((SECONDS >= deadline)); then
    echo "with-xvfb: Xvfb did not become ready within $timeout s" >&2
    exit 1
  fi
  sleep 0.05
  read -r display <"$workdir/display" 2>/dev/null || display=
done

# Neither a leftover Wayland session nor a chosen SDL video driver may take the window elsewhere.
# XVFB_PID lets a test end the server under its clients.
DISPLAY=":$display" XVFB_PID=$xvfb_pid env -u WAYLAND_DISPLAY -u SDL_VIDEO_DRIVER "$@"
