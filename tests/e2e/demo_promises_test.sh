#!/usr/bin/env bash
# Under Xvfb, with real keys: the demo keeps its word.
#
#   demo_promises_test.sh CASE
#
#   fullscreen_start    under openbox, a fullscreen start unlocks nothing; leaving fullscreen
#                       neither; a resize of the window does ("Window shopper")
#   achievements_saved  unlocks of one run are unlocked in the next (the file in the user data
#                       folder), and only new ones unlock again
#   notice_letters      a prompt's answer in other scripts is drawn with its letters, not as '?':
#                       "日本語" and "???" give different notices on screen
#   key_help            the key help in the corner lists every overlay key (Shift+F3 and the
#                       capture's Shift+F2 too) and
#                       follows a rebinding made in the console
#   conflict_mark       an overlay bound to Space, the title's palette key, is marked as a
#                       conflict in the settings overlay
#   build_stamp         the window title names the build's commit and build type
#   driver_none         --set ui.driver=none says what really stopped the start; -h is --help
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
case=${1:?which case}

shot="$E2E_DIR/shot.png"
take_shot() { import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the window could not be taken"; }
keep_shot() {
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-promises-$case.$$.png"
  cp "$shot" "$kept" 2>/dev/null && echo "last screenshot kept as $kept" >&2
}
# How many pixels of the last screenshot's rectangle X Y W H have exactly the colour #RRGGBB.
count_colour() {
  convert "$shot" -crop "${3}x${4}+${1}+${2}" +repage -alpha off -fuzz "${6:-0}%" \
    -fill black +opaque "$5" -fill white -opaque "$5" \
    -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || e2e_fail "the screenshot could not be measured"
}
close_demo() {
  "$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
  demo_wait_exit 20
  demo_expect_clean_exit
}
start_windowed() {
  demo_start --set ui.fullscreen=false --set ui.window_width=1024 --set ui.window_height=640 "$@"
  demo_wait_window
  demo_wait_log '^\[info\] host: presenter: first frame presented'
  xdotool windowfocus --sync "$DEMO_WID"
}
# Types a line into the console (opened with the key left of 1) and runs it.
console_line() {
  e2e_type --delay 25 "$1"
  xdotool key Return
}
# Waits up to 15 s until the demo's log has more than N lines matching a pattern: PATTERN N.
wait_more_than() {
  local deadline=$((SECONDS + $(e2e_seconds 15)))
  while ((SECONDS < deadline)); do
    (($(grep -Ec -- "$1" "$DEMO_ERR") > $2)) && return 0
    sleep 0.1
  done
  e2e_fail "tovhost did not log /$1/ more than $2 times within $(e2e_seconds 15) s"
}
# Answers the title's prompt (P) with a text; each step waits for its own line, not one of
# an earlier prompt.
answer_prompt() {
  local on off answered
  on=$(grep -c '^\[debug\] host: GUI text input on$' "$DEMO_ERR")
  off=$(grep -c '^\[debug\] host: GUI text input off$' "$DEMO_ERR")
  answered=$(grep -c '^\[info\] title: prompt answered' "$DEMO_ERR")
  xdotool key p
  wait_more_than '^\[debug\] host: GUI text input on$' "$on"
  # Slowly: xdotool maps each character of another script onto a spare key first, and a
  # faster typist loses some of them.
  e2e_type --delay 120 "$1"
  xdotool key Return
  wait_more_than '^\[info\] title: prompt answered' "$answered"
  wait_more_than '^\[debug\] host: GUI text input off$' "$off"
}
unlocks_of() { grep -c "^\[info\] title: achievement unlocked \"$1\"" "$DEMO_ERR"; }

# The notice's letters are the notice colour (255, 219, 89) where a glyph covers most of a
# pixel: how many pixels a glyph covers wholly depends on the sans font fontconfig picks (thin
# faces cover few), so nearly-covered pixels count too. The notice box lies under the key
# help, in the top right corner.
notice_ink() {
  local ink last=-1
  # The frame after the answer may still be on its way: wait for the count to settle.
  for _ in $(seq 15); do
    take_shot
    ink=$(count_colour 400 60 624 80 '#FFDB59' 15)
    # The picture moves behind the letters' edges: a settled count may still wobble a little.
    ((ink > 0 && last > 0 && (ink - last) * 20 <= ink && (last - ink) * 20 <= ink)) && { echo "$ink"; return; }
    last=$ink
    sleep 0.15
  done
  keep_shot
  e2e_fail "the notice did not settle on screen (last count $ink)"
}

case $case in
  fullscreen_start)
    e2e_require openbox xprop
    [[ -x ${TOV_E2E_XTOOL:-} ]] || e2e_fail "TOV_E2E_XTOOL does not name the X helper"
    openbox --sm-disable >"$E2E_DIR/openbox.log" 2>&1 &
    wm=$!
    trap 'kill $wm 2>/dev/null; e2e_cleanup' EXIT
    for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || e2e_fail "openbox did not start"
    screen=$(xdotool getdisplaygeometry | tr ' ' x)
    demo_start
    demo_wait_window
    demo_wait_log "^\[info\] host: window resized to $screen\$"
    demo_wait_log '^\[info\] host: presenter: first frame presented'
    # The start's switch to fullscreen is no resize of the user's: nothing in the next seconds.
    sleep "$(e2e_seconds 4)"
    (($(unlocks_of "Window shopper") == 0)) || e2e_fail "the fullscreen start unlocked \"Window shopper\""
    # Out of fullscreen from the console: the window gets its own size back, still no resize of the user's.
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key grave
    demo_wait_log '^\[debug\] host: GUI text input on$'
    console_line "ui.fullscreen false"
    demo_wait_log '^\[info\] host: window resized to 1280x720$'
    xdotool key grave
    demo_wait_log '^\[info\] host: overlays closed$'
    sleep 1
    (($(unlocks_of "Window shopper") == 0)) || e2e_fail "leaving fullscreen unlocked \"Window shopper\""
    # The user resizes the window (through the window manager, as a drag does).
    xdotool windowsize --sync "$DEMO_WID" 900 600
    demo_wait_log '^\[info\] host: window resized to 900x600$'
    demo_wait_log '^\[info\] title: achievement unlocked "Window shopper"'
    close_demo
    ;;

  achievements_saved)
    file="$XDG_DATA_HOME/tolvane/demo_achievements.txt"
    start_windowed
    xdotool key 1
    demo_wait_log '^\[info\] title: achievement unlocked "First steps"'
    xdotool key 3
    demo_wait_log '^\[info\] title: achievement unlocked "Pointer person"'
    close_demo
    [[ -f $file ]] || e2e_fail "no $file after two unlocks"
    grep -Eq '^first_steps [0-9]+$' "$file" && grep -Eq '^pointer_person [0-9]+$' "$file" ||
      e2e_fail "the file does not hold the two unlocks: $(<"$file")"

    # The next run: both are unlocked already; pressing their keys unlocks nothing, a new one does.
    start_windowed
    demo_wait_log "^\[info\] title: achievements loaded from $file: 2 of 5 unlocked\$"
    xdotool key 1
    demo_wait_log '^\[debug\] title: key 0x31 down$'
    xdotool key 2
    demo_wait_log '^\[info\] title: achievement unlocked "Colour theory"'
    (($(unlocks_of "First steps") == 0)) || e2e_fail "\"First steps\" unlocked again in the second run"
    close_demo
    (($(wc -l <"$file") == 3)) || e2e_fail "the file does not hold three unlocks: $(<"$file")"
    ;;

  notice_letters)
    e2e_require import convert
    start_windowed
    answer_prompt "Ann ???"
    demo_wait_log '^\[info\] title: prompt answered "Ann \?\?\?"$'
    questions=$(notice_ink)
    # After the first notice has gone, the same prompt answered in another script.
    sleep "$(e2e_seconds 5)"
    answer_prompt "Ann 日本語"
    demo_wait_log '^\[info\] title: prompt answered "Ann 日本語"$'
    letters=$(notice_ink)
    echo "notice pixels: \"Ann ???\" $questions, \"Ann 日本語\" $letters"
    ((letters > questions + 20)) || { keep_shot; e2e_fail "\"日本語\" is drawn like \"???\" ($letters and $questions notice pixels)"; }
    close_demo
    ;;

  key_help)
    e2e_require import convert
    start_windowed --log-level debug
    demo_wait_log '^\[debug\] host: key help: F3 debug  ` console  F4 settings  F7 achievements[|]Shift[+]F2 capture  Shift[+]F3 frame times[|]F11 fullscreen  Alt[+]Enter fullscreen  Ctrl[+]Q quit$'
    # The help's letters are exactly its colour (255, 255, 235) where a glyph covers a pixel.
    sleep 0.5
    take_shot
    before=$(count_colour 300 8 724 70 '#FFFFEB')
    ((before > 100)) || { keep_shot; e2e_fail "the key help is not on screen ($before help pixels)"; }
    # Rebind the console to F1 in the console itself; F1 then closes it.
    xdotool key grave
    demo_wait_log '^\[debug\] host: GUI text input on$'
    console_line "ui.bind.console F1"
    demo_wait_log '^\[debug\] host: key help: F3 debug  F1 console  F4 settings  F7 achievements[|]'
    xdotool key F1
    demo_wait_log '^\[info\] host: overlays closed$'
    sleep 0.5
    take_shot
    after=$(count_colour 300 8 724 70 '#FFFFEB')
    echo "help pixels: with \` $before, with F1 $after"
    ((after != before)) || { keep_shot; e2e_fail "the key help on screen did not change with the rebinding"; }
    close_demo
    ;;

  conflict_mark)
    e2e_require import
    [[ -x ${TOV_E2E_PNG_PROBE:-} ]] || e2e_fail "TOV_E2E_PNG_PROBE does not name the PNG probe"
    # Where things are (as tests/e2e/settings_overlay_test.sh finds them): for the overlay
    # at (60, 60), its search box centred at (300, 92), the bind rows 14 pixels apart from
    # y = 120 (under the line of name colours), a row's "(!)" marker at x = 640..662. The
    # overlay is found by its title bar (a run of 400 or more pixels of the focused title
    # colour, 1 pixel inside its border), and the offset (SX, SY) of its place is added.
    SX=0 SY=0
    click() {
      xdotool mousemove --window "$DEMO_WID" $(($1 + SX)) $(($2 + SY))
      sleep 0.15
      xdotool mousedown 1
      sleep 0.12
      xdotool mouseup 1
      sleep 0.25
    }
    spread_at() {
      local r g b spread
      read -r r g b spread < <("$TOV_E2E_PNG_PROBE" "$shot" $(($1 + SX)) $(($2 + SY)) "$3" "$4") ||
        e2e_fail "the screenshot could not be probed"
      echo "$spread"
    }
    demo_start --set ui.fullscreen=false --set ui.window_width=800 --set ui.window_height=600 --set ui.bind.debug=Space
    demo_wait_window
    demo_wait_log '^\[info\] host: presenter: first frame presented'
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key F4
    demo_wait_log '^\[info\] host: overlays open$'
    bar=
    for _ in $(seq 25); do
      take_shot
      bar=$("$TOV_E2E_PNG_PROBE" "$shot" find 41 166 0 8 400) && break
      sleep 0.2
    done
    [[ $bar == none || -z $bar ]] && { keep_shot; e2e_fail "the settings overlay's title bar is not on screen"; }
    read -r x y _ <<<"$bar"
    SX=$((x - 1 - 60)) SY=$((y - 1 - 60))
    click 300 92
    e2e_type --delay 25 "ui.bind"
    xdotool key Return
    sleep 0.6
    take_shot
    marked=$(spread_at 640 122 22 10)
    unmarked=$(spread_at 640 136 22 10)
    echo "marker patches: debug row $marked, console row $unmarked"
    ((marked >= 90)) || { keep_shot; e2e_fail "the debug overlay bound to Space carries no conflict marker (spread $marked)"; }
    ((unmarked <= 40)) || { keep_shot; e2e_fail "the console row carries a marker (spread $unmarked)"; }
    opened=$(grep -c '^\[info\] host: overlays open$' "$DEMO_ERR")
    xdotool key F4
    demo_wait_log '^\[info\] host: overlays closed$'
    # Space is the debug overlay's now: it shows the overlay, the title does not get it.
    xdotool key space
    wait_more_than '^\[info\] host: overlays open$' "$opened"
    xdotool key F1  # a key the title logs: once it has, the Space before it would have been logged too
    demo_wait_log '^\[debug\] title: key 0x70 down$'
    if grep -q '^\[debug\] title: key 0x20 down$' "$DEMO_ERR"; then e2e_fail "the Space bound to the overlay reached the title"; fi
    close_demo
    ;;

  build_stamp)
    [[ -n ${TOV_E2E_SOURCE_DIR:-} && -n ${TOV_E2E_BUILD_TYPE:-} ]] || e2e_fail "TOV_E2E_SOURCE_DIR or TOV_E2E_BUILD_TYPE not set"
    commit=unknown
    if command -v git >/dev/null && top=$(git -C "$TOV_E2E_SOURCE_DIR" rev-parse --show-toplevel 2>/dev/null) &&
       [[ $(realpath "$top") == $(realpath "$TOV_E2E_SOURCE_DIR") ]]; then
      commit=$(git -C "$TOV_E2E_SOURCE_DIR" rev-parse --short HEAD)
    fi
    start_windowed
    name=$(xdotool getwindowname "$DEMO_WID")
    want="Tolvane Demo [tolvane-v0.11.0.0-dev.$commit-$TOV_E2E_BUILD_TYPE]"
    [[ $name == "$want" ]] || e2e_fail "the window is titled \"$name\", expected \"$want\""
    close_demo
    ;;

  driver_none)
    "$TOVHOST" --set ui.driver=none >"$E2E_DIR/out" 2>"$DEMO_ERR"
    status=$?
    ((status == 1)) || e2e_fail "--set ui.driver=none ended with $status, expected 1"
    grep -q 'tovhost: ui.driver is "none" (set on the command line), so no UI driver was started' "$DEMO_ERR" ||
      e2e_fail "--set ui.driver=none does not say that no UI driver was started"
    grep -q -- "--headless" "$DEMO_ERR" || e2e_fail "--set ui.driver=none does not point at --headless"
    if grep -q 'display' "$DEMO_ERR"; then e2e_fail "--set ui.driver=none blames the display"; fi
    "$TOVHOST" -h >"$E2E_DIR/out" 2>"$DEMO_ERR" || e2e_fail "-h ended with an error"
    grep -q '^usage: ' "$E2E_DIR/out" || e2e_fail "-h prints no usage"
    grep -q 'The window opens fullscreen; --set ui.fullscreen=false gives a window' "$E2E_DIR/out" ||
      e2e_fail "the help does not say how to get a window"
    ;;

  *)
    e2e_fail "unknown case $case"
    ;;
esac
echo "PASS: $case"
