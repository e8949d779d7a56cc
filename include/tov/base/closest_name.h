// The name a user most likely meant: "did you mean ...?" for a name nothing has.
//
// One helper for every place that reports an unknown name (the configuration file,
// the command line, the console), so that they all suggest the same name for the
// same typo. Stateless; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "tov/base/export.h"

namespace tov {

/// Edits (insert, delete, replace, swap two neighbours) that turn `a` into `b`,
/// counted only up to `limit`: any distance above it is returned as `limit` + 1.
TOV_BASE_API std::size_t EditDistance(std::string_view a, std::string_view b, std::size_t limit);

/// The name of `known` closest to `name`, compared without regard to ASCII case and
/// allowing a few edits (more in a longer name); a known name that ends with `name`
/// after a '.' ("window_width" for "ui.window_width") counts as one edit away. The
/// first of equally close names wins. Empty when none is close enough to be a likely
/// typo.
TOV_BASE_API std::string ClosestName(std::string_view name, std::span<const std::string_view> known);

}  // namespace tov
