// The caption's letters: the system's faces have the letters users type in several
// scripts, a character no face has is an empty box (not a question mark), and without any
// face the built-in font shows ASCII.
#include <gtest/gtest.h>

#include <string>

#include "caption_font.h"

namespace tov::demo {
namespace {

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

CaptionPicture Blank() {
  CaptionPicture picture;
  picture.width = 400;
  picture.height = 40;
  picture.bgra.assign(static_cast<std::size_t>(picture.width * picture.height * 4), 0);
  return picture;
}

CaptionPicture Painted(CaptionFont& font, std::string_view text) {
  CaptionPicture picture = Blank();
  font.Paint(text, CaptionSize::Large, 2, 2, kWhite, picture);
  return picture;
}

// `text` drawn letter after letter as it stands, without any layout.
CaptionPicture PaintedAsItStands(CaptionFont& font, std::string_view text) {
  CaptionPicture picture = Blank();
  font.PaintVisual(text, CaptionSize::Large, 2, 2, kWhite, picture);
  return picture;
}

long Ink(const CaptionPicture& picture) {
  long ink = 0;
  for (std::size_t i = 3; i < picture.bgra.size(); i += 4) ink += picture.bgra[i];
  return ink;
}

// The fonts the set-up installs (DejaVu, IPA Gothic) have these; fontconfig finds them.
TEST(CaptionFont, TheSystemFacesHaveTheLettersUsersType) {
  CaptionFont font;
  if (!font.HasFaces()) GTEST_SKIP() << "fontconfig finds no font on this machine";
  for (const char32_t c : {U'A', U'ë', U'Ł', U'ó', U'Ω', U'μ', U'Ж', U'日', U'本', U'語'}) {
    EXPECT_TRUE(font.HasGlyph(c)) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  // Each letter is drawn as itself: different letters, different pictures, none a '?'.
  const CaptionPicture question = Painted(font, "?");
  for (const char* letter : {"ë", "Ω", "日", "語"}) {
    const CaptionPicture picture = Painted(font, letter);
    EXPECT_GT(Ink(picture), 0) << letter;
    EXPECT_NE(picture.bgra, question.bgra) << letter;
  }
  EXPECT_NE(Painted(font, "日").bgra, Painted(font, "語").bgra);
  // Wider text is wider; lines are measured one by one.
  EXPECT_GT(font.TextWidth("You answered: 日本語", CaptionSize::Large), font.TextWidth("You answered: ", CaptionSize::Large));
  EXPECT_EQ(font.TextWidth("ab\nabcdef\nabc", CaptionSize::Small), font.TextWidth("abcdef", CaptionSize::Small));
  EXPECT_EQ(font.TextHeight("a\nb\nc", CaptionSize::Small), 3 * font.LineHeight(CaptionSize::Small));
  EXPECT_GT(font.LineHeight(CaptionSize::Large), font.LineHeight(CaptionSize::Small));
}

// A notice with a Hebrew or Arabic answer reads right to left, Arabic letters joined: what
// is painted is the visual order of the answer, not the order it was typed in.
TEST(CaptionFont, RightToLeftAnswersArePaintedInVisualOrderWithJoinedLetters) {
  CaptionFont font;
  if (!font.HasFaces()) GTEST_SKIP() << "fontconfig finds no font on this machine";
  struct Case {
    const char* what;
    const char* logical;
    const char* visual;
    char32_t needs;  // a letter the case cannot do without
  };
  const Case cases[] = {
      {"Hebrew", "\u05E9\u05DC\u05D5\u05DD", "\u05DD\u05D5\u05DC\u05E9", U'\u05E9'},
      {"Hebrew in a Latin line", "You answered: \u05E9\u05DC\u05D5\u05DD", "You answered: \u05DD\u05D5\u05DC\u05E9",
       U'\u05E9'},
      {"Arabic, joined", "\u0645\u0631\u062D\u0628\u0627", "\uFE8E\uFE92\uFEA3\uFEAE\uFEE3", U'\uFEE3'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!font.HasGlyph(c.needs)) {
      ADD_FAILURE() << "no installed face has U+" << std::hex << static_cast<unsigned>(c.needs)
                    << " (the set-up installs fonts-noto-core)";
      continue;
    }
    const CaptionPicture painted = Painted(font, c.logical);
    EXPECT_GT(Ink(painted), 0);
    EXPECT_EQ(painted.bgra, PaintedAsItStands(font, c.visual).bgra) << "painted in visual order";
    EXPECT_NE(painted.bgra, PaintedAsItStands(font, c.logical).bgra) << "not in the order it was typed";
  }
}

TEST(CaptionFont, ACharacterNoFaceHasIsAnEmptyBox) {
  CaptionFont font;
  if (!font.HasFaces()) GTEST_SKIP() << "fontconfig finds no font on this machine";
  constexpr char32_t kNowhere = 0x10FFFD;  // a private use code point no installed font fills
  EXPECT_FALSE(font.HasGlyph(kNowhere));
  const CaptionPicture box = Painted(font, "\xF4\x8F\xBF\xBD");
  EXPECT_GT(Ink(box), 0);
  EXPECT_NE(box.bgra, Painted(font, "?").bgra);
}

TEST(CaptionFont, WithoutFacesTheBuiltInFontShowsAscii) {
  CaptionFont font([](char32_t) { return std::optional<CaptionFont::FaceFile>(); });
  EXPECT_FALSE(font.HasFaces());
  EXPECT_GT(Ink(Painted(font, "Ann")), 0);
  EXPECT_EQ(Painted(font, "é").bgra, Painted(font, "?").bgra) << "what it cannot show is a '?'";
  EXPECT_EQ(font.TextWidth("abc", CaptionSize::Large), 2 * font.TextWidth("abc", CaptionSize::Small));
}

}  // namespace
}  // namespace tov::demo
