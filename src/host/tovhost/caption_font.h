// The letters of the title's caption: TrueType faces found through fontconfig and drawn
// with stb_truetype, so that a notice shows what the user typed in any script a font on
// the machine has ("You answered: Zoë 日本"), not question marks.
//
// One main face (fontconfig's "sans-serif") draws what it has; a character it lacks is
// drawn with the face fontconfig names for it (loaded on first use, a few at most). A
// character no face has is drawn as an empty box. Text is laid out left to right, one
// glyph per character with the face's kerning: no shaping, so joined scripts show their
// letters unjoined. Without any usable face (no fontconfig font at all) the built-in
// stb_easy_font draws printable ASCII and a '?' for everything else.
//
// Threads: one thread at a time (the render thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tov::demo {

/// A box's picture: width x height texels of premultiplied BGRA, its top row first.
struct CaptionPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
};

/// The caption's two text sizes.
enum class CaptionSize : std::uint8_t { Small, Large };

/// The caption's faces, measuring and drawing text.
class CaptionFont {
 public:
  /// A font file and the face's index in it.
  struct FaceFile {
    std::string path;
    int index = 0;
  };
  /// Names a font file: for code point 0 the main face, else a face that has the code point
  /// (none: nothing has it).
  using Finder = std::function<std::optional<FaceFile>(char32_t)>;
  /// Font pixel heights of the two sizes (a line is a little taller).
  static constexpr float kSmallPixels = 13.0f;
  static constexpr float kLargePixels = 18.0f;
  /// Faces loaded at most, and the largest font file read.
  static constexpr std::size_t kMaxFaces = 6;
  static constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

  /// Fontconfig's answers (sans-serif for the main face).
  static Finder SystemFinder();
  /// A font asking `finder`; the main face is loaded at once.
  explicit CaptionFont(Finder finder = SystemFinder());
  ~CaptionFont();
  CaptionFont(const CaptionFont&) = delete;
  CaptionFont& operator=(const CaptionFont&) = delete;

  /// Whether a TrueType face draws (false: the built-in ASCII font does).
  bool HasFaces() const noexcept { return !faces_.empty(); }
  /// Whether a face has a glyph for the code point (looking one up if needed).
  bool HasGlyph(char32_t code_point);
  /// The height of one line, in pixels.
  int LineHeight(CaptionSize size) const;
  /// The widest line of `text` ('\n' separates lines) as it is drawn, in pixels.
  int TextWidth(std::string_view text, CaptionSize size);
  /// The height of `text`'s lines, in pixels.
  int TextHeight(std::string_view text, CaptionSize size) const;
  /// Draws `text` (in logical order, as typed) into `picture` with its top left corner at
  /// (x, y), in `colour` (RGBA), over what the picture holds: laid out first, so that
  /// right-to-left runs read right to left and Arabic letters are joined.
  void Paint(std::string_view text, CaptionSize size, int x, int y, const float colour[4], CaptionPicture& picture);
  /// As Paint, with `visual` drawn letter after letter from left to right as it stands.
  void PaintVisual(std::string_view visual, CaptionSize size, int x, int y, const float colour[4],
                   CaptionPicture& picture);

 private:
  struct Face;
  // The face that draws a code point, -1 for none (looked up and remembered).
  int FaceFor(char32_t code_point);
  int LoadFace(const FaceFile& file);
  float Pixels(CaptionSize size) const { return size == CaptionSize::Large ? kLargePixels : kSmallPixels; }
  int LineWidth(std::string_view line, CaptionSize size);

  Finder finder_;
  std::vector<std::unique_ptr<Face>> faces_;  // [0] is the main face
  std::unordered_map<char32_t, int> face_of_;
  bool faces_full_ = false;  // kMaxFaces reached: no more lookups load one
};

}  // namespace tov::demo
