#!/usr/bin/env bash
# Under Xvfb: the frame capture as a player and a script use it.
#   key           Shift+F2 pressed twice in the demo: a CSV file with the frames drawn in
#                 between appears in the capture folder, the HUD and the log say its
#                 summary and name, the title never sees the key, and --summarize reads
#                 the file back with the same figures.
#   command_line  tovhost --capture 1 runs one capture, ends by itself and prints the
#                 summary of the file it made.
#
#   hud_capture_test.sh key|command_line
source "${TOV_E2E_LIB:?TOV_E2E_LIB names scripts/e2e/e2e-lib.sh}"
e2e_require xdotool
[[ -n ${DISPLAY:-} ]] || e2e_fail "run me under scripts/e2e/with-xvfb.sh"
case=${1:?which case: key or command_line}
data="$E2E_DIR/data"
captures="$data/captures"

# The rows of a capture file: the lines after its column line.
rows_of() { awk 'seen { n++ } $0 == "index,timestamp_ms,frame_ms" { seen = 1 } END { print n + 0 }' "$1"; }

case $case in
  key)
    demo_start --set ui.fullscreen=false --set ui.window_width=800 --set ui.window_height=600 \
      --set "paths.user_data_dir=$data"
    demo_wait_window
    demo_wait_log '^\[info\] host: presenter: first frame presented \(800x600\)$'
    xdotool windowfocus --sync "$DEMO_WID"
    xdotool key shift+F2
    demo_wait_log '^\[info\] ui: frame capture started in '
    # About a second of frames at the demo's 60 Hz; the checks below need only some.
    sleep "$(e2e_seconds 1)"
    xdotool key shift+F2
    demo_wait_log '^\[info\] ui: frame capture saved to .*\.csv: .* FPS, avg .* ms, 1% low .* FPS, 0\.1% low .* FPS, p97 ' 20
    line=$(grep -E '^\[info\] ui: frame capture saved to ' "$DEMO_ERR" | tail -n 1)
    file=$(sed -E 's/^\[info\] ui: frame capture saved to (.*\.csv): .*$/\1/' <<<"$line")
    [[ $file == "$captures"/frames-*.csv ]] || e2e_fail "the capture went to '$file', not into $captures"
    [[ -f $file ]] || e2e_fail "the capture file $file does not exist"
    compgen -G "$captures/*.part" >/dev/null && e2e_fail "a stopped capture left a .part file"
    rows=$(rows_of "$file")
    ((rows >= 10)) || e2e_fail "the capture has $rows rows, expected the frames of about a second"
    grep -q "^# window: 800x600$" "$file" || e2e_fail "the header does not name the window size: $(head -n 6 "$file")"
    frames=$(sed -E 's/^.*, ([0-9]+) frames.*$/\1/' <<<"$line")
    [[ $frames == "$rows" ]] || e2e_fail "the summary counts $frames frames, the file has $rows rows"
    # The title takes its input once a frame, in order: once it has the X pressed after
    # them, a Shift+F2 that reached it would be in the log.
    xdotool key x
    demo_wait_log '^\[debug\] title: key 0x58 down$'
    grep -q '^\[debug\] title: key 0x71 down$' "$DEMO_ERR" &&
      e2e_fail "the Shift+F2 that starts the capture reached the title as a key press"
    "$TOV_E2E_XTOOL" close "$DEMO_WID" || e2e_fail "the close request could not be sent"
    demo_wait_exit 30
    demo_expect_clean_exit
    summary=$("$TOVHOST" --summarize "$file") || e2e_fail "--summarize failed on $file"
    grep -qF -- "$frames frames" <<<"$summary" || e2e_fail "--summarize says '$summary', expected $frames frames"
    grep -q "1% low" <<<"$summary" || e2e_fail "--summarize gives no 1% low: '$summary'"
    ;;
  command_line)
    out="$E2E_DIR/capture.out"
    timeout "$(e2e_seconds 60)" "$TOVHOST" --set ui.fullscreen=false --set ui.window_width=640 \
      --set ui.window_height=480 --set "paths.user_data_dir=$data" --capture 1 >"$out" 2>"$DEMO_ERR"
    status=$?
    ((status == 0)) || e2e_fail "tovhost --capture 1 exited with $status: $(cat "$out")"
    file=$(head -n 1 "$out")
    [[ $file == "$captures"/frames-*.csv && -f $file ]] || e2e_fail "tovhost --capture printed '$file' first, no capture file"
    rows=$(rows_of "$file")
    ((rows >= 10)) || e2e_fail "a capture of one second has $rows rows"
    grep -qE "^[0-9.]+ FPS, avg [0-9.]+ ms, 1% low [0-9.]+ FPS, 0\.1% low [0-9.]+ FPS, p97 [0-9.]+ ms, .*, $rows frames$" "$out" ||
      e2e_fail "no summary of $rows frames printed: $(cat "$out")"
    ;;
  *) e2e_fail "unknown case '$case'" ;;
esac
echo "PASS: $case"
