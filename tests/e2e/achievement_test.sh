#!/usr/bin/env bash
# Under Xvfb, as a player sees it on screenshots of the demo's window (800 x 600):
#
#   toast    pressing 1 unlocks "First steps": its toast appears at the bottom right
#            with the achievement's icon in its colours, stays for its 4.5 seconds and
#            is gone afterwards;
#   overlay  with "First steps" and "Pointer person" unlocked (keys 1 and 3), F7 opens
#            the achievements window: its title bar, the progress bar filled to 2 of 5,
#            the five rows with the unlocked rows' icons in their colours and the locked
#            ones dimmed; F7 closes it again.
#
#   achievement_test.sh toast|overlay
#
# Where things are: the toast's window is 320 x 70 at (800 - 320 - 16, 600 - 80 - 16) =
# (464, 504), its icon 44 x 44 inside the window padding, at (472, 512). The overlay
# opens 640 x 560 at a first place that depends on the window's size; the test finds
# it by its title bar (the first run of 400 or more pixels of the title colour, 1 pixel
# inside its border). For the overlay at (80, 40) the rows of its list start at y = 132,
# 72 pixels apart, each icon at x = 94; the offset (OX, OY) of the place found is added. The demo's icons are 64 x 64 tiles drawn at 44 pixels; the probes
# below look at flat parts of them (a tile colour between two rings, a white centre).
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool import
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
[[ -x ${TOV_E2E_XTOOL:-} ]] || e2e_fail "TOV_E2E_XTOOL does not name the X helper"
case=${1:?which case: toast or overlay}

demo_start --set ui.fullscreen=false --set ui.window_width=800 --set ui.window_height=600
demo_wait_window
demo_wait_log '^\[info\] host: presenter: first frame presented \(800x600\)$'
xdotool windowfocus --sync "$DEMO_WID"

shot="$E2E_DIR/shot.png"
keep_shot() {
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-achievement-$case.$$.png"
  cp "$shot" "$kept" 2>/dev/null
  echo "$kept"
}
screenshot() { import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the window could not be taken"; }

# patch_is X Y W H "R G B" [TOLERANCE]: the patch of the last screenshot is flat and of
# that colour (each channel within TOLERANCE, default 12); sets $probed.
patch_is() {
  local want
  read -r -a want <<<"$5"
  local tolerance=${6:-12} r g b spread
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "$1" "$2" "$3" "$4") || e2e_fail "the screenshot could not be probed"
  read -r r g b spread <<<"$probed"
  ((spread <= 24)) || return 1
  local dr=$((r - want[0])) dg=$((g - want[1])) db=$((b - want[2]))
  ((dr * dr <= tolerance * tolerance && dg * dg <= tolerance * tolerance && db * db <= tolerance * tolerance))
}
# patch_bright X Y W H: every channel of the patch's mean is 200 or more (a white motif).
patch_bright() {
  local r g b spread
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "$1" "$2" "$3" "$4") || e2e_fail "the screenshot could not be probed"
  read -r r g b spread <<<"$probed"
  ((r >= 200 && g >= 200 && b >= 200))
}
# patch_dim X Y W H: no channel of the patch's mean reaches 130 (a locked row's icon).
patch_dim() {
  local r g b spread
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "$1" "$2" "$3" "$4") || e2e_fail "the screenshot could not be probed"
  read -r r g b spread <<<"$probed"
  ((r < 130 && g < 130 && b < 130))
}

# The time since T (a time of now()) in milliseconds.
now() { e2e_clock; echo "$E2E_NOW_MS"; }
elapsed_ms() { e2e_clock; echo $((E2E_NOW_MS - $1)); }
# Polls CHECK on screenshots for up to SECONDS: the last screenshot first, then new ones.
on_screen_until() {
  local seconds=$1
  shift
  "$@" && return 0
  e2e_until "$seconds" shot_and "$@"
}
shot_and() { screenshot; "$@"; }

# "First steps" (rings): its tile colour 17 icon pixels left of the centre, between two
# rings, and its white centre.
first_steps_tile="51 158 89"
toast_icon_seen() {
  screenshot
  patch_is 481 533 2 2 "$first_steps_tile" && patch_bright 493 533 2 2
}

case $case in
  toast)
    toast_icon_seen && e2e_fail "the toast's icon is on screen before any unlock ($probed; $(keep_shot))"
    xdotool key 1
    demo_wait_log '^\[info\] title: achievement unlocked "First steps" \(10 points\)$'
    # The toast is on the GUI from here on; its time starts at the next frame.
    demo_wait_log '^\[info\] host: dialogs open$'
    shown=$(now)
    e2e_until 3 toast_icon_seen ||
      e2e_fail "no toast with the icon of 'First steps' at (472, 512) after pressing 1 ($probed; $(keep_shot))"
    # Its background, right of the texts, once faded in (0.3 s): the theme's window colour
    # (0, 15, 0) at 88% over the picture, darker than the picture ever is.
    on_screen_until 3 patch_dim 700 540 60 20 ||
      e2e_fail "no dark toast background right of its texts ($probed; $(keep_shot))"
    # Still there well within its 4.5 seconds, on a screenshot taken from 2.5 s on. A
    # screenshot can take the best part of a second on a busy machine: only one that
    # was done by 3.5 s, before the toast fades out, tells.
    wait_ms=$((2500 - $(elapsed_ms "$shown")))
    ((wait_ms > 0)) && sleep "$((wait_ms / 1000)).$(printf '%03d' $((wait_ms % 1000)))"
    if toast_icon_seen; then :; elif (($(elapsed_ms "$shown") <= 3500)); then
      e2e_fail "the toast went before its time ($probed; $(keep_shot))"
    fi
    # ... and gone after them: the UI takes it off the screen and logs that no dialog is left.
    demo_wait_log '^\[info\] host: dialogs closed$' 10
    shown_ms=$(elapsed_ms "$shown")
    # Both ends are seen the same way (a poll of the log), so the time between them is the
    # toast's within a poll's delay; the upper bound allows for frames that come slowly.
    longest_ms=$((4500 + $(e2e_ms 3.5)))
    ((shown_ms >= 4000 && shown_ms <= longest_ms)) ||
      e2e_fail "the toast was on screen for about $((shown_ms / 100))00 ms, not its 4.5 s"
    toast_gone() { ! toast_icon_seen; }
    e2e_until 5 toast_gone || e2e_fail "the toast's icon is still on screen after its time ($probed; $(keep_shot))"
    ;;
  overlay)
    xdotool key 1
    demo_wait_log '^\[info\] title: achievement unlocked "First steps" \(10 points\)$'
    xdotool key 3
    demo_wait_log '^\[info\] title: achievement unlocked "Pointer person" \(15 points\)$'
    xdotool key F7
    demo_wait_log '^\[info\] host: overlays open$'
    OX=0 OY=0
    row_top() { echo $((132 + OY + 72 * $1)); }
    overlay_seen() {
      screenshot
      # The title bar (focused or not) right of the name "Achievements".
      local bar x y
      bar=$("$TOV_E2E_PNG_PROBE" "$shot" find 41 166 0 8 400 || "$TOV_E2E_PNG_PROBE" "$shot" find 0 102 0 8 400) || {
        probed="no title bar"
        return 1
      }
      read -r x y _ <<<"$bar"
      OX=$((x - 1 - 80)) OY=$((y - 1 - 40))
      # The progress bar: the first 2/5 of it in the bar's colour, the last part not.
      patch_is $((100 + OX)) $((85 + OY)) 200 4 "77 204 102" 8 || return 1
      patch_is $((400 + OX)) $((85 + OY)) 250 4 "77 204 102" 8 && return 1
      return 0
    }
    # The icons are fetched off the frame: they come a few frames after the window.
    rows_seen() {
      patch_is $((103 + OX)) $(($(row_top 0) + 21)) 2 2 "$first_steps_tile" &&
        patch_is $((110 + OX)) $(($(row_top 2) + 16)) 2 2 "51 115 204" &&
        patch_is $((114 + OX)) $(($(row_top 1) + 21)) 2 2 "88 92 88" 16 &&
        patch_is $((114 + OX)) $(($(row_top 3) + 21)) 2 2 "88 92 88" 16 &&
        patch_is $((114 + OX)) $(($(row_top 4) + 21)) 2 2 "88 92 88" 16
    }
    window_and_rows_seen() { overlay_seen && rows_seen; }
    if ! e2e_until 5 window_and_rows_seen; then
      overlay_seen ||
        e2e_fail "the achievements window with its title bar and a bar at 2/5 is not on screen ($probed; $(keep_shot))"
      # The rows, in the demo's order: First steps (unlocked), Colour theory, Pointer
      # person (unlocked), Window shopper, Completionist.
      patch_is $((103 + OX)) $(($(row_top 0) + 21)) 2 2 "$first_steps_tile" ||
        e2e_fail "row 1 does not show the icon of 'First steps' ($probed; $(keep_shot))"
      patch_is $((110 + OX)) $(($(row_top 2) + 16)) 2 2 "51 115 204" ||
        e2e_fail "row 3 does not show the icon of 'Pointer person' ($probed; $(keep_shot))"
      # The locked rows' icons have white centres, dimmed by the locked tint (0.45 at 80%
      # over the window): neither white nor the window's dark green.
      for row in 1 3 4; do
        patch_is $((114 + OX)) $(($(row_top "$row") + 21)) 2 2 "88 92 88" 16 ||
          e2e_fail "row $((row + 1)) does not show its icon dimmed as a locked one ($probed; $(keep_shot))"
      done
      e2e_fail "the achievements window and its rows were not on one screenshot ($(keep_shot))"
    fi
    # Not a row more: below the fifth the list is empty.
    patch_dim $((101 + OX)) $(($(row_top 5) + 8)) 40 40 || e2e_fail "something is drawn below the fifth row ($probed; $(keep_shot))"
    xdotool key F7
    demo_wait_log '^\[info\] host: overlays closed$'
    ;;
  *)
    e2e_fail "unknown case $case"
    ;;
esac

"$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
demo_wait_exit 20
demo_expect_clean_exit
echo "PASS: $case"
