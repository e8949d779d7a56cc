#!/usr/bin/env bash
# The soak's judge of resident memory (rss-slope.sh) on made-up runs, one sample a second
# as the soak takes them: memory that stays flat under the renderer's passing buffers, a
# step or spikes passes; a steady creep fails, also under noise and past a step; too short
# a run cannot be judged. Judged as the soak does: at most 0.05 MiB a minute, 2 MiB of noise.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/rss-slope-test.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
failures=0

# series SECONDS MIB_PER_MINUTE PASSING_MIB STEP_AT STEP_MIB: one sample a second from 100
# MiB, rising by MIB_PER_MINUTE, with buffers of up to PASSING_MIB there in a third of the
# samples (deterministic), and a step of STEP_MIB from second STEP_AT on (0: none).
series() {
  awk -v n="$1" -v rate="$2" -v passing="$3" -v step_at="$4" -v step="$5" 'BEGIN {
    srand(7)
    for (i = 0; i < n; i++) {
      mib = 100 + rate * i / 60
      if (rand() < 0.33) mib += passing * rand()
      if (step_at > 0 && i >= step_at) mib += step
      printf "%d %d\n", i, mib * 1024
    }
  }' >"$dir/samples"
}

# Each row: name | seconds | MiB a minute | passing MiB | step at | step MiB | exit code.
cases=(
  "flat|300|0|0|0|0|0"
  "flat under passing buffers|300|0|3|0|0|0"
  "one step of 1.5 MiB|300|0|1|150|1.5|0"
  "one step in a long run|1200|0|1|600|1.4|0"
  "a dip|600|0|1|300|-3|0"
  "creep of 0.5 MiB a minute|300|0.5|1|0|0|1"
  "creep of 0.14 MiB a minute, 20 minutes|1200|0.14|1|0|0|1"
  "creep under passing buffers|1200|0.14|3|0|0|1"
  "creep past a step down|1200|0.2|1|600|-1|1"
  "too short|150|1|0|0|0|2"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name seconds rate passing step_at step want <<<"$row"
  series "$seconds" "$rate" "$passing" "$step_at" "$step"
  got_text=$(bash "$here/rss-slope.sh" "$dir/samples" 0.05 2)
  got=$?
  if ((got == want)); then
    echo "ok: $name: $got_text"
  else
    echo "FAIL: $name: exit $got, expected $want ($got_text)"
    failures=$((failures + 1))
  fi
done
((failures == 0)) || exit 1
echo "PASS"
