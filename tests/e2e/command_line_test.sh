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
# A run to its end is bounded too: timeout ends one that hangs (exit code 124).
limit=$(e2e_seconds 20)
for row in "${cases[@]}"; do
  IFS='|' read -r want pattern args <<<"$row"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  timeout -k 2 "$limit" "$TOVHOST" $args >"$E2E_DIR/out" 2>"$DEMO_ERR" </dev/null
  status=$?
  ((status == 124)) && e2e_fail "tovhost $args did not end within $limit s"
  [[ $status -eq $want ]] || e2e_fail "tovhost $args exited with $status, expected $want"
  grep -q -- "$pattern" "$DEMO_ERR" || e2e_fail "tovhost $args did not say '$pattern'"
done

timeout -k 2 "$limit" "$TOVHOST" --help >"$E2E_DIR/out" 2>"$DEMO_ERR" </dev/null || e2e_fail "--help failed"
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
# --list-settings prints every setting with its type, value, default, bounds and help.
timeout -k 2 "$limit" "$TOVHOST" --list-settings --set ui.window_width=800 >"$E2E_DIR/out" 2>"$DEMO_ERR" </dev/null ||
  e2e_fail "--list-settings exited with $?"
grep -qx 'ui.window_width = 800' "$E2E_DIR/out" || e2e_fail "--list-settings does not show ui.window_width's value"
grep -qx '    a whole number, default 0, from 0 to 16384' "$E2E_DIR/out" ||
  e2e_fail "--list-settings does not show ui.window_width's type, default and bounds"
grep -qx '    Window width, 0 for the video mode width' "$E2E_DIR/out" || e2e_fail "--list-settings does not show the help"

# Names no setting has are warned about once start-up is done, with where they came
# from and the likely name; a --config file that is not there is warned about too.
printf '[ui]
monitor = 1
window_widht = 800
' >"$XDG_CONFIG_HOME/tolvane/config.toml"
demo_start --headless --frames 5 --set ui.fulscreen=false
demo_wait_exit 20
demo_expect_clean_exit
grep -qF "unknown setting ui.window_widht in $XDG_CONFIG_HOME/tolvane/config.toml, line 3, did you mean ui.window_width?" \
  "$DEMO_ERR" || e2e_fail "the misspelt file entry was not warned about"
grep -qF 'unknown setting ui.fulscreen on the command line, did you mean ui.fullscreen?' "$DEMO_ERR" ||
  e2e_fail "the misspelt --set name was not warned about"
demo_start --headless --frames 5 --config "$E2E_DIR/no-such.toml"
demo_wait_exit 20
demo_expect_clean_exit
grep -qF "the configuration file $E2E_DIR/no-such.toml does not exist, using defaults" "$DEMO_ERR" ||
  e2e_fail "a missing --config file was not warned about"
echo "PASS"
