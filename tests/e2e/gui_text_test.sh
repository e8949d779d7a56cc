#!/usr/bin/env bash
# Under Xvfb: text in several scripts typed into the demo's prompt with real key events
# reaches the title's answer byte for byte, also when it is typed while the demo is held
# and does not run (as a busy machine holds its UI thread); Shift+F3 shows the frame-time graph on screen
# (and hides it again) without the title seeing the key; at a display scale of 2 (SDL's X11
# scaling factor, as a 4K screen set to 200% gives) the debug overlay covers twice the pixels.
# Each runs with an X server only, and the demo must open on X11 without a word about Wayland.
#
# prompt_every_script types a line in every script the set-up installs fonts for (right-to-left
# and emoji too), checks that no script lacked a font and keeps a screenshot of the answer in
# the console (copied to $TOV_E2E_SHOT_DIR/demo-scripts.png when that is set, as the docs'
# picture).
#
#   gui_text_test.sh prompt_scripts|prompt_every_script|prompt_held|frame_graph|hidpi
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
case=${1:?which case: prompt_scripts, prompt_every_script, prompt_held, frame_graph or hidpi}
[[ $case == frame_graph || $case == hidpi || $case == prompt_every_script ]] && e2e_require import
[[ $case == hidpi ]] && export SDL_VIDEO_X11_SCALING_FACTOR=2
# An X server and nothing else, as a remote or hand-started session has it: the one SDL
# library, which also has a Wayland driver, must pick X11 without a word about Wayland.
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_RUNTIME_DIR XDG_SESSION_TYPE SDL_VIDEO_DRIVER

shot="$E2E_DIR/shot.png"
# Takes a screenshot of the window and sets $probed to the patch ${patch[@]} (x, y, width,
# height: "R G B SPREAD"); succeeds when the patch is all the theme's title bar colour,
# (0, 102, 0), or (41, 166, 0) while the window has the GUI's focus. The picture behind is
# animated, so only that flat colour counts as the overlay.
colours=("0 102 0" "41 166 0")
title_bar_seen() {
  import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the window could not be taken"
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "${patch[@]}") || e2e_fail "the screenshot could not be probed"
  local r g b spread colour want
  read -r r g b spread <<<"$probed"
  ((spread <= 6)) || return 1
  for colour in "${colours[@]}"; do
    read -r -a want <<<"$colour"
    local dr=$((r - want[0])) dg=$((g - want[1])) db=$((b - want[2]))
    ((dr * dr <= 36 && dg * dg <= 36 && db * db <= 36)) && return 0
  done
  return 1
}
# Waits up to 5 s for the title bar to be "shown" or "hidden".
title_bar_is() { if title_bar_seen; then [[ $1 == shown ]]; else [[ $1 == hidden ]]; fi; }
title_bar_until() {
  e2e_until 5 title_bar_is "$1" && return 0
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-$case.$$.png"
  cp "$shot" "$kept" 2>/dev/null
  e2e_fail "the overlay's title bar is not $1 on screen (patch ${patch[*]}: $probed; last screenshot kept as $kept)"
}

demo_start --set ui.fullscreen=false --set ui.window_width=800 --set ui.window_height=600
demo_wait_window
demo_wait_log '^\[info\] host: presenter: first frame presented \(800x600\)$'
demo_wait_log '^\[info\] sdl3: window opened on the x11 video driver'
if grep -qi 'wayland\|XDG_RUNTIME_DIR' "$DEMO_ERR"; then
  e2e_fail "an X11 run said something about Wayland"
fi
xdotool windowfocus --sync "$DEMO_WID"

# Opens the title's prompt, types $1 into it and checks the answer. With $2 = held the
# demo is stopped (SIGSTOP) while the text is typed and continued before Enter: every key
# event and keyboard map change waits in the X server meanwhile, as they do for a UI thread
# that a busy machine does not run.
prompt_answers() {
  local text=$1 answer
  xdotool key p
  demo_wait_log '^\[debug\] host: GUI text input on$'
  [[ ${2-} == held ]] && kill -STOP "$DEMO_PID"
  e2e_type --delay 30 "$text"
  [[ ${2-} == held ]] && kill -CONT "$DEMO_PID"
  xdotool key Return
  demo_wait_log '^\[info\] title: prompt answered ' 20
  answer=$(sed -n 's/^\[info\] title: prompt answered "\(.*\)"$/\1/p' "$DEMO_ERR")
  [[ $answer == "$text" ]] || e2e_fail "the prompt answered '$answer', expected '$text'"
}

case $case in
  prompt_scripts)
    # Latin with Latin Extended, Han and Hiragana, Greek, Cyrillic.
    grep -q '^\[warn\] ui: Unable to load Japanese font' "$DEMO_ERR" &&
      e2e_fail "the Japanese font was not found although the set-up installs one"
    prompt_answers 'Zoë café ő 日本の Ωμέγα Жук'
    ;;
  prompt_every_script)
    # Latin Extended, Cyrillic, Greek, Japanese, Simplified Chinese, Korean, Thai,
    # Devanagari, Hebrew, Arabic, emoji.
    if grep -q '^\[warn\] ui: no font for' "$DEMO_ERR"; then
      e2e_fail "a script had no font although the set-up installs one: $(grep '^\[warn\] ui: no font for' "$DEMO_ERR")"
    fi
    prompt_answers 'Zoë ő Жук Ωμέγα 日本の 们这 한국 ไทย नमस्ते שלום مرحبا 😀'
    # The answer as the console's log line shows it: the whole line laid out (the prompt's
    # field shows what is being typed, in typed order, and only as much as fits).
    opened=$(grep -c '^\[debug\] host: GUI text input on$' "$DEMO_ERR")
    xdotool key grave
    demo_wait_log_count '^\[debug\] host: GUI text input on$' $((opened + 1))
    e2e_pause 0.5  # a few frames with the line drawn
    import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the console could not be taken"
    [[ -n ${TOV_E2E_SHOT_DIR:-} ]] && cp "$shot" "$TOV_E2E_SHOT_DIR/demo-scripts.png"
    ;;
  prompt_held)
    prompt_answers 'Zoë ő Ωμέγα Жук' held
    ;;
  frame_graph)
    # The graph's window opens at (10, 80), 340 wide; its title bar takes rows 81 to 95
    # inside a 1-pixel border, the name at its left. The patch lies right of the name.
    patch=(120 83 200 10)
    title_bar_until hidden
    xdotool key shift+F3
    demo_wait_log '^\[info\] host: overlays open$'
    title_bar_until shown
    xdotool key shift+F3
    demo_wait_log '^\[info\] host: overlays closed$'
    title_bar_until hidden
    # The title takes its input once a frame, in order: once it has the X pressed after
    # them, a Shift+F3 that reached it would be in the log.
    xdotool key x
    demo_wait_log '^\[debug\] title: key 0x58 down$'
    if grep -q '^\[debug\] title: key 0x72 down$' "$DEMO_ERR"; then
      e2e_fail "the Shift+F3 that toggles the graph reached the title as a key press"
    fi
    ;;
  hidpi)
    demo_wait_log '^\[info\] sdl3: window opened on the x11 video driver, content scale 2$'
    # The debug overlay's first place, (10, 10) and 220 wide with a title bar 15 high,
    # at twice the size: the patch right of its name lies inside the doubled title bar
    # and outside where it would be at scale 1.
    patch=(250 26 180 20)
    title_bar_until hidden
    xdotool key F3
    demo_wait_log '^\[info\] host: overlays open$'
    title_bar_until shown
    ;;
  *) e2e_fail "unknown case '$case'" ;;
esac

"$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
demo_wait_exit 30
demo_expect_clean_exit
echo "PASS: $case"
