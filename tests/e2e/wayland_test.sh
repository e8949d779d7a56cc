#!/usr/bin/env bash
# Native Wayland: under a headless weston (no X server at all, DISPLAY unset), the demo
# asked for SDL's Wayland video driver opens its window there, presents frames and writes
# a screenshot through the presenter's --screenshot path that shows the picture. The same
# SDL library runs the X11 tests, so this shows that one binary serves both.
#
# Skipped (exit code 77) only where weston or its headless back end is missing or weston
# cannot start; the reason is printed.
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require weston
[[ -x ${TOV_E2E_PNG_PROBE:-} ]] || e2e_fail "TOV_E2E_PNG_PROBE does not name the PNG probe"

backend=
for dir in /usr/lib/*/libweston-*/ /usr/lib/libweston-*/ /usr/lib64/libweston-*/; do
  if [[ -f $dir/headless-backend.so ]]; then backend=$dir/headless-backend.so; fi
done
if [[ -z $backend ]]; then
  echo "SKIP: weston's headless back end (headless-backend.so) is not installed"
  exit 77
fi

# A runtime folder of our own: the compositor's socket lives there, and no session's
# compositor is reached by accident.
export XDG_RUNTIME_DIR="$E2E_DIR/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
socket="tovui-e2e-$$"
weston --backend=headless-backend.so --socket="$socket" --width=800 --height=600 --idle-time=0 \
  --no-config >"$E2E_DIR/weston.log" 2>&1 &
weston_pid=$!
weston_gone() { ! kill -0 "$weston_pid" 2>/dev/null; }
stop_weston() {
  if ! weston_gone; then
    kill -TERM "$weston_pid" 2>/dev/null
    # One that does not take SIGTERM within its time gets SIGKILL.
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
export WAYLAND_DISPLAY="$socket" SDL_VIDEO_DRIVER=wayland
shot="$E2E_DIR/wayland.png"
demo_start --set ui.fullscreen=false --set ui.window_width=400 --set ui.window_height=300 \
  --frames 3 --screenshot "$shot"
demo_wait_exit 60
demo_expect_clean_exit
grep -q '^\[info\] sdl3: window opened on the wayland video driver' "$DEMO_ERR" ||
  e2e_fail "the window did not open on SDL's Wayland video driver"
grep -Eq '^\[info\] host: presenter: first frame presented' "$DEMO_ERR" || e2e_fail "no frame was presented"
[[ -f $shot ]] || e2e_fail "no screenshot was written"
read -r width height colours < <("$TOV_E2E_PNG_PROBE" "$shot") || e2e_fail "the screenshot is not a PNG image"
[[ "${width}x${height}" == 400x300 ]] || e2e_fail "the screenshot is ${width}x${height}, expected 400x300"
((colours >= 100)) || e2e_fail "the screenshot has only $colours colours (the background and the caption give more)"
echo "PASS: wayland, ${width}x${height}, $colours colours"
