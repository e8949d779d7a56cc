#!/usr/bin/env bash
# Under Xvfb: the demo survives what happens to its window from outside and
# ends cleanly however it is ended.
#
#   window_end_test.sh huge_size|destroyed|sigterm_MOMENT
#
#   huge_size         ui.resolution sizes that X11 cannot take (its sizes are
#                     16-bit) or the screen cannot show open a window of the
#                     screen's size, which draws and closes normally.
#   destroyed         another client destroys the window (XDestroyWindow, as
#                     some tools and window managers do): the demo takes it as
#                     a close request and ends with exit code 0.
#   sigterm_MOMENT    SIGTERM at one moment of the run ends the demo with exit
#                     code 0 and nothing of the module left behind (under the
#                     ASan build, nothing leaked either): loaded (the module
#                     is loaded, no window yet), window (mapped), frame (the
#                     first frame is presented), overlay (an overlay is open),
#                     prompt (a prompt takes typed text), destroyed (right
#                     after the window was destroyed from outside).
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
[[ -x ${TOV_E2E_XTOOL:-} ]] || e2e_fail "TOV_E2E_XTOOL does not name the X helper"
case=${1:?which case: huge_size, destroyed or sigterm_MOMENT}

windowed=(--set ui.fullscreen=false --set ui.window_width=640 --set ui.window_height=480)

# Starts the demo windowed and waits until it presents frames.
start_drawing() {
  demo_start "${windowed[@]}" "$@"
  demo_wait_window
  demo_wait_log '^\[info\] host: presenter: first frame presented '
}

# Ends the demo with SIGTERM and checks that it went the clean way.
quit_by_signal() {
  kill -TERM "$DEMO_PID" 2>/dev/null
  demo_wait_exit 60
  demo_expect_clean_exit
}

case $case in
  huge_size)
    read -r screen_width screen_height < <(xdotool getdisplaygeometry)
    for asked in 100000x100000 65536x65536 65537x720; do
      want_width=$((${asked%x*} < screen_width ? ${asked%x*} : screen_width))
      want_height=$((${asked#*x} < screen_height ? ${asked#*x} : screen_height))
      want="${want_width}x${want_height}"
      demo_start --set ui.fullscreen=false --set ui.resolution="$asked"
      demo_wait_window
      # The module keeps a resolution's sides to 16384, the bound of ui.window_width/height.
      bounded="$((${asked%x*} < 16384 ? ${asked%x*} : 16384))x$((${asked#*x} < 16384 ? ${asked#*x} : 16384))"
      demo_wait_log "^\\[warn\\] sdl3: the window size $bounded is more than the display shows, using $want\$"
      demo_wait_log "^\\[info\\] host: presenter: first frame presented \\($want\\)\$"
      size=$(window_size "$DEMO_WID")
      [[ $size == "$want" ]] || e2e_fail "ui.resolution=$asked: the window is $size, expected $want"
      "$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
      demo_wait_exit 30
      demo_expect_clean_exit
      echo "ok: $asked opened at $want"
    done
    ;;
  destroyed)
    start_drawing
    "$TOV_E2E_XTOOL" destroy "$DEMO_WID" || e2e_fail "the window could not be destroyed"
    demo_wait_exit 30
    demo_expect_clean_exit
    grep -q '^\[warn\] sdl3: the window was destroyed by someone else, asking to close it$' "$DEMO_ERR" ||
      e2e_fail "the driver did not notice that the window was destroyed"
    grep -q '^\[info\] host: window close requested$' "$DEMO_ERR" || e2e_fail "the host's close handler did not run"
    ;;
  sigterm_loaded)
    demo_start "${windowed[@]}"
    demo_wait_log '^\[info\] host: loaded '
    quit_by_signal
    ;;
  sigterm_window)
    demo_start "${windowed[@]}"
    demo_wait_window
    quit_by_signal
    ;;
  sigterm_frame)
    start_drawing
    quit_by_signal
    ;;
  sigterm_overlay)
    start_drawing
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key F3
    demo_wait_log '^\[info\] host: overlays open$'
    quit_by_signal
    ;;
  sigterm_prompt)
    start_drawing
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key p
    demo_wait_log '^\[debug\] host: GUI text input on$'
    quit_by_signal
    ;;
  sigterm_destroyed)
    start_drawing
    "$TOV_E2E_XTOOL" destroy "$DEMO_WID" || e2e_fail "the window could not be destroyed"
    quit_by_signal
    ;;
  *)
    e2e_fail "unknown case $case"
    ;;
esac

if [[ $case == sigterm_* && $case != sigterm_destroyed ]]; then
  grep -q '^\[warn\] host: signal 15, quitting' "$DEMO_ERR" || e2e_fail "the demo did not take SIGTERM as a quit request"
fi
echo "PASS: $case"
