#!/usr/bin/env bash
# Remakes the demo's pictures in docs/ (docs/demo-*.png) from the real demo, as a user
# sees it: a 1920x1080 Xvfb screen with openbox as the window manager, the demo started
# fullscreen with no configuration of its own, real keys through xdotool. Each picture is
# scaled to WIDTH pixels wide (default 1280) for the docs.
#
#   scripts/screenshots.sh [BUILD_DIR]      (default: build; run `make build` first)
#
# Needs Xvfb, openbox, xdotool and imagemagick (import, convert). The waits are bounded
# (scaled by E2E_TIME_SCALE, as the end-to-end tests' are); a wait that runs out ends the
# script with the demo's log. The pictures are written only when all of them were taken.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" 2>/dev/null && pwd) || { echo "no build folder ${1:-$root/build}" >&2; exit 2; }
width=${WIDTH:-1280}

if [[ -z ${TOV_SCREENSHOTS_INNER:-} ]]; then
  export TOV_SCREENSHOTS_INNER=1
  exec bash "$root/scripts/e2e/with-xvfb.sh" --screen 1920x1080x24 bash "${BASH_SOURCE[0]}" "$build"
fi

export TOVHOST="$build/src/host/tovhost" TOV_E2E_XTOOL="$build/tests/e2e/tov_e2e_xtool"
[[ -x $TOV_E2E_XTOOL ]] || { echo "no $TOV_E2E_XTOOL: build the tree first (make build)" >&2; exit 2; }
source "$root/scripts/e2e/e2e-lib.sh"
e2e_require xdotool import convert openbox xprop

shots="$E2E_DIR/shots"
mkdir -p "$shots"
openbox --sm-disable >"$E2E_DIR/openbox.log" 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; e2e_cleanup' EXIT
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
e2e_until 10 wm_running || e2e_fail "openbox did not start"

# The demo's window as it is now, as docs/NAME.
shot() {
  import -window "$DEMO_WID" "$shots/$1.png" 2>/dev/null || e2e_fail "the screenshot for $1 could not be taken"
}
# What the demo logged opening (or closing) an overlay, counted: waits for one more.
count() { demo_log_count "$1"; }
one_more() {
  local before=$2
  demo_wait_log_count "$1" $((before + 1))
}
# A chord as a hand plays it: the modifier held around the key.
chord() {
  xdotool keydown "$1"
  e2e_pause 0.15
  xdotool key "$2"
  e2e_pause 0.15
  xdotool keyup "$1"
}
# A click as a hand makes it, at X Y of the window.
click_at() {
  xdotool mousemove --window "$DEMO_WID" "$1" "$2"
  e2e_pause 0.1
  xdotool mousedown 1
  e2e_pause 0.2
  xdotool mouseup 1
}
# Lets the frames after a change reach the screen (the GUI draws it on its next frames).
settle() { e2e_pause "${1:-0.6}"; }

opened='^\[info\] host: overlays open$'
closed='^\[info\] host: overlays closed$'

demo_start
demo_wait_window 30
demo_wait_log '^\[info\] host: presenter: first frame presented \(1920x1080\)$' 30
xdotool windowfocus --sync "$DEMO_WID"

# The debug overlay.
n=$(count "$opened")
xdotool key F3
one_more "$opened" "$n"
settle
shot demo-debug-overlay
n=$(count "$closed")
xdotool key F3
one_more "$closed" "$n"

# The performance HUD with its frame-time graph, once it has a few seconds of frames, and
# the summary of a short frame capture (Shift+F2 starts it and stops it).
n=$(count "$opened")
chord shift F3
one_more "$opened" "$n"
settle 2
chord shift F2
settle 2
chord shift F2
demo_wait_log '^\[info\] ui: frame capture saved to ' 15
settle 1
shot demo-hud
n=$(count "$closed")
chord shift F3
one_more "$closed" "$n"

# An unlock's toast, and the title's own notice under its key help.
xdotool key 1
demo_wait_log '^\[info\] title: achievement unlocked "First steps"'
settle 1
shot demo-achievement-toast
# Two of five unlocked, in the achievements overlay (after the toasts went).
xdotool key 3
demo_wait_log '^\[info\] title: achievement unlocked "Pointer person"'
toasts_gone() { (($(count '^\[info\] host: dialogs closed$') >= $(count '^\[info\] host: dialogs open$'))); }
e2e_until 20 toasts_gone || e2e_fail "the toasts did not go"
n=$(count "$opened")
xdotool key F7
one_more "$opened" "$n"
settle
shot demo-achievements-overlay
n=$(count "$closed")
xdotool key F7
one_more "$closed" "$n"

# The settings overlay at the UI's settings (its tree's "ui"), a name's help under the pointer.
n=$(count "$opened")
xdotool key F4
one_more "$opened" "$n"
settle
click_at 459 389
xdotool mousemove --window "$DEMO_WID" "${HOVER_X:-760}" "${HOVER_Y:-600}"
settle 1.2
shot demo-settings-overlay
n=$(count "$closed")
xdotool key F4
one_more "$closed" "$n"

# The console: a few lines run, then a name being typed with its completions and hint.
on='^\[debug\] host: GUI text input on$'
n=$(count "$on")
xdotool key grave
one_more "$on" "$n"
for line in 'ui.cursor_timeout 3' 'nosuch 1' 'find bind' 'echo hello from the console'; do
  e2e_type --delay 20 "$line"
  xdotool key Return
  settle 0.3
done
demo_wait_log '^\[info\] console: hello from the console$'
e2e_type --delay 20 'ui.fullscreen'
settle
shot demo-console
xdotool key Escape Escape

"$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
demo_wait_exit 20

for picture in "$shots"/*.png; do
  convert "$picture" -filter Lanczos -resize "${width}x" -strip "$root/docs/$(basename "$picture")" ||
    e2e_fail "$(basename "$picture") could not be scaled"
  echo "docs/$(basename "$picture")"
done
