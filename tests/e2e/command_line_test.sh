#!/usr/bin/env bash
# tovhost's command line and its runs without a window, none of which needs
# a display: bad options are refused with exit code 2, a headless run
# finishes by itself, and a windowed run without any display says how to
# run the demo instead of failing obscurely.
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEO_DRIVER

# Each row: expected exit code | pattern expected in stderr | arguments.
cases=(
  "2|unknown option --bogus|--bogus"
  "2|option --frames needs a positive whole number|--frames 0"
  "2|option --log-level needs one of|--log-level loud"
  "2|option --screenshot needs a window|--headless --screenshot x.png"
  "2|option --set needs NAME=VALUE|--set ui.fullscreen"
  "1|no display to open the window on|--set ui.fullscreen=false"
  "1|xvfb-run -a|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r want pattern args <<<"$row"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  "$TOVHOST" $args >"$E2E_DIR/out" 2>"$DEMO_ERR" </dev/null
  status=$?
  [[ $status -eq $want ]] || e2e_fail "tovhost $args exited with $status, expected $want"
  grep -q -- "$pattern" "$DEMO_ERR" || e2e_fail "tovhost $args did not say '$pattern'"
done

"$TOVHOST" --help >"$E2E_DIR/out" 2>"$DEMO_ERR" || e2e_fail "--help failed"
grep -q -- '--log-level LEVEL' "$E2E_DIR/out" || e2e_fail "--help does not list --log-level"

# Headless: no driver, no window, the title still ticks; it ends after its frames.
demo_start --headless --frames 30
demo_wait_exit 20
demo_expect_clean_exit
if grep -q 'presenter' "$DEMO_ERR"; then e2e_fail "a headless run started a presenter"; fi

# Without --config the user's configuration file is read: a bad value in it
# is reported by name, which shows the file was loaded.
mkdir -p "$XDG_CONFIG_HOME/tolvane"
printf '[ui]\nmonitor = 99\n' >"$XDG_CONFIG_HOME/tolvane/config.toml"
demo_start --headless --frames 5
demo_wait_exit 20
demo_expect_clean_exit
grep -q 'ui.monitor' "$DEMO_ERR" || e2e_fail "the configuration file in XDG_CONFIG_HOME was not read"
echo "PASS"
