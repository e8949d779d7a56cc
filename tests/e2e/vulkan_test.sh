#!/usr/bin/env bash
# tovhost --renderer vulkan, through Mesa's software Vulkan driver (lavapipe), with the
# Khronos validation layer on (TOVHOST_VULKAN_VALIDATION=1: any error it reports is
# logged and fails the run):
#
#   x11       under Xvfb, as a player sees it on screenshots of the 800 x 600 window: the
#             palette's clear colour; F3 shows the debug overlay (its title bar); the
#             console key shows the console over the top of the window; 1 unlocks "First
#             steps", whose toast shows its icon in its colours; a resize to 900 x 700 is
#             drawn to its new corner (a new swapchain); the close request ends the run
#             with exit code 0 and nothing from the validation layer.
#   wayland   under a headless weston (no X server), 3 frames and a screenshot through the
#             Vulkan presenter's read-back: the clear colour, exit code 0, nothing from the
#             validation layer. (Nothing sends keys there, so no overlay is opened.)
#   fallback  with no Vulkan driver to be found (VK_DRIVER_FILES names none), the demo says
#             so, draws with OpenGL and ends a scripted run with exit code 0.
#
#   vulkan_test.sh x11|wayland|fallback
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
[[ -x ${TOV_E2E_PNG_PROBE:-} ]] || e2e_fail "TOV_E2E_PNG_PROBE does not name the PNG probe"
case=${1:?which case: x11, wayland or fallback}

# Palette 0's clear colour under Vulkan (vulkan_frames.cpp): 0.10, 0.14, 0.34 of 255.
clear_colour="26 36 87"
shot="$E2E_DIR/shot.png"
keep_shot() {
  local kept="${TMPDIR:-/tmp}/tovhost-e2e-vulkan-$case.$$.png"
  cp "$shot" "$kept" 2>/dev/null
  echo "$kept"
}
# patch_is X Y W H "R G B" [TOLERANCE]: the patch of the last screenshot is flat and of
# that colour (each channel within TOLERANCE, default 12); sets $probed.
patch_is() {
  local want r g b spread
  read -r -a want <<<"$5"
  local tolerance=${6:-12}
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "$1" "$2" "$3" "$4") || e2e_fail "the screenshot could not be probed"
  read -r r g b spread <<<"$probed"
  ((spread <= 24)) || return 1
  local dr=$((r - want[0])) dg=$((g - want[1])) db=$((b - want[2]))
  ((dr * dr <= tolerance * tolerance && dg * dg <= tolerance * tolerance && db * db <= tolerance * tolerance))
}
patch_bright() {
  local r g b spread
  probed=$("$TOV_E2E_PNG_PROBE" "$shot" "$1" "$2" "$3" "$4") || e2e_fail "the screenshot could not be probed"
  read -r r g b spread <<<"$probed"
  ((r >= 200 && g >= 200 && b >= 200))
}
no_validation_errors() {
  if grep -q 'Vulkan validation: ' "$DEMO_ERR"; then
    grep -m 3 'Vulkan validation: ' "$DEMO_ERR" >&2
    e2e_fail "the Vulkan validation layer reported errors"
  fi
}

case $case in
  x11)
    e2e_require xdotool import
    [[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
    [[ -x ${TOV_E2E_XTOOL:-} ]] || e2e_fail "TOV_E2E_XTOOL does not name the X helper"
    export TOVHOST_VULKAN_VALIDATION=1
    demo_start --renderer vulkan --set ui.fullscreen=false --set ui.window_width=800 --set ui.window_height=600
    demo_wait_window
    demo_wait_log '^\[info\] host: presenter: Vulkan [0-9.]+ on '
    demo_wait_log '^\[info\] host: presenter: first frame presented \(800x600\)$'
    xdotool windowfocus --sync "$DEMO_WID"
    screenshot() { import -window "$DEMO_WID" "$shot" 2>/dev/null || e2e_fail "the screenshot of the window could not be taken"; }
    shot_and() { screenshot; "$@"; }
    screenshot
    patch_is 300 250 200 100 "$clear_colour" || e2e_fail "the window is not the clear colour ($probed; $(keep_shot))"

    # The debug overlay at its first place, (10, 10): its title bar, flat green.
    title_bar() {
      "$TOV_E2E_PNG_PROBE" "$shot" find 41 166 0 8 150 >/dev/null || "$TOV_E2E_PNG_PROBE" "$shot" find 0 102 0 8 150 >/dev/null
    }
    xdotool key F3
    demo_wait_log '^\[info\] host: overlays open$'
    e2e_until 5 shot_and title_bar || e2e_fail "no debug overlay title bar on screen after F3 ($(keep_shot))"
    xdotool key F3
    demo_wait_log '^\[info\] host: overlays closed$'

    # The console, docked at the top: the band below its tool bar is no longer the clear colour.
    console_seen() { ! patch_is 300 60 200 40 "$clear_colour" 20; }
    e2e_until 5 shot_and patch_is 300 60 200 40 "$clear_colour" 20 ||
      e2e_fail "the top of the window is not the clear colour before the console opens ($probed; $(keep_shot))"
    xdotool key grave
    demo_wait_log_count '^\[info\] host: overlays open$' 2
    e2e_until 5 shot_and console_seen || e2e_fail "no console on screen after the console key ($probed; $(keep_shot))"
    xdotool key grave
    demo_wait_log_count '^\[info\] host: overlays closed$' 2

    # The toast of "First steps" with its icon: the tile colour left of the centre, between
    # two rings, and the white centre (see achievement_test.sh for where they are).
    toast_icon_seen() { screenshot; patch_is 481 533 2 2 "51 158 89" && patch_bright 493 533 2 2; }
    xdotool key 1
    demo_wait_log '^\[info\] title: achievement unlocked "First steps" \(10 points\)$'
    e2e_until 4 toast_icon_seen || e2e_fail "no toast with the icon of 'First steps' after pressing 1 ($probed; $(keep_shot))"

    # A larger window gets a larger swapchain: its new top right corner is drawn too. (The
    # resize unlocks "Window shopper", whose toast takes the bottom right corner.)
    xdotool windowsize --sync "$DEMO_WID" 900 700
    demo_wait_log '^\[info\] host: window resized to 900x700$'
    e2e_until 5 shot_and patch_is 860 20 30 30 "$clear_colour" ||
      e2e_fail "the window's new corner is not drawn after the resize to 900x700 ($probed; $(keep_shot))"

    "$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
    demo_wait_exit 30
    demo_expect_clean_exit
    no_validation_errors
    ;;
  wayland)
    e2e_require weston
    backend=
    for dir in /usr/lib/*/libweston-*/ /usr/lib/libweston-*/ /usr/lib64/libweston-*/; do
      if [[ -f $dir/headless-backend.so ]]; then backend=$dir/headless-backend.so; fi
    done
    if [[ -z $backend ]]; then
      echo "SKIP: weston's headless back end (headless-backend.so) is not installed"
      exit 77
    fi
    export XDG_RUNTIME_DIR="$E2E_DIR/runtime"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    socket="tovui-e2e-vk-$$"
    weston --backend=headless-backend.so --socket="$socket" --width=800 --height=600 --idle-time=0 \
      --no-config >"$E2E_DIR/weston.log" 2>&1 &
    weston_pid=$!
    weston_gone() { ! kill -0 "$weston_pid" 2>/dev/null; }
    stop_weston() {
      if ! weston_gone; then
        kill -TERM "$weston_pid" 2>/dev/null
        e2e_until 5 weston_gone || kill -KILL "$weston_pid" 2>/dev/null
        wait "$weston_pid" 2>/dev/null
      fi
      e2e_cleanup
    }
    trap stop_weston EXIT
    socket_offered() {
      [[ -S $XDG_RUNTIME_DIR/$socket ]] && return 0
      if weston_gone; then
        echo "SKIP: weston cannot start here:"
        tail -n 5 "$E2E_DIR/weston.log"
        exit 77
      fi
      return 1
    }
    e2e_until 20 socket_offered ||
      { echo "SKIP: weston started but offered no socket within $(e2e_seconds 20) s"; exit 77; }
    unset DISPLAY
    export WAYLAND_DISPLAY="$socket" SDL_VIDEO_DRIVER=wayland TOVHOST_VULKAN_VALIDATION=1
    demo_start --renderer vulkan --set ui.fullscreen=false --set ui.window_width=400 --set ui.window_height=300 \
      --frames 3 --screenshot "$shot"
    demo_wait_exit 60
    demo_expect_clean_exit
    no_validation_errors
    grep -q '^\[info\] sdl3: window opened on the wayland video driver' "$DEMO_ERR" ||
      e2e_fail "the window did not open on SDL's Wayland video driver"
    grep -Eq '^\[info\] host: presenter: Vulkan [0-9.]+ on ' "$DEMO_ERR" || e2e_fail "the presenter did not draw with Vulkan"
    [[ -f $shot ]] || e2e_fail "no screenshot was written"
    read -r width height _ < <("$TOV_E2E_PNG_PROBE" "$shot") || e2e_fail "the screenshot is not a PNG image"
    [[ "${width}x${height}" == 400x300 ]] || e2e_fail "the screenshot is ${width}x${height}, expected 400x300"
    patch_is 100 100 200 100 "$clear_colour" || e2e_fail "the screenshot is not the clear colour ($probed; $(keep_shot))"
    ;;
  fallback)
    export SDL_VIDEO_DRIVER=offscreen VK_DRIVER_FILES=/nonexistent/icd.json VK_ICD_FILENAMES=/nonexistent/icd.json
    unset DISPLAY WAYLAND_DISPLAY
    demo_start --renderer vulkan --set ui.fullscreen=false --set ui.window_width=320 --set ui.window_height=240 \
      --frames 3 --screenshot "$shot"
    demo_wait_exit 60
    demo_expect_clean_exit
    grep -q '^tovhost: Vulkan cannot be used, .*; drawing with OpenGL instead$' "$DEMO_ERR" ||
      e2e_fail "no message that Vulkan cannot be used"
    grep -q 'presenter: Vulkan ' "$DEMO_ERR" && e2e_fail "the presenter still tried Vulkan"
    [[ -f $shot ]] || e2e_fail "no screenshot was written"
    ;;
  *) e2e_fail "unknown case '$case'" ;;
esac
echo "PASS: vulkan $case"
