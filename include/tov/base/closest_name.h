// The name a user most likely meant: "did you mean ...?" for a name nothing has.
//
// One helper for every place that reports an unknown name (the configuration file,
// the command line, the console), so that they all suggest the same name for the
// same typo. It lives in this header alone, so the module uses it without taking
// anything from the base library beyond the services the module relies on (the
// ASCII lower-casing of the UTF-8 helpers). Stateless; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/utf8.h"

namespace tov {

/// Edits (insert, delete, replace, swap two neighbours) that turn `a` into `b`,
/// counted only up to `limit`: any distance above it is returned as `limit` + 1.
inline std::size_t EditDistance(std::string_view a, std::string_view b, std::size_t limit) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  // Three rows of the table: the one before the last (for swaps), the last, this one.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), now(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    now[0] = i;
    std::size_t row_best = now[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      now[j] = std::min({last[j] + 1, now[j - 1] + 1, last[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) now[j] = std::min(now[j], before[j - 2] + 1);
      row_best = std::min(row_best, now[j]);
    }
    // Every later row is at least this row's best: the limit is passed for good.
    if (row_best > limit) return limit + 1;
    before.swap(last);
    last.swap(now);
  }
  return std::min(last[b.size()], limit + 1);
}

/// The name of `known` closest to `name`, compared without regard to ASCII case and
/// allowing a few edits (more in a longer name); a known name that ends with `name`
/// after a '.' ("window_width" for "ui.window_width") counts as one edit away. The
/// first of equally close names wins. Empty when none is close enough to be a likely
/// typo.
inline std::string ClosestName(std::string_view name, std::span<const std::string_view> known) {
  const std::string lower = string::utf8_lower_ascii(name);
  // A typo changes a few characters of a name, more in a longer one.
  const std::size_t limit = std::max<std::size_t>(2, name.size() / 5);
  std::string_view best;
  std::size_t best_distance = limit + 1;
  for (std::string_view candidate : known) {
    const std::string other = string::utf8_lower_ascii(candidate);
    std::size_t distance = EditDistance(lower, other, limit);
    // The short name alone ("window_width" for ui.window_width), or the scope missed.
    if (distance > 0 && other.size() > lower.size() && other.ends_with(lower) &&
        other[other.size() - lower.size() - 1] == '.') {
      distance = 1;
    }
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  }
  return best_distance <= limit ? std::string(best) : std::string();
}

}  // namespace tov
