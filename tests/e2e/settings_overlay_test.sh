#!/usr/bin/env bash
# Under Xvfb, with real key presses and clicks: F4 opens the settings overlay;
# typing in its search box narrows the rows to one setting; ticking
# ui.fullscreen makes the window cover the screen (openbox runs as the window
# manager for that case) and unticking it gives the old size back; editing ui.window_width resizes the window; "Save to config" writes
# the configuration file and a second start comes up with what it saved; a bind
# row's "Rebind" takes the next key (F6 then toggles the debug overlay, F3 goes
# to the title), two bindings on one key mark both rows, "Reset" gives the old
# key back.
#
#   settings_overlay_test.sh search_bool|window_width|save_restart|rebind
#
# Where things are. The overlay opens at ImGui's first place for a window,
# (60, 60), 620x480, drawn with the 10-pixel base font. Inside it, in window
# pixels: the search box is centred at (300, 92); the settings pane's rows start
# at y = 108, 20 pixels apart for rows with an editor and 14 for bind rows; a
# row's name starts at x = 236, its editor spans x = 476..636 (a checkbox is
# the 16 pixels at its left); a bind row's "Rebind" is centred at x = 566, its
# "Reset" at x = 615 and the "(!)" marker lies at x = 640..662; "Save to config"
# is centred at (113, 518). The overlay's background lets 15 % of the animated
# picture through, so the checks look for text (a patch with a large spread of
# colours) or its absence (a nearly flat patch), never for exact colours.
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool import
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
[[ -x ${TOV_E2E_XTOOL:-} ]] || e2e_fail "TOV_E2E_XTOOL does not name the X helper"
[[ -x ${TOV_E2E_PNG_PROBE:-} ]] || e2e_fail "TOV_E2E_PNG_PROBE does not name the PNG probe"
case=${1:?which case: search_bool, window_width, save_restart or rebind}

requests="$E2E_DIR/wm-requests"
"$TOV_E2E_XTOOL" watch-state >"$requests" &
watcher=$!
trap 'kill $watcher 2>/dev/null; e2e_cleanup' EXIT
e2e_until 5 grep -q '^ready$' "$requests" || e2e_fail "the request watcher did not start"

# The file "Save to config" writes: the default configuration file, in this test's own folders.
config="$XDG_CONFIG_HOME/tolvane/config.toml"
shot="$E2E_DIR/shot.png"

# --- what a person does -------------------------------------------------------------

# A click as a hand makes it: the pointer rests on the spot before the press (a press in
# the frames right after the move can miss it) and the button stays down for a moment.
click() {
  xdotool mousemove --window "$DEMO_WID" "$1" "$2"
  e2e_pause 0.15
  xdotool mousedown "${3:-1}"
  e2e_pause 0.12
  xdotool mouseup "${3:-1}"
  e2e_pause 0.25
}
# Ctrl+A with Ctrl held first, as fingers do it.
select_all() {
  xdotool keydown ctrl
  e2e_pause 0.1
  xdotool key a
  e2e_pause 0.1
  xdotool keyup ctrl
}
# Replaces the search text: click into the box, select all, type. What the rows show
# afterwards is polled (expect_text).
search() {
  click 300 92
  select_all
  xdotool key BackSpace
  [[ -n $1 ]] && e2e_type --delay 25 "$1"
  xdotool key Return
}
row_y() { echo $((116 + 20 * $1)); }         # centre of an editor row
bind_row_y() { echo $((113 + 14 * $1)); }    # centre of a bind row

# --- what a person sees -------------------------------------------------------------

take_shot() { import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the window could not be taken"; }
# Sets $spread to the spread of a patch of the last screenshot (X Y W H), $r $g $b to
# its mean colour.
spread_at() {
  local probed
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "$@") || e2e_fail "the screenshot could not be probed"
  read -r r g b spread <<<"$probed"
}
# Succeeds when the patch of the last screenshot holds text (or, with "blank", none).
patch_text() {
  spread_at "$1" "$2" "$3" "$4"
  if [[ ${5:-} == blank ]]; then ((spread <= 40)); else ((spread >= 90)); fi
}
shot_and() { take_shot; "$@"; }
# Polls CHECK for up to 5 s: on the last screenshot first, then on new ones. What the
# GUI shows after an input comes a frame or more later, and frames come slowly on a
# busy machine.
on_screen() { "$@" || e2e_until 5 shot_and "$@"; }
# Waits until the patch holds text (or, with "blank", holds none): DESCRIPTION X Y W H [blank].
# A blank check that is to stay blank follows a check that waited for the new frame.
expect_text() {
  local what=$1 spread
  shift
  on_screen patch_text "$@" && return 0
  keep_shot
  if [[ ${5:-} == blank ]]; then
    e2e_fail "$what: expected nothing there, the patch $1 $2 $3 $4 has spread $spread"
  fi
  e2e_fail "$what: expected text there, the patch $1 $2 $3 $4 has spread $spread"
}
# Waits until the spread of a patch differs from $1 by at least 20, upwards ("more") or
# downwards ("less"): TARGET more|less X Y W H.
spread_moves() {
  local from=$1 way=$2
  shift 2
  spread_at "$@"
  if [[ $way == more ]]; then ((spread >= from + 20)); else ((spread + 20 <= from)); fi
}
keep_shot() {
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-settings-$case.$$.png"
  cp "$shot" "$kept" 2>/dev/null && echo "last screenshot kept as $kept" >&2
}
# Succeeds when a new screenshot shows a title bar in the patch X Y W H as WANT says
# (shown or hidden): the theme's title colour, (0, 102, 0) or (41, 166, 0) while focused.
title_bar_is() {
  local want=$1 probed r g b seen=0
  shift
  take_shot
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "$@") || e2e_fail "the screenshot could not be probed"
  read -r r g b spread <<<"$probed"
  ((spread <= 6 && r <= 47 && (g >= 96 && g <= 108 || g >= 160 && g <= 172) && b <= 6)) && seen=1
  [[ $want == shown && $seen == 1 || $want == hidden && $seen == 0 ]]
}
# Waits up to 5 s for the settings overlay's title bar (or, with "hidden", its absence).
settings_window_until() {
  local spread=
  e2e_until 5 title_bar_is "$1" 240 64 400 8 && return 0
  keep_shot
  e2e_fail "the settings overlay is not $1 on screen (title bar patch spread $spread)"
}
# The debug overlay's title bar, at (10, 10), as tests/e2e/window_test.sh looks for it.
debug_overlay_until() {
  local spread=
  e2e_until 5 title_bar_is "$1" 50 12 170 12 && return 0
  keep_shot
  e2e_fail "the debug overlay is not $1 on screen"
}
open_settings() {
  xdotool windowfocus --sync "$DEMO_WID"
  xdotool key F4
  demo_wait_log '^\[info\] host: overlays open$'
  settings_window_until shown
}
close_demo() {
  "$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
  demo_wait_exit 20
  demo_expect_clean_exit
}
# Sets ui.window_width with the overlay's editor, as a user types it.
edit_window_width() {
  search window_width
  click 556 "$(row_y 0)"
  select_all
  xdotool key BackSpace
  e2e_type --delay 25 "$1"
  xdotool key Return
}

start() {
  demo_start --set ui.fullscreen=false --set ui.window_height=600 "$@"
  demo_wait_window
  demo_wait_log '^\[info\] host: presenter: first frame presented'
}

case $case in
  search_bool)
    # A window manager makes fullscreen real: the window then covers the screen.
    e2e_require openbox xprop
    openbox --sm-disable >"$E2E_DIR/openbox.log" 2>&1 &
    wm=$!
    trap 'kill $watcher $wm 2>/dev/null; e2e_cleanup' EXIT
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    e2e_until 5 wm_running || e2e_fail "openbox did not start"
    start --set ui.window_width=800
    demo_wait_log '^\[info\] host: window resized to 800x600$'
    open_settings
    expect_text "the first row before searching" 236 108 100 14
    expect_text "the second row before searching" 236 128 100 14
    search window_width
    # (The blank row below tells the frame after the search from the one before it.)
    expect_text "below the one row found" 236 128 100 14 blank
    expect_text "the one row found" 236 108 100 14
    expect_text "the row's editor" 480 110 150 12

    # ui.fullscreen and ui.fullscreen_exclusive; the first is ui.fullscreen.
    search ui.fullscreen
    expect_text "ui.fullscreen_exclusive" 236 128 100 14
    expect_text "ui.fullscreen" 236 108 100 14
    expect_text "below the two rows" 236 148 100 14 blank
    box=(478 110 12 12)
    spread_at "${box[@]}"
    unticked=$spread
    screen=$(xdotool getdisplaygeometry | tr ' ' x)
    click 484 "$(row_y 0)"
    demo_wait_log "^\[info\] host: window resized to $screen\$"
    size=$(window_size "$DEMO_WID")
    [[ $size == "$screen" ]] || e2e_fail "after ticking ui.fullscreen the window is $size, expected the screen's $screen"
    on_screen spread_moves "$unticked" more "${box[@]}" ||
      { keep_shot; e2e_fail "the box shows no tick (spread $unticked before, $spread after)"; }
    ticked=$spread
    click 484 "$(row_y 0)"
    window_is() { [[ $(window_size "$DEMO_WID") == "$1" ]]; }
    e2e_until 10 window_is 800x600 ||
      e2e_fail "after unticking ui.fullscreen the window is $(window_size "$DEMO_WID"), expected 800x600 again"
    on_screen spread_moves "$ticked" less "${box[@]}" || { keep_shot; e2e_fail "the box still shows its tick"; }
    close_demo
    ;;

  window_width)
    start --set ui.window_width=800
    demo_wait_log '^\[info\] host: window resized to 800x600$'
    open_settings
    edit_window_width 1000
    demo_wait_log '^\[info\] host: window resized to 1000x600$'
    size=$(window_size "$DEMO_WID")
    [[ $size == 1000x600 ]] || e2e_fail "the window is $size after the edit, expected 1000x600"
    # Nothing on the way: typing 1000 did not resize the window to 1, 10 or 100 first.
    if grep -Eq '^\[info\] host: window resized to (1|10|100)x600$' "$DEMO_ERR"; then
      e2e_fail "the window took a partly typed width"
    fi
    close_demo
    ;;

  save_restart)
    # A hand-written file with a comment and an entry of no setting; the first run reads it.
    mkdir -p "$(dirname "$config")"
    printf '# my settings\n\n[ui]\ncursor_timeout = 5.0\n\n[mods]\nenabled = ["a", "b"]\n' >"$config"
    start
    demo_wait_log "^\[info\] host: configuration loaded from $config\$"
    open_settings
    edit_window_width 1000
    demo_wait_log '^\[info\] host: window resized to 1000x600$'
    # Unticking input.allow_rebinding is saved too.
    search allow_rebinding
    click 484 "$(row_y 0)"
    click 113 518
    demo_wait_log "^\[info\] host: settings saved to $config\$"
    saved=$(<"$config")
    grep -qx 'window_width = 1000' <<<"$saved" || e2e_fail "the file does not hold window_width = 1000: $saved"
    grep -qx 'allow_rebinding = false' <<<"$saved" || e2e_fail "the file does not hold allow_rebinding = false: $saved"
    grep -qx 'cursor_timeout = 5.0' <<<"$saved" || e2e_fail "the file lost cursor_timeout: $saved"
    grep -q '^enabled = \[' <<<"$saved" || e2e_fail "the file lost the [mods] entry: $saved"
    [[ $saved == '# my settings'* ]] || e2e_fail "the file lost its comment: $saved"
    if grep -q 'fullscreen\|window_height' <<<"$saved"; then
      e2e_fail "values given on the command line went into the file: $saved"
    fi
    close_demo

    # The second start reads the file: the window comes up 1000 wide.
    start
    demo_wait_log "^\[info\] host: configuration loaded from $config\$"
    demo_wait_log '^\[info\] host: window resized to 1000x600$'
    size=$(window_size "$DEMO_WID")
    [[ $size == 1000x600 ]] || e2e_fail "the second start opened a $size window, expected 1000x600"
    close_demo
    ;;

  rebind)
    start --set ui.window_width=800
    open_settings
    search ui.bind
    # The bind rows in registration order: debug, console, settings. (Where the marker
    # goes, the whole list has the first row's editor: blank tells the rows found.)
    expect_text "no marker on the debug row" 640 108 22 10 blank
    expect_text "no marker on the console row" 640 122 22 10 blank
    expect_text "the debug overlay's bind row" 236 106 100 12
    expect_text "the console's bind row" 236 120 100 12
    expect_text "the settings overlay's bind row" 236 134 100 12

    # Rebind the debug overlay's key with a real F6.
    click 566 "$(bind_row_y 0)"
    # The capture button is the theme's bright button green where the key's name was.
    capture_shown() { spread_at 480 108 120 10; ((g >= 150 && r <= 100 && b <= 100)); }
    on_screen capture_shown || { keep_shot; e2e_fail "no capture button on the debug row (mean $r $g $b)"; }
    xdotool key F6
    # The frame after the capture still keeps the keyboard for the GUI: the next F6 must
    # come after it to reach the new binding.
    e2e_pause 0.4
    debug_overlay_until hidden
    xdotool key F6
    debug_overlay_until shown
    xdotool key F6
    debug_overlay_until hidden
    xdotool key F3
    demo_wait_log '^\[info\] title: key 0x72 down$'
    # The title takes its input once a frame, in order: with the F3 in its log, an F6
    # that reached it (the captured one or the two that toggled) would be there too.
    if grep -q '^\[info\] title: key 0x75 down$' "$DEMO_ERR"; then
      e2e_fail "an F6 (captured, or bound to the debug overlay) reached the title"
    fi
    debug_overlay_until hidden

    # The setting's text is F6: the saved file says so.
    click 113 518
    demo_wait_log "^\[info\] host: settings saved to $config\$"
    grep -qx 'debug = "F6"' "$config" || e2e_fail "the saved file does not bind the debug overlay to F6: $(<"$config")"

    # The console's key onto F6 too: both rows carry the marker, the settings row does not.
    click 566 "$(bind_row_y 1)"
    xdotool key F6
    expect_text "the marker on the debug row" 640 108 22 10
    expect_text "the marker on the console row" 640 122 22 10
    expect_text "no marker on the settings row" 640 136 22 10 blank

    # Reset gives both their keys back, and the markers go.
    click 615 "$(bind_row_y 0)"
    click 615 "$(bind_row_y 1)"
    expect_text "no marker on the debug row after Reset" 640 108 22 10 blank
    expect_text "no marker on the console row after Reset" 640 122 22 10 blank
    xdotool key F3
    debug_overlay_until shown
    xdotool key F4
    settings_window_until hidden
    close_demo
    ;;

  *)
    e2e_fail "unknown case $case"
    ;;
esac

grep -Eq '^\[info\] host: presenter stopped after [1-9][0-9]* frames$' "$DEMO_ERR" ||
  e2e_fail "the presenter did not present any frame"
echo "PASS: $case"
