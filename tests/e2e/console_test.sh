#!/usr/bin/env bash
# Under Xvfb, the console of the demo as a person uses it, with real key presses and
# clicks (xdotool) on the real window, checked on that window: its size as X reports
# it, screenshots, the clipboard of the X server, the demo's log.
#
#   console_test.sh open_close|lines|history|clipboard
#
#   open_close  the grave-accent key opens the console docked at the top, full width and
#               45% high; the title gets no key presses while it is open; the key and
#               Escape close it.
#   lines       typed lines: a setting assignment resizes the window and is echoed, a
#               setting shows its value, find and help list, an unknown name warns,
#               clear empties the output, Tab completes, Up brings back the last line.
#   history     lines entered in one run come back with Up in the next; the file holds
#               one entry a line.
#   clipboard   lines selected with the mouse (with Shift and Ctrl), Ctrl+C and
#               "Copy all" put the right text on the X clipboard.
#   quiet       at the default log level the title's lines for each key and click and
#               the GUI taking the keyboard are not in the console.
#   follow      a held press keeps the lines still under the pointer while a line
#               arrives; at its end the output follows new lines, and "Auto-scroll"
#               switches that off and on (the selected line's place on screen shows it).
#   filter      the text filter keeps lines with a word and drops lines with a -word; a
#               mistyped name says which one was meant.
#   copy_burst  Ctrl+C played at once (xdotool key ctrl+c) copies the selected line ten
#               times out of ten.
#   completion  the completion popup over the output leaves the line just printed in
#               sight above it.
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool import
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
[[ -x ${TOV_E2E_XTOOL:-} ]] || e2e_fail "TOV_E2E_XTOOL does not name the X helper"
[[ -x ${TOV_E2E_CLIPBOARD:-} ]] || e2e_fail "TOV_E2E_CLIPBOARD does not name the clipboard reader"
case=${1:?which case: open_close, lines, history, clipboard, quiet, follow, filter, copy_burst or completion}

W=800 H=600
history_file="$XDG_DATA_HOME/tolvane/console_history.txt"
shot="$E2E_DIR/shot.png"

# Geometry of the console window in the default style (ProggyTiny at 10 px, 6 px a
# character; frame padding 4x3, item spacing 8x4, window padding 8): the toolbar row
# starts at (8, 24) and is 16 px high; output rows start at y 44, 14 px apart; the input
# line sits 30 px above the window's bottom edge, which is at 45% of the window's height.
console_h=$((H * 45 / 100))
toolbar_y=32
copy_all_x=$((8 + 80 + 8 + 68 + 8 + 38 + 8 + 28))
row_y() { echo $((44 + 14 * $1 + 6)); }
input_y=$((console_h - 30))

start_demo() {
  demo_start --set ui.fullscreen=false --set ui.window_width=$W --set ui.window_height=$H
  demo_wait_window
  demo_wait_log "^\[info\] host: presenter: first frame presented \(${W}x${H}\)$"
  xdotool windowfocus --sync "$DEMO_WID"
}
close_demo() {
  "$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
  demo_wait_exit 20
  demo_expect_clean_exit
}
# How many lines of the log match an extended regular expression.
log_count() { demo_log_count "$1"; }
# Waits until the log matches at least $2 times.
wait_count() { demo_wait_log_count "$1" "$2"; }
# The line is told once the input line has the keyboard: what is typed from then on is
# the line's.
open_console() {
  local before
  before=$(log_count '^\[debug\] host: GUI text input on$')
  xdotool key grave
  wait_count '^\[debug\] host: GUI text input on$' $((before + 1))
}
# Types a line and Enter, then a marker line whose echo in the log says both ran.
marker=0
run_line() {
  marker=$((marker + 1))
  e2e_type --delay 15 "$1"
  xdotool key Return
  e2e_type --delay 15 "echo mark-$marker"
  xdotool key Return
  wait_count "^\[info\] console: mark-$marker$" 1
}
# A chord as a hand plays it: the modifier held around the key. (Released within the
# same frame as the key goes down, the GUI would read the key without it.)
chord() {
  xdotool keydown "$1"
  e2e_pause 0.15
  xdotool key "$2"
  e2e_pause 0.15
  xdotool keyup "$1"
}
# A click as a hand makes it: the pointer rests on the spot before the press (a press in
# the frames right after the move can miss it) and the button stays down for a moment.
click_at() {
  xdotool mousemove --window "$DEMO_WID" "$1" "$2"
  e2e_pause 0.1
  xdotool mousedown 1
  e2e_pause 0.3
  xdotool mouseup 1
  e2e_pause 0.2
}
# What the console shows, through its "Copy all" button and the X clipboard; the input
# line gets the keyboard back afterwards (the click took it).
copy_all() {
  click_at "$copy_all_x" "$toolbar_y"
  new_clipboard
  click_at 200 "$input_y"
}
# The clipboard's text, or nothing when nobody owns it yet.
clipboard_text() { "$TOV_E2E_CLIPBOARD" 2000 2>/dev/null; }
# Waits until the clipboard holds a text other than the last one read here, and prints
# it. The demo puts it there a frame or more after the click or key, and frames of the
# software renderer come slowly while other tests run.
clipboard_changed() { text=$(clipboard_text) && [[ $text != "$last" ]]; }
new_clipboard() {
  local text last=""
  [[ -f $E2E_DIR/clipboard ]] && last=$(cat "$E2E_DIR/clipboard")
  if e2e_until 10 clipboard_changed; then
    printf '%s' "$text" >"$E2E_DIR/clipboard"
    printf '%s' "$text"
    return 0
  fi
  echo "FAIL: the clipboard did not change (it holds: $(clipboard_text))" >&2
  return 1
}
# Mean colour and spread of a rectangle of the last screenshot.
probe() { "$TOV_E2E_PNG_PROBE" "$shot" "$@" || e2e_fail "the screenshot could not be probed"; }
# Succeeds when the rectangle is flat and close to one of the colours given ("R G B").
flat_as() {
  local rect=("$1" "$2" "$3" "$4") r g b spread colour want
  shift 4
  read -r r g b spread <<<"$(probe "${rect[@]}")"
  ((spread <= 6)) || return 1
  for colour in "$@"; do
    read -r -a want <<<"$colour"
    local dr=$((r - want[0])) dg=$((g - want[1])) db=$((b - want[2]))
    ((dr * dr <= 36 && dg * dg <= 36 && db * db <= 36)) && return 0
  done
  return 1
}
screenshot() { import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot could not be taken"; }
shot_and() { screenshot; "$@"; }
keep_shot() {
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-console.$$.png"
  cp "$shot" "$kept" 2>/dev/null
  e2e_fail "$1 (screenshot kept as $kept)"
}
# Fails with a screenshot of the window as it is now.
fail_shot() {
  [[ -n ${shown:-} ]] && printf '%s' "$shown" >"${TMPDIR:-/tmp}/tovhost-e2e-console.$$.txt"
  echo "--- the lines the console ran (its history file) ---" >&2
  cat "$history_file" >&2
  screenshot
  keep_shot "$1"
}

title_bar=("0 102 0" "41 166 0")  # the theme's title bar, without and with the GUI's focus
border="0 89 0"

# The toolbar's "Auto-scroll" box and its text filter field (after "Minimize").
autoscroll_x=354
filter_x=500
# Whether output row $1 of the last screenshot shows the selection's green fill, in a
# strip right of the short lines the tests select.
row_selected() {
  local r g b spread
  read -r r g b spread <<<"$(probe 640 $((44 + 14 * $1 + 7)) 130 5)"
  ((spread <= 12 && g - r > 40 && g - b > 40))
}
# The output row (0-12) of the last screenshot that shows the selection, or -1.
selected_row() {
  local row
  for row in $(seq 0 12); do
    row_selected "$row" && { echo "$row"; return; }
  done
  echo -1
}
# Whether the output of the last screenshot shows yellow text (a warning) where its lines
# start: a strip whose mean is well off towards yellow from the empty strip beside it (the
# picture shows through the console's background). Looked for every few pixels, since a
# view scrolled to keep room for the popup puts its rows anywhere.
yellow_row_shown() {
  local y r g b spread r0 g0 b0
  for ((y = 44; y < input_y - 10; y += 4)); do
    read -r r g b spread <<<"$(probe 8 "$y" 132 10)"
    read -r r0 g0 b0 spread <<<"$(probe 160 "$y" 132 10)"
    ((r - b - (r0 - b0) > 20 && g - b - (g0 - b0) > 20)) && return 0
  done
  return 1
}
# Whether the completion popup's dark grey shows right above the input line, past the
# end of its descriptions.
popup_shown() { flat_as $((W - 120)) $((input_y - 24)) 40 10 "26 26 26"; }
# Waits for the debug line of the GUI taking the keyboard ($1: on or off) to come once
# more than $2 times, then for a few frames to draw what followed.
wait_text_input() {
  wait_count "^\[debug\] host: GUI text input $1$" $(($2 + 1))
  sleep 0.5
}

case $case in
  open_close)
    start_demo
    screenshot
    flat_as $((W - 60)) 3 40 10 "${title_bar[@]}" && keep_shot "a console title bar is on screen before the key"
    open_console
    demo_wait_log '^\[info\] host: overlays open$'
    # Docked at the top: its title bar reaches the right edge (polled: the frame comes a
    # moment after the log line), its border runs along the right side and along the
    # bottom at 45% of the height; below it the picture shows.
    e2e_until 5 shot_and flat_as $((W - 60)) 3 40 10 "${title_bar[@]}" ||
      keep_shot "no console title bar at the top right ($(probe $((W - 60)) 3 40 10))"
    flat_as 20 $((console_h - 1)) $((W - 40)) 1 "$border" || keep_shot "no console border at 45% ($(probe 20 $((console_h - 1)) $((W - 40)) 1))"
    flat_as $((W - 1)) 30 1 $((console_h - 40)) "$border" || keep_shot "the console does not reach the right edge"
    flat_as 20 $((console_h + 2)) $((W - 40)) 1 "$border" && keep_shot "the console is taller than 45%"
    # Typing goes to the console, not to the title.
    keys_before=$(log_count '^\[debug\] title: key 0x[0-9A-F]+ down$')
    e2e_type --delay 20 'rq'
    # The console key closes it, and its character is not typed; the title's keys are back.
    xdotool key grave
    demo_wait_log '^\[info\] host: overlays closed$'
    # The title takes its input once a frame, in order: once it has the Space pressed
    # after them, any key or text of the console's that reached it is in the log.
    xdotool key space
    demo_wait_log '^\[debug\] title: key 0x20 down$'
    (($(log_count '^\[debug\] title: key 0x[0-9A-F]+ down$') == keys_before + 1)) ||
      e2e_fail "the title got key presses while the console was open"
    [[ $(sed -n 's/^\[debug\] title: text typed "\(.*\)"$/\1/p' "$DEMO_ERR") != *[rq\`]* ]] ||
      e2e_fail "the title got text typed into the console"
    # Open again: the line typed before is still there; Escape closes.
    open_console
    xdotool key Escape
    wait_count '^\[info\] host: overlays closed$' 2
    # The unlock's toast may still be up; until it goes the GUI takes the keys by what its
    # last frame showed (the console's line had the keyboard). With no dialog left the
    # title has them all.
    all_dialogs_closed() { (($(log_count '^\[info\] host: dialogs closed$') == $(log_count '^\[info\] host: dialogs open$'))); }
    e2e_until 10 all_dialogs_closed || e2e_fail "a dialog stayed open after the console closed"
    xdotool key x
    demo_wait_log '^\[debug\] title: key 0x58 down$'
    grep -q '^\[debug\] title: key 0xC0 down$' "$DEMO_ERR" && e2e_fail "the console key reached the title"
    close_demo
    ;;
  lines)
    start_demo
    open_console
    run_line 'ui.window_width 1024'
    demo_wait_log '^\[info\] host: window resized to 1024x600$'
    [[ $(window_size "$DEMO_WID") == 1024x600 ]] || e2e_fail "the window is $(window_size "$DEMO_WID"), expected 1024x600"
    shown=$(copy_all)
    [[ $shown == *$'> ui.window_width 1024\nui.window_width = 1024\n'* ]] || e2e_fail "no echo of the assignment: $shown"
    run_line 'ui.fullscreen'
    run_line 'nosuch 1'
    run_line 'find bind'
    demo_wait_log '^\[info\] console:   ui\.bind\.console$'
    demo_wait_log '^\[info\] console:   ui\.bind\.debug$'
    demo_wait_log "^\[info\] console: find: [0-9]+ match\(es\) for 'bind'$"
    run_line 'help'
    shown=$(copy_all)
    [[ $shown == *$'> ui.fullscreen\nui.fullscreen = false\n'* ]] || fail_shot "ui.fullscreen did not show its value"
    [[ $shown == *$'> nosuch 1\nunknown setting nosuch\n'* ]] || e2e_fail "nosuch 1 did not warn"
    [[ $shown == *$'\n  ui.fullscreen = false  '* ]] || e2e_fail "help did not list the settings"
    [[ $shown == *$'\n  echo  Echo arguments to the console\n'* ]] || e2e_fail "help did not list the commands"
    [[ $shown == *$'\n  ui.bind.console'* ]] || e2e_fail "find did not show in the console"
    # clear empties the output (only what comes after it shows).
    run_line 'clear'
    shown=$(copy_all)
    [[ $shown == $'> echo mark-'*$'\nmark-'* && $shown != *'ui.window_width'* ]] || fail_shot "clear left: $shown"
    # Tab completes ui.f to the setting name (ui.fullscreen and ui.fullscreen_exclusive
    # share it), Enter runs it; Up brings back that line.
    e2e_type --delay 20 'ui.f'
    e2e_pause 0.2
    xdotool key Tab
    e2e_pause 0.2
    xdotool key Return
    xdotool key Up Return
    run_line 'echo done'
    shown=$(copy_all)
    [[ $shown == *$'> ui.fullscreen\nui.fullscreen = false\n> ui.fullscreen\nui.fullscreen = false\n'* ]] ||
      fail_shot "Tab and Up did not give ui.fullscreen twice"
    close_demo
    ;;
  history)
    start_demo
    open_console
    run_line 'echo first-run'
    run_line 'echo from-the-first-run'
    close_demo
    [[ -f $history_file ]] || e2e_fail "no history file at $history_file"
    want=$'echo first-run\necho mark-1\necho from-the-first-run\necho mark-2'
    [[ $(cat "$history_file") == "$want" ]] || e2e_fail "the history file holds: $(cat "$history_file")"
    # A new run: Up brings back the last line of the first.
    rm -f "$DEMO_ERR"
    start_demo
    open_console
    xdotool key Up Up Return
    demo_wait_log '^\[info\] console: from-the-first-run$'
    close_demo
    ;;
  clipboard)
    start_demo
    open_console
    run_line 'clear'
    # Without markers, so the rows stay few and known.
    for word in alpha beta; do
      e2e_type --delay 15 "echo $word"
      xdotool key Return
      demo_wait_log "^\[info\] console: $word$"
    done
    shown=$(copy_all)
    want=$'> echo mark-1\nmark-1\n> echo alpha\nalpha\n> echo beta\nbeta'
    # (The host's own log lines may follow, such as the input line letting go of the
    # keyboard when the click took it, if they reached the console before the copy.)
    [[ $shown == "$want" || $shown == "$want"$'\n'* ]] || e2e_fail "Copy all gave: $shown"
    # Click row 2, Shift+click row 4, Ctrl+C.
    click_at 60 "$(row_y 2)"
    xdotool keydown shift
    e2e_pause 0.15
    click_at 60 "$(row_y 4)"
    xdotool keyup shift
    chord ctrl c
    shown=$(new_clipboard)
    [[ $shown == $'> echo alpha\nalpha\n> echo beta' ]] || fail_shot "Shift selection copied: $shown"
    # Ctrl+click row 0 adds it; the lines copy in display order.
    xdotool keydown ctrl
    e2e_pause 0.15
    click_at 60 "$(row_y 0)"
    xdotool keyup ctrl
    chord ctrl c
    shown=$(new_clipboard)
    [[ $shown == $'> echo mark-1\n> echo alpha\nalpha\n> echo beta' ]] || fail_shot "Ctrl selection copied: $shown"
    close_demo
    ;;
  quiet)
    # At the default level (info), as a user starts the demo.
    demo_start --log-level info --set ui.fullscreen=false --set ui.window_width=$W --set ui.window_height=$H
    demo_wait_window
    demo_wait_log "^\[info\] host: presenter: first frame presented \(${W}x${H}\)$"
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key space
    demo_wait_log '^\[info\] title: palette 1$'
    click_at 400 500
    xdotool key grave
    demo_wait_log '^\[info\] host: overlays open$'
    sleep 0.5
    click_at 60 "$(row_y 0)"  # a click on a line takes the keyboard from the input line
    shown=$(copy_all)
    [[ $shown == *'palette 1'* ]] || fail_shot "the title's answer to Space is not in the console: $shown"
    for noise in 'key 0x' 'mouse button' 'text typed' 'GUI text input' 'focus gained' 'focus lost'; do
      [[ $shown != *"$noise"* ]] || fail_shot "the console shows '$noise' lines at the default level: $shown"
      grep -q "^\[info\] .*$noise" "$DEMO_ERR" && e2e_fail "'$noise' is logged at info"
    done
    close_demo
    ;;
  follow)
    start_demo
    open_console
    # Enough lines to scroll; the line to select ("pick", row 10) is short.
    run_line 'help'
    run_line 'echo pick'
    xdotool mousemove --window "$DEMO_WID" 700 500
    sleep 0.5
    screenshot
    ((($(selected_row)) == -1)) || fail_shot "a line is selected before any click"
    # Held on "pick": the press takes the keyboard from the input line, which adds a line
    # at the end; the lines stay where they are under the pointer.
    off=$(log_count '^\[debug\] host: GUI text input off$')
    xdotool mousemove --window "$DEMO_WID" 60 "$(row_y 10)"
    sleep 0.2
    xdotool mousedown 1
    wait_text_input off "$off"
    screenshot
    held=$(selected_row)
    ((held == 10)) || { xdotool mouseup 1; fail_shot "under the held press the selected line is at row $held, not 10"; }
    # Let go at the end of the output: it follows the new line.
    xdotool mouseup 1
    xdotool mousemove --window "$DEMO_WID" 700 500
    sleep 0.8
    screenshot
    followed=$(selected_row)
    ((followed >= 0 && followed < 10)) || fail_shot "let go, the output did not follow (selection at row $followed)"
    # "Auto-scroll" off: a line that arrives (the input line taking the keyboard) leaves the output as it is.
    click_at $autoscroll_x $toolbar_y
    on=$(log_count '^\[debug\] host: GUI text input on$')
    click_at 200 "$input_y"
    wait_text_input on "$on"
    xdotool mousemove --window "$DEMO_WID" 700 500
    sleep 0.5
    screenshot
    still=$(selected_row)
    ((still == followed)) || fail_shot "with Auto-scroll off the output moved (selection from row $followed to $still)"
    # On again: the output goes to its end, which is where the user left it.
    click_at $autoscroll_x $toolbar_y
    xdotool mousemove --window "$DEMO_WID" 700 500
    sleep 0.8
    screenshot
    again=$(selected_row)
    ((again >= 0 && again < still)) || fail_shot "Auto-scroll on again did not follow (selection at row $again, was $still)"
    close_demo
    ;;
  filter)
    start_demo
    # Lines of the title (debug) and its answers (info) before the console opens.
    xdotool key space
    demo_wait_log '^\[info\] title: palette 1$'
    xdotool key space
    demo_wait_log '^\[info\] title: palette 2$'
    open_console
    click_at $filter_x $toolbar_y
    e2e_type --delay 20 '-key, -gui'
    sleep 0.3
    shown=$(copy_all)
    [[ $shown == *'palette 1'*'palette 2'* ]] || fail_shot "the filter '-key, -gui' dropped the palette lines: $shown"
    [[ $shown != *'key 0x20 down'* && $shown != *'GUI text input'* ]] || fail_shot "the filter '-key, -gui' kept: $shown"
    click_at $filter_x $toolbar_y
    chord ctrl a
    xdotool key BackSpace
    e2e_type --delay 20 'palette 2'
    sleep 0.3
    # A mistyped name names the one meant; the console's own lines show whatever the filter.
    click_at 200 "$input_y"
    run_line 'ui.fulscreen'
    shown=$(copy_all)
    [[ $shown == *'palette 2'* && $shown != *'palette 1'* && $shown != *'key 0x'* ]] ||
      fail_shot "the filter 'palette 2' showed: $shown"
    [[ $shown == *$'> ui.fulscreen\nunknown setting ui.fulscreen, did you mean ui.fullscreen?\n'* ]] ||
      fail_shot "no suggestion for ui.fulscreen: $shown"
    close_demo
    ;;
  copy_burst)
    start_demo
    open_console
    run_line 'clear'
    e2e_type --delay 15 "echo alpha"
    xdotool key Return
    demo_wait_log '^\[info\] console: alpha$'
    click_at 60 "$(row_y 3)"
    copies=0
    for attempt in $(seq 10); do
      # Nobody owns the clipboard now: a text there afterwards is this chord's copy.
      "$TOV_E2E_CLIPBOARD" take || e2e_fail "the clipboard could not be taken"
      clipboard_text >/dev/null && e2e_fail "the clipboard still had an owner"
      xdotool key ctrl+c
      for _ in $(seq 30); do
        if text=$(clipboard_text); then
          [[ $text == alpha ]] || fail_shot "Ctrl+C copied: $text"
          copies=$((copies + 1))
          break
        fi
        sleep 0.1
      done
    done
    ((copies == 10)) || fail_shot "Ctrl+C played at once copied $copies times out of 10"
    close_demo
    ;;
  completion)
    start_demo
    open_console
    run_line 'clear'
    # The line printed last is a warning, the one yellow line of the output.
    e2e_type --delay 15 'nosuch 1'
    xdotool key Return
    e2e_until 5 shot_and yellow_row_shown || fail_shot "the warning is not on screen before the popup"
    # Many names start with "ui.": the popup is as tall as it gets, and without room kept
    # for it the warning lies under it.
    e2e_type --delay 20 'ui.'
    e2e_until 5 shot_and popup_shown || fail_shot "no completion popup above the input line"
    e2e_until 5 shot_and yellow_row_shown || fail_shot "the completion popup covers the line just printed"
    close_demo
    ;;
  *)
    e2e_fail "unknown case $case"
    ;;
esac
echo "PASS: console $case"
