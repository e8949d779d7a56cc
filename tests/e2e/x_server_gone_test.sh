#!/usr/bin/env bash
# Under Xvfb: the X server ends under a running demo (it crashed, was killed, or
# the session ended). The demo ends by itself within a bounded time, says why,
# and exits with code 1, instead of hanging in Xlib's exit() or dying of a
# signal.
#
#   x_server_gone_test.sh term_frame|kill_frame|kill_overlay
#
#   term_frame    SIGTERM to the server while the demo presents frames
#   kill_frame    SIGKILL to the server while the demo presents frames
#   kill_overlay  SIGKILL to the server while an overlay is open
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
[[ -n ${XVFB_PID:-} ]] || e2e_fail "XVFB_PID is not set (scripts/e2e/with-xvfb.sh sets it)"
case=${1:?which case: term_frame, kill_frame or kill_overlay}

demo_start --set ui.fullscreen=false --set ui.window_width=640 --set ui.window_height=480
demo_wait_window
demo_wait_log '^\[info\] host: presenter: first frame presented '
case $case in
  term_frame) signal=TERM ;;
  kill_frame) signal=KILL ;;
  kill_overlay)
    signal=KILL
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key F3
    demo_wait_log '^\[info\] host: overlays open$'
    ;;
  *) e2e_fail "unknown case $case" ;;
esac

# Let the demo draw a little longer, so that the presenter's thread and the UI
# thread are both inside Xlib at times when the server goes.
sleep 0.5
kill -"$signal" "$XVFB_PID" || e2e_fail "the X server could not be signalled"
deadline=$((SECONDS + $(e2e_seconds 10)))
while kill -0 "$XVFB_PID" 2>/dev/null; do
  ((SECONDS < deadline)) || e2e_fail "the X server did not end"
  sleep 0.05
done
# A killed server leaves its socket behind.
[[ $signal == KILL ]] && rm -f "/tmp/.X11-unix/X${DISPLAY#:}"

demo_wait_exit 20
[[ $DEMO_STATUS -eq 1 ]] || e2e_fail "tovhost exited with $DEMO_STATUS, expected 1"
grep -Eq "^\[error\] sdl3: the connection to the X server ${DISPLAY} was lost, ending the process\$" "$DEMO_ERR" ||
  e2e_fail "tovhost did not say that the X server connection was lost"
# Xlib's own handler (its message, its exit()) never ran.
if grep -q '^X connection to \|^XIO: ' "$DEMO_ERR"; then
  e2e_fail "Xlib's own IO error handler ran"
fi
echo "PASS: $case"
