#!/usr/bin/env bash
# The soak's judge of resident memory: does it keep growing? Robust to the noise of a
# renderer that maps and unmaps buffers of a few hundred KiB to a few MiB all the time.
#
#   scripts/soak/rss-slope.sh FILE SLOPE NOISE
#
# FILE holds samples, "SECONDS KIB" a line, about one a second. The judge takes the floor
# (the least sample) of every 30 s, so memory that is there only for a moment does not
# count, and the median of the slopes between every two floors (Theil-Sen), so that one
# step (a cache that fills once) or one dip moves it little while a steady creep moves
# every pair's slope and the median with them. Memory may grow by at most SLOPE MiB a
# minute, and growth of less than NOISE MiB over the whole time is never judged a creep
# (a step in the middle of the samples tips the median by about its size over the time,
# so the limit is never below NOISE / minutes). Prints
#   FLOORS FIRST_MIB LAST_MIB SLOPE LIMIT
# (MiB of the first and last floor, MiB a minute) and exits with 0 when the slope is at
# most the limit, 1 when it is above, 2 when there are fewer than 6 floors (3 minutes).
set -u
file=${1:?the file of samples} slope_limit=${2:?the limit in MiB a minute} noise=${3:?the noise in MiB}
floors=$(awk 'NF >= 2 { g = int($1 / 30); if (!(g in low) || $2 < low[g]) low[g] = $2; if (!(g in at)) at[g] = $1 }
  END { for (g in low) print at[g], low[g] }' "$file" | sort -n)
count=$(awk 'NF >= 2' <<<"$floors" | wc -l)
if ((count < 6)); then
  echo "$count"
  exit 2
fi
slope=$(awk '{ t[++n] = $1; r[n] = $2 }
  END { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (t[j] > t[i])
          printf "%.6f\n", (r[j] - r[i]) / 1024 / ((t[j] - t[i]) / 60) }' <<<"$floors" |
  sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
awk -v slope="$slope" -v s="$slope_limit" -v noise="$noise" '
  { if (!n++) { first = $2; t0 = $1 } last = $2; t1 = $1 }
  END {
    minutes = (t1 - t0 + 30) / 60
    limit = noise / minutes > s ? noise / minutes : s
    printf "%d %.1f %.1f %s %.3f\n", n, first / 1024, last / 1024, slope, limit
    exit (slope > limit)
  }' <<<"$floors"
