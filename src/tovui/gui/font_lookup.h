// Where the fonts merged into the GUI's base font come from.
//
// The embedded base font covers printable ASCII and Latin-1 only. Two system fonts are merged
// after it: a Japanese one (the GUI's historical second font) and a fallback for the rest of
// what users type (Latin Extended, Greek, Cyrillic, symbols). On Windows the Japanese font is
// the one file every installation has; elsewhere both are found through fontconfig, by what
// they cover rather than by a path, since no file lives at the same place on every system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tov::ui {

/// One font face in a file: the path and the face's index inside a collection (.ttc).
struct FontFile {
  std::string path;        ///< file to read
  std::int32_t index = 0;  ///< face in a font collection; 0 for a single-face file
};

/// The system fonts to merge into the base font; either may be missing.
struct FontChoice {
  std::optional<FontFile> japanese;  ///< a font that covers Japanese (language "ja")
  std::optional<FontFile> fallback;  ///< a font for Latin Extended, Greek, Cyrillic and symbols
};

/// Finds the fonts a GUI host merges in; tests hand their own to the host.
using FontFinder = std::move_only_function<FontChoice()>;

/// The system's fonts: on Windows the fixed Japanese font file (whether or not it exists;
/// the host checks) and no fallback; elsewhere what fontconfig finds, or nothing.
FontChoice FindSystemFonts();

/// Characters the fallback font must have: one each of Latin Extended-A, Greek and Cyrillic.
inline constexpr char32_t kFallbackProbe[] = {U'\u0151', U'\u03A9', U'\u0416'};

}  // namespace tov::ui
