#!/usr/bin/env bash
# Under Xvfb, what a new user of the demo sees and does: the key help drawn in the
# window's top right corner, an unlock and a prompt's answer shown under it for a
# few seconds, Ctrl+Q quitting like a close request, one close request and the
# start's focus each reported once, and the presenter resting while the window
# is unmapped.
#
#   demo_ux_test.sh caption|quit_key|once|unmapped
#
# The window is 1024x640 and the picture keeps the first palette, whose colour
# channels always add up to the same brightness (a mean of about 127 of 255): a
# rectangle covered by one of the caption's dark boxes is clearly darker.
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
[[ -x ${TOV_E2E_XTOOL:-} ]] || e2e_fail "TOV_E2E_XTOOL does not name the X helper"
case=${1:?which case: caption, quit_key, once or unmapped}
[[ $case == caption ]] && e2e_require import

demo_start --set ui.fullscreen=false --set ui.window_width=1024 --set ui.window_height=640
demo_wait_window
demo_wait_log '^\[info\] host: presenter: first frame presented \(1024x640\)$'
xdotool windowfocus --sync "$DEMO_WID"

# Rectangles (x y w h): inside the help box, between its two lines' words; where
# the notice box goes under it; and beside both, where only the picture is.
help_patch=(900 14 100 40)
notice_patch=(910 102 90 18)
picture_patch=(600 200 100 40)
shot="$E2E_DIR/shot.png"
# Sets $level to the mean brightness (0..255) of a rectangle of a new screenshot.
brightness() {
  import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the window could not be taken"
  local probed r g b spread
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "$@") || e2e_fail "the screenshot could not be probed"
  read -r r g b spread <<<"$probed"
  level=$(((r + g + b) / 3))
}
# Succeeds when a rectangle of a new screenshot is "dark" (covered by a dark box) or
# "bright" (not); sets $level.
patch_now() {
  local want=$1
  shift
  brightness "$@"
  if ((level < 100)); then [[ $want == dark ]]; else ((level > 112)) && [[ $want == bright ]]; fi
}
# Waits up to 5 s (or WAIT_SECONDS) for a rectangle to be covered by a dark box ("dark")
# or not ("bright").
wait_patch() {
  local want=$1 what=$2 level=
  shift 2
  e2e_until "${WAIT_SECONDS:-5}" patch_now "$want" "$@" && return 0
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-caption.$$.png"
  cp "$shot" "$kept" 2>/dev/null
  e2e_fail "$what: the rectangle $* has brightness $level, expected it $want (screenshot kept as $kept)"
}

case $case in
  caption)
    wait_patch dark "the key help is not drawn" "${help_patch[@]}"
    wait_patch bright "the picture is covered beside the caption" "${picture_patch[@]}"
    wait_patch bright "a notice is shown before anything happened" "${notice_patch[@]}"
    # A prompt's answer is shown under the help, and goes after a few seconds.
    xdotool key p
    demo_wait_log '^\[debug\] host: GUI text input on$'
    e2e_type --delay 20 Ann
    xdotool key Return
    demo_wait_log '^\[info\] title: prompt answered "Ann"$'
    wait_patch dark "the prompt's answer is not shown" "${notice_patch[@]}"
    WAIT_SECONDS=15 wait_patch bright "the prompt's answer stays on screen" "${notice_patch[@]}"
    # So is an unlock.
    xdotool key 2
    demo_wait_log '^\[info\] title: achievement unlocked "Colour theory"'
    wait_patch dark "the unlock is not shown" "${notice_patch[@]}"
    ;;
  quit_key)
    xdotool key ctrl+q
    demo_wait_exit 20
    demo_expect_clean_exit
    grep -q '^\[info\] host: quit key pressed$' "$DEMO_ERR" || e2e_fail "the host did not take Ctrl+Q"
    if grep -q '^\[debug\] title: key 0x51 down$' "$DEMO_ERR"; then
      e2e_fail "the Ctrl+Q that quits reached the title"
    fi
    echo "PASS: $case"
    exit 0
    ;;
  once)
    # The start reports the focus once: opening the window, SDL's event for it does not add one.
    demo_wait_log '^\[debug\] title: focus gained$'
    xdotool key space
    demo_wait_log '^\[info\] title: palette 1$'
    count=$(grep -c '^\[debug\] title: focus gained$' "$DEMO_ERR")
    ((count == 1)) || e2e_fail "the title heard 'focus gained' $count times at the start"
    ;;
  unmapped)
    xdotool windowunmap --sync "$DEMO_WID"
    demo_wait_log '^\[info\] host: presenter: the window cannot be seen, drawing paused$'
    xdotool windowmap --sync "$DEMO_WID"
    demo_wait_log '^\[info\] host: presenter: the window is seen again, drawing$'
    # Drawing again: a key's effect reaches the title, which only the presenter ticks.
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key space
    demo_wait_log '^\[info\] title: palette 1$'
    ;;
  *)
    e2e_fail "unknown case $case"
    ;;
esac

"$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
demo_wait_exit 20
demo_expect_clean_exit
count=$(grep -c '^\[info\] host: window close requested$' "$DEMO_ERR")
((count == 1)) || e2e_fail "one close request ran the host's close handler $count times"
echo "PASS: $case"
