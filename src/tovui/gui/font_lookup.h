// Where the fonts merged into the GUI's base font come from, and how their files are read.
//
// The embedded base font covers printable ASCII and Latin-1 only. System fonts are merged
// after it: a Japanese one (the GUI's historical second font), a fallback for Latin
// Extended, Greek and Cyrillic, then one font for each other script users type that the
// fonts before it leave out (Hebrew, Arabic, Thai, Devanagari, Simplified Chinese, Korean,
// emoji). On Windows the Japanese font is the one file every installation has; elsewhere
// every font is found through fontconfig, by what it covers rather than by a path, since
// no file lives at the same place on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/font_match.h"

namespace tov::ui {

/// One font face in a file: the path and the face's index inside a collection (.ttc).
using FontFile = tov::fonts::FaceFile;

/// A script that needs a font of its own beside the base font and the fallback.
struct ScriptFace {
  const char* name;             ///< as a user reads it in a warning ("Korean")
  const char* language;         ///< fontconfig's language for it ("ko"); empty for none
  std::u32string_view probe;    ///< characters a font must have to serve the script
  const char* package;          ///< the Debian package whose fonts cover it
  char32_t reference;           ///< a letter of the script whose top is matched ...
  char32_t base_reference;      ///< ... to the top of this letter of the base font
};

/// The scripts looked up one by one, in merging order.
std::span<const ScriptFace> Scripts();

/// The fonts a script was given.
struct ScriptFont {
  std::size_t script = 0;  ///< index in Scripts()
  FontFile file;           ///< the face that serves it
};

/// The system fonts to merge into the base font; any may be missing.
struct FontChoice {
  std::optional<FontFile> japanese;  ///< a font that covers Japanese (language "ja")
  std::optional<FontFile> fallback;  ///< a font for Latin Extended, Greek, Cyrillic and symbols
  std::vector<ScriptFont> scripts = {};   ///< one face per script the two above leave out
  std::vector<std::size_t> missing = {};  ///< scripts (index in Scripts()) no installed font serves
  bool fallback_missing = false;     ///< no fallback font was found
};

/// Finds the fonts a GUI host merges in; tests hand their own to the host.
using FontFinder = std::move_only_function<FontChoice()>;

/// The system's fonts: on Windows the fixed Japanese font file (whether or not it exists;
/// the host checks) and nothing else; elsewhere what fontconfig finds, or nothing.
FontChoice FindSystemFonts();

/// The warning for scripts and the fallback without a font, naming each and the package
/// that gives it; empty when nothing is missing.
std::string MissingFontsWarning(const FontChoice& choice);

/// The pixel size at which the face `index` of `font` has its letters as tall as the base
/// font's at `base_size`: the font's "H" as tall as the base font's "H", or, for a font
/// without Latin letters, its `reference` as tall as the base font's `base_reference`.
/// Nothing when either font cannot be read or lacks the letters. Sizes are Dear ImGui's:
/// the height from the highest ascender to the lowest descender.
std::optional<float> MatchingSize(std::span<const unsigned char> base, float base_size,
                                  std::span<const unsigned char> font, int index, char32_t reference,
                                  char32_t base_reference);

/// Characters the fallback font must have: one each of Latin Extended-A, Greek and Cyrillic.
inline constexpr char32_t kFallbackProbe[] = {U'\u0151', U'\u03A9', U'\u0416'};
/// The package that gives the fallback font.
inline constexpr const char* kFallbackPackage = "fonts-dejavu-core";

/// A font file mapped into memory, read-only, for as long as the object lives: only the
/// pages of the glyphs drawn become resident, where reading a large font (a CJK collection
/// is some 20 MB) whole would keep all of it.
class MappedFont {
 public:
  /// Maps `path`; nothing when it cannot be opened or mapped, or is empty.
  static std::unique_ptr<MappedFont> Open(const std::string& path);
  ~MappedFont();
  MappedFont(const MappedFont&) = delete;
  MappedFont& operator=(const MappedFont&) = delete;

  const std::string& path() const noexcept { return path_; }
  /// The bytes; Dear ImGui's font reader wants them non-const but only reads.
  void* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  MappedFont(std::string path, void* data, std::size_t size) : path_(std::move(path)), data_(data), size_(size) {}
  std::string path_;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tov::ui
