#!/usr/bin/env bash
# Under Xvfb: the window opens at the size asked for and does not ask for
# fullscreen when ui.fullscreen is false (and does when it is true), a resize
# by the window system reaches the title (its WindowResized event) and the
# host's resize handler, real key presses, typed text and clicks reach the
# title, and a close request ends the demo with exit code 0 and nothing of
# the module left behind.
#
#   window_test.sh size|fullscreen|resize|input|close
#
# Plain Xvfb has no window manager, so a fullscreen request changes nothing
# on screen; the test listens for the request itself (tov_e2e_xtool watch-state).
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
[[ -x ${TOV_E2E_XTOOL:-} ]] || e2e_fail "TOV_E2E_XTOOL does not name the X helper"
case=${1:?which case: size, fullscreen, resize, input or close}

requests="$E2E_DIR/wm-requests"
"$TOV_E2E_XTOOL" watch-state >"$requests" &
watcher=$!
trap 'kill $watcher 2>/dev/null; e2e_cleanup' EXIT
for _ in $(seq 50); do grep -q '^ready$' "$requests" && break; sleep 0.1; done
grep -q '^ready$' "$requests" || e2e_fail "the request watcher did not start"

fullscreen=false
[[ $case == fullscreen ]] && fullscreen=true
demo_start --set ui.fullscreen=$fullscreen --set ui.window_width=800 --set ui.window_height=600
demo_wait_window
demo_wait_log '^\[info\] host: window resized to 800x600$'
demo_wait_log '^\[info\] host: presenter: first frame presented \(800x600\)$'
wid_hex=$(printf '0x%x' "$DEMO_WID")

case $case in
  size)
    size=$(window_size "$DEMO_WID")
    [[ $size == 800x600 ]] || e2e_fail "the window is $size, expected 800x600"
    screen=$(xdotool getdisplaygeometry | tr ' ' x)
    [[ $size != "$screen" ]] || e2e_fail "the window covers the whole screen ($screen)"
    if grep -q "^state $wid_hex add _NET_WM_STATE_FULLSCREEN" "$requests" ||
       "$TOV_E2E_XTOOL" get-state "$DEMO_WID" | grep -qx _NET_WM_STATE_FULLSCREEN; then
      e2e_fail "the window asked for fullscreen although ui.fullscreen is false"
    fi
    # The title got the same size as its first WindowResized event.
    demo_wait_log '^\[info\] title: window resized event 800x600$'
    ;;
  fullscreen)
    # The other side of the check above: the same watcher does see a request.
    for _ in $(seq 50); do grep -q "^state $wid_hex add _NET_WM_STATE_FULLSCREEN" "$requests" && break; sleep 0.1; done
    grep -q "^state $wid_hex add _NET_WM_STATE_FULLSCREEN" "$requests" ||
      e2e_fail "the window did not ask for fullscreen although ui.fullscreen is true"
    ;;
  resize)
    demo_wait_log '^\[info\] title: window resized event 800x600$'
    xdotool windowsize "$DEMO_WID" 900 700
    demo_wait_log '^\[info\] host: window resized to 900x700$'
    demo_wait_log '^\[info\] title: window resized event 900x700$'
    size=$(window_size "$DEMO_WID")
    [[ $size == 900x700 ]] || e2e_fail "the window is $size after the resize, expected 900x700"
    ;;
  input)
    # XTEST events, as from a keyboard and a mouse, to the focused window.
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key r
    demo_wait_log '^\[info\] title: key 0x52 down$'
    demo_wait_log '^\[info\] title: wants pointer mode 3 \(relative\)$'
    xdotool key Escape
    demo_wait_log '^\[info\] title: wants pointer mode 0 \(normal\)$'
    # Text comes in runs, one log line per frame that had some; the R pressed
    # above was typed text as well.
    typed() { sed -n 's/^\[info\] title: text typed "\(.*\)"$/\1/p' "$DEMO_ERR" | tr -d '\n'; }
    xdotool type --delay 20 'ok'
    for _ in $(seq 100); do [[ $(typed) == rok ]] && break; sleep 0.1; done
    [[ $(typed) == rok ]] || e2e_fail "the title got the text '$(typed)', expected 'rok'"
    xdotool key space
    demo_wait_log '^\[info\] title: achievement unlocked "First steps" \(10 points\)$'
    demo_wait_log '^\[info\] title: palette 1$'
    xdotool mousemove --window "$DEMO_WID" 120 90 click 1
    demo_wait_log '^\[info\] title: mouse button 0 down at 120,90$'
    ;;
  close)
    ;;
  *)
    e2e_fail "unknown case $case"
    ;;
esac

# Every case ends the way a user does: by closing the window.
"$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
demo_wait_exit 20
demo_expect_clean_exit
grep -q '^\[info\] host: window close requested$' "$DEMO_ERR" || e2e_fail "the host's close handler did not run"
grep -Eq '^\[info\] host: presenter stopped after [1-9][0-9]* frames$' "$DEMO_ERR" ||
  e2e_fail "the presenter did not present any frame"
echo "PASS: $case"
