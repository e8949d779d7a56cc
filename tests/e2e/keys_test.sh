#!/usr/bin/env bash
# Under Xvfb with openbox as the window manager, with real key presses: keys that work
# whatever has the keyboard.
#
#   keys_test.sh field_keys|escape|fullscreen
#
#   field_keys  F4 closes the settings overlay while its search field has the keyboard,
#               and Ctrl+Q quits the demo from the console's input line.
#   escape      Escape first leaves the settings overlay's search field, then closes the
#               overlay; it closes the achievements overlay; in a key capture it cancels
#               the capture first, then closes the overlay.
#   fullscreen  F11 and Alt+Enter switch the window to the screen's size and back, also
#               while the console's line has the keyboard.
#
# What shows it: the demo's own lines about the GUI ("overlays open", "GUI text input
# on", "quit key pressed"), the window's size as X11 reports it, and the settings
# overlay's title bar and capture button on a screenshot. The keyboard reaches the search
# field with Tab, which gives a window's first text field the keyboard wherever the
# window is. The demo logs at debug, so the GUI lines are found at either level.
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool openbox xprop
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
case=${1:?which case: field_keys, escape or fullscreen}
[[ $case == escape ]] && e2e_require import
[[ $case == escape ]] && { [[ -x ${TOV_E2E_PNG_PROBE:-} ]] || e2e_fail "TOV_E2E_PNG_PROBE does not name the PNG probe"; }

openbox --sm-disable >"$E2E_DIR/openbox.log" 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; e2e_cleanup' EXIT
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || e2e_fail "openbox did not start"

# How many times the demo logged a "host: " line (at info or debug).
host_count() { grep -Ec "^\[(info|debug)\] host: $1\$" "$DEMO_ERR"; }
# Waits up to 10 s until the demo has logged a "host: " line $2 times (default 1).
wait_host() {
  local line=$1 want=${2:-1} timeout deadline
  timeout=$(e2e_seconds 10)
  deadline=$((SECONDS + timeout))
  while ((SECONDS < deadline)); do
    (($(host_count "$line") >= want)) && return 0
    kill -0 "$DEMO_PID" 2>/dev/null || e2e_fail "tovhost ended while waiting for '$line'"
    sleep 0.1
  done
  e2e_fail "tovhost did not log 'host: $line' $want times within $timeout s (it did $(host_count "$line"))"
}
# Fails when, half a second on, the line was logged more than $2 times.
still_host() {
  sleep 0.5
  (($(host_count "$1") <= $2)) || e2e_fail "tovhost logged 'host: $1' again: $3"
}

start() {
  demo_start --log-level debug --set ui.fullscreen=false --set ui.window_width=800 --set ui.window_height=600 "$@"
  demo_wait_window
  demo_wait_log '^\[info\] host: presenter: first frame presented'
  xdotool windowactivate --sync "$DEMO_WID" 2>/dev/null || xdotool windowfocus --sync "$DEMO_WID"
}
close_demo() {
  "$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
  demo_wait_exit 20
  demo_expect_clean_exit
}
# Opens the settings overlay with F4 (the $1-th time overlays open) and gives its search
# field the keyboard (the $2-th time text input goes on).
open_settings_search() {
  xdotool key F4
  wait_host 'overlays open' "$1"
  sleep 0.3  # a frame has drawn the window, which has the focus now
  xdotool key Tab
  wait_host 'GUI text input on' "$2"
}

# --- the settings overlay on screen, wherever it is -----------------------------------

shot="$E2E_DIR/shot.png"
take_shot() { import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the window could not be taken"; }
keep_shot() {
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-keys-$case.$$.png"
  cp "$shot" "$kept" 2>/dev/null && echo "last screenshot kept as $kept" >&2
}
# The settings overlay, 620 wide, is found wherever its first place put it: its title bar
# is the first run of 400 or more pixels of the theme's title colour, (41, 166, 0) while
# focused or (0, 102, 0), 1 pixel inside the window's border. The positions below are
# those of a window at (60, 60); the place found sets the offset (SX, SY) added to them.
SX=
SY=
settings_bar_shown() {
  local bar x y
  take_shot
  bar=$("$TOV_E2E_PNG_PROBE" "$shot" find 41 166 0 8 400 || "$TOV_E2E_PNG_PROBE" "$shot" find 0 102 0 8 400) || return 1
  read -r x y _ <<<"$bar"
  SX=$((x - 1 - 60)) SY=$((y - 1 - 60))
}
expect_settings() {
  local want=$1
  for _ in $(seq 25); do
    if settings_bar_shown; then [[ $want == shown ]] && return 0; else [[ $want == hidden ]] && return 0; fi
    sleep 0.2
  done
  keep_shot
  e2e_fail "the settings overlay is not $want on screen: $2"
}
# The capture button ("Press any key...") fills the editor column of the first row with
# the button colour; without it, the row's chord text starts there.
capture_button_until() {
  local want=$1 r g b spread
  for _ in $(seq 25); do
    take_shot
    read -r r g b spread < <("$TOV_E2E_PNG_PROBE" "$shot" $((479 + SX)) $((124 + SY)) 12 10)
    if ((g >= 120 && r <= 80 && b <= 40)); then [[ $want == shown ]] && return 0; else [[ $want == absent ]] && return 0; fi
    sleep 0.2
  done
  keep_shot
  e2e_fail "the capture button is not $want $2 (patch $r $g $b)"
}
click() {
  xdotool mousemove --window "$DEMO_WID" "$1" "$2"
  sleep 0.15
  xdotool mousedown 1
  sleep 0.12
  xdotool mouseup 1
  sleep 0.25
}

case $case in
  field_keys)
    start
    # F4 from the search field, with a search typed, closes the overlay it belongs to.
    open_settings_search 1 1
    e2e_type --delay 25 ui.bind
    sleep 0.2
    xdotool key F4
    wait_host 'overlays closed' 1
    wait_host 'GUI text input off' 1

    # Ctrl+Q from the console's line, with a line being typed, quits.
    xdotool key grave
    wait_host 'overlays open' 2
    wait_host 'GUI text input on' 2
    e2e_type --delay 25 'echo hi'
    sleep 0.2
    xdotool keydown ctrl
    sleep 0.1
    xdotool key q
    sleep 0.1
    xdotool keyup ctrl
    demo_wait_exit 20
    demo_expect_clean_exit
    (($(host_count 'quit key pressed') == 1)) || e2e_fail "the host did not take Ctrl+Q from the console's line"
    grep -Eq '^\[(info|debug)\] title: key 0x51 down$' "$DEMO_ERR" && e2e_fail "the Ctrl+Q that quits reached the title"
    echo "PASS: $case"
    exit 0
    ;;

  escape)
    start
    # The first Escape leaves the search field, the overlay stays; the second closes it.
    open_settings_search 1 1
    expect_settings shown "after F4"
    e2e_type --delay 25 window
    sleep 0.2
    xdotool key Escape
    wait_host 'GUI text input off' 1
    still_host 'overlays closed' 0 "the Escape that left the search field closed the overlay"
    expect_settings shown "after the first Escape"
    xdotool key Escape
    wait_host 'overlays closed' 1
    expect_settings hidden "after the second Escape"

    # The achievements overlay closes on Escape.
    xdotool key F7
    wait_host 'overlays open' 2
    sleep 0.3
    xdotool key Escape
    wait_host 'overlays closed' 2

    # A key capture: the first Escape cancels it, the second closes the overlay. The
    # bind row found by the search is the first row; its "Rebind" is centred at (566, 127).
    open_settings_search 3 2
    e2e_type --delay 25 ui.bind.debug
    xdotool key Return
    wait_host 'GUI text input off' 2
    sleep 0.3
    expect_settings shown "with the bind row found"
    capture_button_until absent "before Rebind"
    click $((566 + SX)) $((127 + SY))
    capture_button_until shown "after Rebind"
    xdotool key Escape
    capture_button_until absent "after the Escape that cancelled the capture"
    still_host 'overlays closed' 2 "the Escape that cancelled the capture closed the overlay"
    expect_settings shown "after the Escape that cancelled the capture"
    xdotool key Escape
    wait_host 'overlays closed' 3
    expect_settings hidden "after the Escape that followed the capture"
    close_demo
    ;;

  fullscreen)
    start
    demo_wait_log '^\[info\] host: window resized to 800x600$'
    screen=$(xdotool getdisplaygeometry | tr ' ' x)
    # Waits up to 10 s for the window to be $1 (X11's view and the demo's).
    size_until() {
      for _ in $(seq 100); do [[ $(window_size "$DEMO_WID") == "$1" ]] && break; sleep 0.1; done
      [[ $(window_size "$DEMO_WID") == "$1" ]] || e2e_fail "after $2 the window is $(window_size "$DEMO_WID"), expected $1"
    }
    xdotool key F11
    demo_wait_log "^\[info\] host: window resized to $screen\$"
    size_until "$screen" "F11"
    xdotool key F11
    size_until 800x600 "F11 again"
    xdotool key alt+Return
    size_until "$screen" "Alt+Enter"
    xdotool key alt+Return
    size_until 800x600 "Alt+Enter again"

    # From the console's line, F11 still switches.
    xdotool key grave
    wait_host 'GUI text input on' 1
    xdotool key F11
    size_until "$screen" "F11 from the console's line"
    xdotool key F11
    size_until 800x600 "F11 again from the console's line"
    close_demo
    ;;

  *)
    e2e_fail "unknown case $case"
    ;;
esac

grep -Eq '^\[info\] host: presenter stopped after [1-9][0-9]* frames$' "$DEMO_ERR" ||
  e2e_fail "the presenter did not present any frame"
echo "PASS: $case"
