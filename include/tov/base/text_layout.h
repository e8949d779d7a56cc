// Right-to-left text and joined Arabic letters for Dear ImGui, which draws code points one
// after another from left to right and has no shaping of its own. The module's overlays
// and the demo's caption both lay their texts out through this one copy.
//
// A text drawn is turned from logical order (as typed and stored) into visual
// order, line by line, with the Unicode bidirectional algorithm (FriBidi): Hebrew and Arabic
// runs read right to left inside a left-to-right line, a line that begins with them is
// right-to-left as a whole, and mirrored characters (brackets) turn. Arabic letters are
// replaced by their joined presentation forms (initial, medial, final, the lam-alef
// ligatures), which the fonts have as characters of their own.
//
// What this does not do: scripts whose letters reorder or combine inside a syllable beyond
// presentation forms (Devanagari conjuncts and vowel signs, Thai marks stacking) are drawn
// letter by letter as the font has them; that needs glyph shaping, which Dear ImGui cannot
// draw. Text being edited (an InputText) stays in logical order: the caret, selection and
// the stored text are logical, and reordering them would change what is typed.
#pragma once

#include <string>
#include <string_view>

#include "tov/base/export.h"

namespace tov::text {

/// True when `text` has a character of a right-to-left script (Hebrew, Arabic, Syriac,
/// Thaana, N'Ko, their presentation forms); everything else is drawn as it stands. A check of
/// the bytes, cheap enough for every line of every frame.
TOV_BASE_API bool NeedsVisualLayout(std::string_view text) noexcept;

/// The visual order of `logical` with Arabic joined forms, line by line (lines split at
/// '\n'); `logical` itself when it needs no layout. Results are cached, so the same text
/// drawn every frame is laid out once. Any thread.
TOV_BASE_API std::string VisualLayout(std::string_view logical);

/// A text as it is drawn: the text itself (no copy) when it needs no layout, else its
/// visual layout. Keeps what it points to for its own life.
class VisualText {
 public:
  /// Lays out `logical`, which must outlive this when it needs no layout.
  explicit VisualText(std::string_view logical)
      : shown_(NeedsVisualLayout(logical) ? VisualLayout(logical) : std::string()),
        view_(shown_.empty() ? logical : std::string_view(shown_)) {}
  VisualText(const VisualText&) = delete;
  VisualText& operator=(const VisualText&) = delete;

  /// The text to draw.
  std::string_view view() const noexcept { return view_; }
  /// Its first byte, for Dear ImGui's text calls.
  const char* begin() const noexcept { return view_.data(); }
  /// One past its last byte.
  const char* end() const noexcept { return view_.data() + view_.size(); }

 private:
  std::string shown_;
  std::string_view view_;
};

}  // namespace tov::text
