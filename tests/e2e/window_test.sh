#!/usr/bin/env bash
# Under Xvfb: the window opens at the size asked for and does not ask for
# fullscreen when ui.fullscreen is false (and does when it is true), a resize
# by the window system reaches the title (its WindowResized event) and the
# host's resize handler, real key presses, typed text and clicks reach the
# title, F3 shows and hides the debug overlay on screen without the title
# seeing the key, text typed into a prompt reaches the GUI and not the title,
# and a close request ends the demo with exit code 0 and nothing of the module
# left behind.
#
#   window_test.sh size|fullscreen|resize|input|debug_overlay|prompt|close
#
# Plain Xvfb has no window manager, so a fullscreen request changes nothing
# on screen; the test listens for the request itself (tov_e2e_xtool watch-state).
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
[[ -x ${TOV_E2E_XTOOL:-} ]] || e2e_fail "TOV_E2E_XTOOL does not name the X helper"
case=${1:?which case: size, fullscreen, resize, input, debug_overlay, prompt or close}
[[ $case == debug_overlay ]] && e2e_require import

requests="$E2E_DIR/wm-requests"
"$TOV_E2E_XTOOL" watch-state >"$requests" &
watcher=$!
trap 'kill $watcher 2>/dev/null; e2e_cleanup' EXIT
e2e_until 5 grep -q '^ready$' "$requests" || e2e_fail "the request watcher did not start"

fullscreen=false
[[ $case == fullscreen ]] && fullscreen=true
demo_start --set ui.fullscreen=$fullscreen --set ui.window_width=800 --set ui.window_height=600
demo_wait_window
demo_wait_log '^\[info\] host: window resized to 800x600$'
demo_wait_log '^\[info\] host: presenter: first frame presented \(800x600\)$'
wid_hex=$(printf '0x%x' "$DEMO_WID")

# The title's typed text so far, its runs joined (one log line per frame that had some).
typed() { sed -n 's/^\[debug\] title: text typed "\(.*\)"$/\1/p' "$DEMO_ERR" | tr -d '\n'; }
typed_is() { [[ $(typed) == "$1" ]]; }
typed_ends_in() { [[ $(typed) == *"$1" ]]; }

# The debug overlay's window opens at (10, 10), 220 wide; its title bar takes
# rows 11 to 25 inside a 1-pixel border, the name "Debug" at its left. The patch
# probed lies right of the name. Its colour is the theme's title bar colour,
# (0, 102, 0), or (41, 166, 0) while the overlay has the GUI's focus; the
# picture behind is animated, so only that flat colour counts as the overlay.
title_bar=(50 12 170 12)
title_bar_colours=("0 102 0" "41 166 0")
shot="$E2E_DIR/shot.png"
# Takes a screenshot of the window and sets $probed to its title bar patch
# ("R G B SPREAD"); succeeds when that patch is the overlay's title bar.
debug_title_bar_seen() {
  import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the window could not be taken"
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "${title_bar[@]}") || e2e_fail "the screenshot could not be probed"
  local r g b spread colour want
  read -r r g b spread <<<"$probed"
  ((spread <= 6)) || return 1
  for colour in "${title_bar_colours[@]}"; do
    read -r -a want <<<"$colour"
    local dr=$((r - want[0])) dg=$((g - want[1])) db=$((b - want[2]))
    ((dr * dr <= 36 && dg * dg <= 36 && db * db <= 36)) && return 0
  done
  return 1
}
# Waits up to 5 s for the title bar to be shown (or, with "hidden", to be gone):
# the log line comes when the overlay's state flips, the frame a moment later.
debug_title_bar_is() { if debug_title_bar_seen; then [[ $1 == shown ]]; else [[ $1 == hidden ]]; fi; }
debug_title_bar_until() {
  local want=$1
  e2e_until 5 debug_title_bar_is "$want" && return 0
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-debug-overlay.$$.png"
  cp "$shot" "$kept" 2>/dev/null
  e2e_fail "the debug overlay's title bar is not $want on screen (patch ${title_bar[*]}: mean colour and spread $probed;" \
    "last screenshot kept as $kept)"
}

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
    e2e_until 5 grep -q "^state $wid_hex add _NET_WM_STATE_FULLSCREEN" "$requests" ||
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
    # Typed text first, before the keys below unlock achievements.
    e2e_type --delay 20 'ok'
    e2e_until 10 typed_is ok || e2e_fail "the title got the text '$(typed)', expected 'ok'"
    xdotool key r
    demo_wait_log '^\[debug\] title: key 0x52 down$'
    demo_wait_log '^\[info\] title: wants pointer mode 3 \(relative\)$'
    xdotool key Escape
    demo_wait_log '^\[info\] title: wants pointer mode 0 \(normal\)$'
    xdotool key space
    demo_wait_log '^\[info\] title: achievement unlocked "First steps" \(10 points\)$'
    demo_wait_log '^\[info\] title: palette 1$'
    # The unlock's toast takes no keys: what is typed while it is on screen is the title's.
    demo_wait_log '^\[info\] host: dialogs open$'
    e2e_type --delay 20 'go'
    for _ in $(seq 100); do [[ $(typed) == *go ]] && break; sleep 0.1; done
    [[ $(typed) == *go ]] || e2e_fail "with the toast on screen the title got the text '$(typed)', expected it to end in 'go'"
    xdotool mousemove --window "$DEMO_WID" 120 90 click 1
    demo_wait_log '^\[debug\] title: mouse button 0 down at 120,90$'
    ;;
  debug_overlay)
    xdotool windowfocus --sync "$DEMO_WID"
    # Nothing of it before the key: the probe does tell the picture from the overlay.
    debug_title_bar_until hidden
    xdotool key F3
    demo_wait_log '^\[info\] host: overlays open$'
    debug_title_bar_until shown
    xdotool key F3
    demo_wait_log '^\[info\] host: overlays closed$'
    debug_title_bar_until hidden
    # The binding takes the key press; the title sees at most its release.
    # A key the title does get, pressed after both, shows its input still flows.
    xdotool key space
    demo_wait_log '^\[debug\] title: key 0x20 down$'
    if grep -q '^\[debug\] title: key 0x72 down$' "$DEMO_ERR"; then
      e2e_fail "the F3 that toggles the debug overlay reached the title as a key press"
    fi
    ;;
  prompt)
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key p
    demo_wait_log '^\[debug\] title: key 0x50 down$'
    demo_wait_log '^\[info\] host: dialogs open$'
    # Typed before the prompt's text field takes it, the text would be lost.
    demo_wait_log '^\[debug\] host: GUI text input on$'
    e2e_type --delay 20 abc
    xdotool key Return
    demo_wait_log '^\[info\] title: prompt answered "abc"$'
    demo_wait_log '^\[info\] host: dialogs closed$'
    demo_wait_log '^\[debug\] host: GUI text input off$'
    # Anything of the typed text that reached the title arrived before the
    # answer and is in the log by now, as text or as key presses.
    [[ $(typed) != *[abc]* ]] || e2e_fail "text typed into the prompt reached the title (it got '$(typed)')"
    if grep -Eq '^\[debug\] title: key 0x4[1-3] down$' "$DEMO_ERR"; then
      e2e_fail "keys typed into the prompt reached the title as key presses"
    fi
    # With the prompt gone, typed text reaches the title again.
    e2e_type --delay 20 'xy'
    e2e_until 10 typed_ends_in xy || e2e_fail "after the prompt the title got the text '$(typed)', expected it to end in 'xy'"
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
