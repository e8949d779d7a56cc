#!/usr/bin/env bash
# Under Xvfb, with a controller alone: the demo attaches a virtual pad (its test-only
# TOVHOST_TEST_VIRTUAL_PAD, a FIFO this test writes presses into), which the SDL3 driver
# opens like a real one. No key is pressed and the mouse is never moved.
#
#   gamepad_test.sh settings|prompt
#
# settings: Back+Start opens the pad menu; the D-pad goes down to "settings", South
#   opens it; North on the search box brings up the on-screen keyboard, which types
#   "window_w"; Start sends it; the pad goes to the one row's editor, types 1000 on the
#   keyboard and sends it (the window becomes 1000 wide); down to "Save to config",
#   South saves; East closes. The title saw no pad press meanwhile, and gets the pad back.
# prompt: North asks the title's name prompt; the keyboard types "ok" and Start answers.
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
case=${1:?which case: settings or prompt}

fifo="$E2E_DIR/pad"
mkfifo "$fifo" || e2e_fail "no FIFO for the test pad"
exec 3<>"$fifo"
trap 'exec 3>&-; e2e_cleanup' EXIT
config="$XDG_CONFIG_HOME/tolvane/config.toml"

# A press as a hand makes it: the button stays down for a moment. The hold is not
# stretched with E2E_TIME_SCALE: held past the GUI's key-repeat delay (0.275 s), a D-pad
# press would move the focus twice. The driver queues what comes between two frames, and
# the GUI takes a press and its release in separate frames, so a slow build sees it too.
pad() {
  local button
  for button in "$@"; do
    echo "down $button" >&3
    sleep 0.1
    echo "up $button" >&3
    e2e_pause 0.15
  done
}
# N presses of one button.
pad_times() { local i; for ((i = 0; i < $1; i++)); do pad "$2"; done; }
title_pad_presses() { demo_log_count '^\[debug\] title: pad 1 button [0-9]+ down$'; }

# The on-screen keyboard starts on "q" (row 1, column 0) of rows of ten:
#   1234567890 / qwertyuiop / asdfghjkl' / zxcvbnm,.- / Space Backspace Enter Cancel Shift Symbols
# osk_type ROW COLUMN ...: from the keyboard's place (OSK_ROW, OSK_COL), walks to each key
# and types it.
OSK_ROW=1 OSK_COL=0
osk_type() {
  while (($# >= 2)); do
    local row=$1 col=$2
    shift 2
    while ((OSK_ROW < row)); do pad down; ((OSK_ROW++)); done
    while ((OSK_ROW > row)); do pad up; ((OSK_ROW--)); done
    while ((OSK_COL < col)); do pad right; ((OSK_COL++)); done
    while ((OSK_COL > col)); do pad left; ((OSK_COL--)); done
    pad south
  done
}

TOVHOST_TEST_VIRTUAL_PAD=$fifo demo_start --set ui.gui.scale=1 --set ui.fullscreen=false --set ui.window_width=800 --set ui.window_height=600
demo_wait_window
demo_wait_log '^\[info\] host: presenter: first frame presented'
demo_wait_log '^\[info\] title: pad 1 connected$'

case $case in
  settings)
    # The title has the pad while nothing is open.
    pad south
    demo_wait_log '^\[debug\] title: pad 1 button 0 down$'
    echo "down back" >&3
    e2e_pause 0.1
    echo "down start" >&3
    e2e_pause 0.1
    echo "up start" >&3
    echo "up back" >&3
    demo_wait_log '^\[info\] host: dialogs open$'
    before=$(title_pad_presses)
    pad down down south
    demo_wait_log '^\[info\] host: overlays open$'
    # The search box has the focus; North edits a text field, and the keyboard comes up.
    pad north
    demo_wait_log '^\[debug\] host: GUI text input on$'
    # w i n d o w _ w: "_" is on the symbols page (RB), row 1, column 0.
    osk_type 1 1 1 7 3 5 2 2 1 8 1 1
    pad rb
    osk_type 1 0
    pad rb
    osk_type 1 1
    pad start
    demo_wait_log '^\[debug\] host: GUI text input off$'
    # Down from the box to the tree's root, right to the one row's editor.
    pad down right north
    e2e_until 5 [ "$(demo_log_count '^\[debug\] host: GUI text input on$')" -ge 2 ] ||
      e2e_fail "the row's editor did not start editing"
    OSK_ROW=1 OSK_COL=0
    osk_type 0 0 0 9 0 9 0 9
    pad start
    demo_wait_log '^\[info\] host: window resized to 1000x600$'
    # "Save to config" is the lowest item of the window: Down goes there through the
    # tree's rows and stays.
    pad_times 20 down
    pad south
    demo_wait_log "^\\[info\\] host: settings saved to $config\$"
    grep -qx 'window_width = 1000' "$config" || e2e_fail "the file does not hold window_width = 1000: $(<"$config")"
    pad east
    demo_wait_log '^\[info\] host: overlays closed$'
    after=$(title_pad_presses)
    ((after == before)) || e2e_fail "the title got $((after - before)) pad presses meant for the GUI"
    pad west
    demo_wait_log '^\[debug\] title: pad 1 button 2 down$'
    ;;

  prompt)
    pad north
    demo_wait_log '^\[info\] host: dialogs open$'
    pad south  # the field is being edited: the keyboard comes up
    before=$(title_pad_presses)
    osk_type 1 8 2 7
    pad start
    demo_wait_log '^\[info\] title: prompt answered "ok"$'
    ((before == $(title_pad_presses))) || e2e_fail "the title got pad presses while the prompt was up"
    ;;
esac

"$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
demo_wait_exit 20
demo_expect_clean_exit
