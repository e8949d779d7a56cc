#!/usr/bin/env bash
# Under Xvfb, with real key presses and clicks: F4 opens the settings overlay;
# typing in its search box narrows the rows to one setting; ticking
# ui.fullscreen makes the window cover the screen (openbox runs as the window
# manager for that case) and unticking it gives the old size back; editing ui.window_width resizes the window; "Save to config" writes
# the configuration file and a second start comes up with what it saved; a bind
# row's "Rebind" takes the next key (F6 then toggles the debug overlay, F3 goes
# to the title), two bindings on one key mark both rows, "Reset" gives the old
# key back and a save after it leaves the key out of the file. A save says
# beside its button that it wrote the file, for a few seconds. With keys alone the
# overlay is opened, a value edited and saved, and the overlay closed.
#
#   settings_overlay_test.sh search_bool|window_width|save_restart|keys_only|rebind|scale_1080p
#
# scale_1080p runs on a 1920x1080 screen: there the overlay is drawn at scale 2 while
# ui.gui.scale is not set, and lies wholly on the screen.
#
# Where things are. The overlay opens 620x480, drawn with the 10-pixel base font, at a
# first place that depends on the window's size; the test finds it by its title bar
# (a run of 400 or more pixels of the title colour, 1 pixel inside the window's
# border) when it first shows. The positions below are those of a window at (60, 60);
# click and spread_at add the offset (SX, SY) of the place found. Inside it, in window
# pixels: the search box is centred at (300, 92), the line of name colours under it;
# the settings pane's rows start at y = 122, 20 pixels apart for rows with an editor
# and 14 for bind rows; a row's name starts at x = 236, its editor spans x = 476..636
# (a checkbox is the 16 pixels at its left); a bind row's "Rebind" is centred at
# x = 566, its "Reset" at x = 615 and the "(!)" marker lies at x = 640..662; "Save to
# config" is centred at (113, 518), what a save did is said from x = 275 on that line,
# and the scale in use sits at the line's right end while no save is reported. The
# overlay's background lets 15 % of the animated picture through, so the checks look
# for text (a patch with a large spread of colours) or its absence (a nearly flat
# patch), never for exact colours.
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

SX=
SY=

# A click as a hand makes it: the button stays down for a moment. (A press and
# release within one frame would never reach the GUI as a click.)
click() {
  xdotool mousemove --window "$DEMO_WID" $(($1 + SX)) $(($2 + SY))
  sleep 0.15
  xdotool mousedown "${3:-1}"
  sleep 0.12
  xdotool mouseup "${3:-1}"
  sleep 0.25
}
# Ctrl+A with Ctrl held first, as fingers do it.
select_all() {
  xdotool keydown ctrl
  sleep 0.1
  xdotool key a
  sleep 0.1
  xdotool keyup ctrl
}
# Replaces the search text: click into the box, select all, type.
search() {
  click 300 92
  select_all
  xdotool key BackSpace
  [[ -n $1 ]] && e2e_type --delay 25 "$1"
  xdotool key Return
  sleep 0.4
}
row_y() { echo $((130 + 20 * $1)); }         # centre of an editor row
bind_row_y() { echo $((127 + 14 * $1)); }    # centre of a bind row

# --- what a person sees -------------------------------------------------------------

take_shot() { import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the window could not be taken"; }
# Spread of a patch of the last screenshot: X Y W H.
spread_at() {
  local r g b spread
  read -r r g b spread < <("$TOV_E2E_PNG_PROBE" "$shot" $(($1 + SX)) $(($2 + SY)) "$3" "$4") || e2e_fail "the screenshot could not be probed"
  echo "$spread"
}
# Fails unless the patch holds text (or, with "blank", holds none): DESCRIPTION X Y W H [blank].
expect_text() {
  local what=$1 spread
  shift
  spread=$(spread_at "$1" "$2" "$3" "$4")
  if [[ ${5:-} == blank ]]; then
    ((spread <= 40)) || { keep_shot; e2e_fail "$what: expected nothing there, the patch $1 $2 $3 $4 has spread $spread"; }
  else
    ((spread >= 90)) || { keep_shot; e2e_fail "$what: expected text there, the patch $1 $2 $3 $4 has spread $spread"; }
  fi
}
keep_shot() {
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-settings-$case.$$.png"
  cp "$shot" "$kept" 2>/dev/null && echo "last screenshot kept as $kept" >&2
}
# The settings overlay's title bar on the last screenshot: "X Y LENGTH HEIGHT" of the
# first run of 400 or more pixels of the theme's title colour, (41, 166, 0) while
# focused or (0, 102, 0); the debug overlay's and the frame graph's bars are shorter.
# Fails (prints "none") when there is none.
settings_title_bar() {
  "$TOV_E2E_PNG_PROBE" "$shot" find 41 166 0 8 400 || "$TOV_E2E_PNG_PROBE" "$shot" find 0 102 0 8 400
}
# Whether the last screenshot, taken now, shows the settings overlay's title bar ($1:
# shown) or none ($1: hidden). Shown for the first time, the window's place sets (SX, SY).
settings_window_is() {
  local bar x y
  take_shot
  if bar=$(settings_title_bar); then
    [[ $1 == shown ]] || return 1
    read -r x y _ <<<"$bar"
    if [[ -z $SX ]]; then SX=$((x - 1 - 60)) SY=$((y - 1 - 60)); fi
    return 0
  fi
  [[ $1 == hidden ]]
}
# Waits up to 5 s for the settings overlay's title bar (or, with "hidden", its absence).
settings_window_until() {
  e2e_until 5 settings_window_is "$1" && return 0
  keep_shot
  e2e_fail "the settings overlay is not $1 on screen (title bar: $(settings_title_bar))"
}
# Whether a screenshot taken now shows the debug overlay's title bar, at (10, 10), as
# tests/e2e/window_test.sh looks for it ($1: shown), or not ($1: hidden).
debug_overlay_is() {
  local r g b spread seen=0
  take_shot
  read -r r g b spread < <("$TOV_E2E_PNG_PROBE" "$shot" 50 12 170 12)
  ((spread <= 6 && r <= 47 && (g >= 96 && g <= 108 || g >= 160 && g <= 172) && b <= 6)) && seen=1
  [[ $1 == shown && $seen == 1 || $1 == hidden && $seen == 0 ]]
}
debug_overlay_until() {
  e2e_until 5 debug_overlay_is "$1" && return 0
  keep_shot
  e2e_fail "the debug overlay is not $1 on screen"
}
# Whether a screenshot taken now shows the overlay's title bar inside a window of $1 x $2;
# then its place sets (SX, SY).
settings_window_within() {
  local bar x y
  take_shot
  bar=$(settings_title_bar) || return 1
  read -r x y _ <<<"$bar"
  ((x - 1 + 620 <= $1 && y - 1 + 480 <= $2)) || return 1
  SX=$((x - 1 - 60)) SY=$((y - 1 - 60))
}
# After the window was resized to W x H: waits up to 5 s for the overlay's title bar to
# lie inside the new size (the overlay keeps itself inside the window).
settings_window_inside() {
  e2e_until 5 settings_window_within "$1" "$2" && return 0
  keep_shot
  e2e_fail "the settings overlay did not come inside the ${1}x$2 window (title bar: $(settings_title_bar))"
}
open_settings() {
  xdotool windowfocus --sync "$DEMO_WID"
  xdotool key F4
  demo_wait_log '^\[info\] host: overlays open$'
  settings_window_until shown
}
# Waits up to 15 s until the log tells of $1 saves of the configuration file.
saves_reach() { (($(grep -c "^\[info\] host: settings saved to $config\$" "$DEMO_ERR") >= $1)); }
saves_logged() { e2e_until 15 saves_reach "$1" || e2e_fail "tovhost did not log save number $1 of $config"; }
# Whether the window is $1 ("WxH") as X sees it.
window_is() { [[ $(window_size "$DEMO_WID") == "$1" ]]; }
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
  demo_start --set ui.gui.scale=1 --set ui.fullscreen=false --set ui.window_height=600 "$@"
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
    take_shot
    # The hint is grey on the box's grey: it stands out from the box's empty right end.
    hint=$(spread_at 72 87 150 10)
    empty=$(spread_at 480 87 150 10)
    ((hint >= empty + 30)) || { keep_shot; e2e_fail "the empty search box shows no hint (spread $hint, $empty where it is empty)"; }
    expect_text "the line of name colours" 72 102 300 10
    expect_text "the first row before searching" 236 122 100 14
    expect_text "the second row before searching" 236 142 100 14
    search window_width
    take_shot
    expect_text "the one row found" 236 122 100 14
    expect_text "below the one row found" 236 142 100 14 blank
    expect_text "the row's editor" 480 124 150 12

    # ui.fullscreen and ui.fullscreen_exclusive; the first is ui.fullscreen.
    search ui.fullscreen
    take_shot
    expect_text "ui.fullscreen" 236 122 100 14
    expect_text "ui.fullscreen_exclusive" 236 142 100 14
    expect_text "below the two rows" 236 162 100 14 blank
    box=(478 124 12 12)
    unticked=$(spread_at "${box[@]}")
    screen=$(xdotool getdisplaygeometry | tr ' ' x)
    click 484 "$(row_y 0)"
    demo_wait_log "^\[info\] host: window resized to $screen\$"
    size=$(window_size "$DEMO_WID")
    [[ $size == "$screen" ]] || e2e_fail "after ticking ui.fullscreen the window is $size, expected the screen's $screen"
    take_shot
    ticked=$(spread_at "${box[@]}")
    ((ticked >= unticked + 20)) || { keep_shot; e2e_fail "the box shows no tick (spread $unticked before, $ticked after)"; }
    click 484 "$(row_y 0)"
    e2e_until 10 window_is 800x600
    size=$(window_size "$DEMO_WID")
    [[ $size == 800x600 ]] || e2e_fail "after unticking ui.fullscreen the window is $size, expected 800x600 again"
    take_shot
    ((ticked >= $(spread_at "${box[@]}") + 20)) || { keep_shot; e2e_fail "the box still shows its tick"; }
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
    # The window was wider than that: the overlay, placed right of the left column,
    # moved inside the narrower window.
    settings_window_inside 1000 600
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
    if grep -q 'fullscreen\|window_height\|scale' <<<"$saved"; then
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

  keys_only)
    # No mouse at all: F4 opens; Tab into the search box types there, Enter leaves it;
    # Shift+Tab goes backwards round to "Save to config", again to the one row's editor,
    # which it starts editing; Enter sends the width; Tab on to the save button, Enter
    # saves, Escape closes. Each step waits for what the one before it did.
    start --set ui.window_width=800
    demo_wait_log '^\[info\] host: window resized to 800x600$'
    open_settings
    keys_before=$(demo_log_count '^\[debug\] title: key 0x[0-9A-F]+ down$')
    key() { xdotool key "$@"; e2e_pause 0.15; }
    text_on='^\[debug\] host: GUI text input on$'
    text_off='^\[debug\] host: GUI text input off$'
    key Tab
    demo_wait_log_count "$text_on" 1
    e2e_type --delay 25 window_width
    key Return
    demo_wait_log_count "$text_off" 1
    # Backwards, one item a press, until a field is being edited (at most four presses:
    # the save button, then the row's editor; a busy machine may draw the rows late).
    for _ in 1 2 3 4; do
      xdotool keydown shift
      e2e_pause 0.1
      xdotool key Tab
      e2e_pause 0.1
      xdotool keyup shift
      e2e_until 1 demo_log_count_reaches "$text_on" 2 && break
    done
    demo_wait_log_count "$text_on" 2
    select_all
    key BackSpace
    e2e_type --delay 25 1000
    key Return
    demo_wait_log '^\[info\] host: window resized to 1000x600$'
    demo_wait_log_count "$text_off" 2
    key Tab
    key Return
    saves_logged 1
    grep -qx 'window_width = 1000' "$config" || e2e_fail "the file does not hold window_width = 1000: $(<"$config")"
    key Escape
    demo_wait_log '^\[info\] host: overlays closed$'
    keys_after=$(demo_log_count '^\[debug\] title: key 0x[0-9A-F]+ down$')
    ((keys_after == keys_before)) ||
      e2e_fail "the title got $((keys_after - keys_before)) key presses meant for the overlay: $(grep 'title: key' "$DEMO_ERR" | tail -5)"
    # The title has its keys back once the overlay is closed.
    key space
    demo_wait_log '^\[debug\] title: key 0x20 down$'
    close_demo
    ;;

  rebind)
    start --set ui.window_width=800
    open_settings
    search ui.bind
    take_shot
    # The bind rows in registration order: debug, console, settings.
    expect_text "the debug overlay's bind row" 236 120 100 12
    expect_text "the console's bind row" 236 134 100 12
    expect_text "the settings overlay's bind row" 236 148 100 12
    expect_text "no marker on the debug row" 640 122 22 10 blank
    expect_text "no marker on the console row" 640 136 22 10 blank

    # Rebind the debug overlay's key with a real F6.
    click 566 "$(bind_row_y 0)"
    take_shot
    expect_text "the capture button" 480 122 120 10
    xdotool key F6
    sleep 0.4
    if grep -q '^\[debug\] title: key 0x75 down$' "$DEMO_ERR"; then
      e2e_fail "the captured F6 reached the title"
    fi
    debug_overlay_until hidden
    xdotool key F6
    debug_overlay_until shown
    xdotool key F6
    debug_overlay_until hidden
    xdotool key F3
    demo_wait_log '^\[debug\] title: key 0x72 down$'
    debug_overlay_until hidden

    # The setting's text is F6: the saved file says so, and so does the line of the button.
    take_shot
    expect_text "nothing beside the button before a save" 275 512 150 12 blank
    click 113 518
    demo_wait_log "^\[info\] host: settings saved to $config\$"
    grep -qx 'debug = "F6"' "$config" || e2e_fail "the saved file does not bind the debug overlay to F6: $(<"$config")"
    take_shot
    expect_text "the save's report beside the button" 275 512 150 12

    # The console's key onto F6 too: both rows carry the marker, the settings row does not.
    click 566 "$(bind_row_y 1)"
    xdotool key F6
    sleep 0.4
    take_shot
    expect_text "the marker on the debug row" 640 122 22 10
    expect_text "the marker on the console row" 640 136 22 10
    expect_text "no marker on the settings row" 640 150 22 10 blank

    # Reset gives both their keys back, and the markers go.
    click 615 "$(bind_row_y 0)"
    click 615 "$(bind_row_y 1)"
    take_shot
    expect_text "no marker on the debug row after Reset" 640 122 22 10 blank
    expect_text "no marker on the console row after Reset" 640 136 22 10 blank
    # The change since the save ended its report.
    expect_text "no report beside the button after a change" 275 512 150 12 blank

    # Saved after Reset, the file names the key no more: neither F6 nor the default F3.
    click 113 518
    saves_logged 2
    if grep -q '^debug = ' "$config"; then
      e2e_fail "after Reset the saved file still binds the debug overlay: $(<"$config")"
    fi
    # The report goes after a few seconds.
    take_shot
    expect_text "the second save's report" 275 512 150 12
    report_gone() { take_shot; (($(spread_at 275 512 150 12) <= 40)); }
    e2e_until 10 report_gone
    expect_text "no report once a few seconds have passed" 275 512 150 12 blank
    xdotool key F3
    debug_overlay_until shown
    xdotool key F4
    settings_window_until hidden
    close_demo
    ;;

  scale_1080p)
    # On a 1920x1080 screen, with ui.gui.scale not set, the overlay is drawn at scale 2:
    # its title bar twice as long and as tall as with ui.gui.scale=1, and the whole
    # window inside the screen.
    measure() {
      demo_start --set ui.fullscreen=false --set ui.window_width=1920 --set ui.window_height=1080 "$@"
      demo_wait_window
      demo_wait_log '^\[info\] host: presenter: first frame presented \(1920x1080\)$'
      SX= SY=
      open_settings
      read -r x y length height <<<"$(settings_title_bar)"
      close_demo
    }
    measure
    read -r x2 y2 length2 height2 <<<"$x $y $length $height"
    measure --set ui.gui.scale=1
    echo "title bar: automatic ${length2}x$height2 at ($x2, $y2), ui.gui.scale=1 ${length}x$height"
    ((length2 >= 2 * length - 4 && height2 >= 2 * height - 2)) ||
      e2e_fail "at 1080p the automatic scale drew the title bar ${length2}x$height2, not twice the ${length}x$height of scale 1"
    ((x2 - 1 + 2 * 620 <= 1920 && y2 - 1 + 2 * 480 <= 1080)) ||
      e2e_fail "at 1080p the overlay at ($x2, $y2) runs off the screen"
    ;;

  *)
    e2e_fail "unknown case $case"
    ;;
esac

grep -Eq '^\[info\] host: presenter stopped after [1-9][0-9]* frames$' "$DEMO_ERR" ||
  e2e_fail "the presenter did not present any frame"
echo "PASS: $case"
