#!/usr/bin/env bash
# Without any X server, with SDL's offscreen video driver: a scripted run
# renders its frames, writes a PNG screenshot of the window's size that
# shows a picture (its background and the caption's letters, not one colour),
# and exits with 0 — with SDL's
# default context and with each context kind the presenter can be asked
# for, so that the picture's, the caption's and the overlays' shaders compile, link and
# draw in every shading language dialect. A screenshot that cannot be
# written fails the run instead of passing for success.
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require
[[ -x ${TOV_E2E_PNG_PROBE:-} ]] || e2e_fail "TOV_E2E_PNG_PROBE does not name the PNG probe"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEO_DRIVER=offscreen

# Each row: TOVHOST_GL_PROFILE (empty: the default) | the dialect the presenter must report.
profiles=(
  "|GLSL 1.20"
  "core|GLSL 1.50 with vertex arrays"
  "es2|GLSL ES 1.00"
  "es3|GLSL ES 3.00 with vertex arrays"
)
for row in "${profiles[@]}"; do
  IFS='|' read -r profile dialect <<<"$row"
  shot="$E2E_DIR/shot-${profile:-default}.png"
  TOVHOST_GL_PROFILE=$profile demo_start --set ui.fullscreen=false --set ui.window_width=400 --set ui.window_height=300 \
    --frames 3 --screenshot "$shot"
  demo_wait_exit 60
  demo_expect_clean_exit
  grep -q "^\[info\] host: presenter: .*, $dialect\$" "$DEMO_ERR" ||
    e2e_fail "the presenter did not use $dialect for TOVHOST_GL_PROFILE='$profile'"
  [[ -f $shot ]] || e2e_fail "no screenshot was written"
  read -r width height colours < <("$TOV_E2E_PNG_PROBE" "$shot") || e2e_fail "the screenshot is not a PNG image"
  [[ "${width}x${height}" == 400x300 ]] || e2e_fail "the screenshot is ${width}x${height}, expected 400x300"
  # The background and the key help's smoothed letters over it give well over a hundred
  # colours; a blank or single-colour frame (nothing drawn, or a read of the wrong buffer)
  # has one, a frame without the caption a handful.
  ((colours >= 100)) || e2e_fail "the screenshot has only $colours colours"
  grep -Eq '^\[info\] host: presenter stopped after 3 frames$' "$DEMO_ERR" || e2e_fail "the run did not stop after 3 frames"
  echo "ok: ${profile:-default}: $dialect, ${width}x${height}, $colours colours"
done

demo_start --set ui.fullscreen=false --set ui.window_width=64 --set ui.window_height=48 \
  --frames 2 --screenshot /proc/no-such-folder/shot.png
demo_wait_exit 60
[[ $DEMO_STATUS -eq 1 ]] || e2e_fail "a screenshot that could not be written gave exit code $DEMO_STATUS, expected 1"
grep -q '^\[error\] host: presenter: unable to write the screenshot /proc/no-such-folder/shot.png' "$DEMO_ERR" ||
  e2e_fail "the failed screenshot was not reported"
echo "PASS"
