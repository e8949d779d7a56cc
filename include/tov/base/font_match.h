// Finding installed fonts by what they cover, through the system's font configuration.
//
// The module's GUI and the demo's caption both merge system fonts into their own base
// font. No font file lives at the same place on every system, so a face is asked for by
// family, language and characters, and the answer is a file and a face index. Every
// function may be called from any thread; they read the process-wide configuration,
// loaded once and never finalised (other users in the process share it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tov/base/export.h"

namespace tov::fonts {

/// One font face in a file: the path and the face's index inside a collection (.ttc).
struct FaceFile {
  std::string path;        ///< file to read
  std::int32_t index = 0;  ///< face in a font collection; 0 for a single-face file
  /// The same file and face.
  bool operator==(const FaceFile&) const = default;
};

/// What a face must be and have.
struct FontRequest {
  std::string_view family = {};     ///< a family or alias ("monospace", "sans-serif"); empty for any
  std::string_view language = {};   ///< a language the face must cover ("ja", "zh-cn"); empty for none
  std::u32string_view characters = {};  ///< characters the face must all have
  bool outlines_only = true;        ///< only TrueType or CFF outlines, no bitmap or colour font
};

/// The configuration's best face for `request`, or nothing when that face lacks what was
/// asked for (the configuration always answers with some face) or no configuration loads.
TOV_BASE_API std::optional<FaceFile> MatchFont(const FontRequest& request);

/// True when the installed face `face` has every one of `characters` (false for a face the
/// configuration does not know).
TOV_BASE_API bool FaceCovers(const FaceFile& face, std::u32string_view characters);

}  // namespace tov::fonts
