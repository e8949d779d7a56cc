// Font lookup through fontconfig; see tov/base/font_match.h.
#include "tov/base/font_match.h"

#if !defined(_WIN32)
#include <fontconfig/fontconfig.h>
#endif

#include <cstring>

namespace tov::fonts {

#if defined(_WIN32)

// Without fontconfig, each request answers "no font" and each coverage question "no", so a caller
// here must be ready to go on without a system font.
std::optional<FaceFile> MatchFont(const FontRequest&) { return std::nullopt; }
bool FaceCovers(const FaceFile&, std::u32string_view) { return false; }

#else

namespace {

// Owns one fontconfig object.
template <typename T, void (*Destroy)(T*)>
struct Owned {
  T* p = nullptr;
  explicit Owned(T* object) noexcept : p(object) {}
  ~Owned() {
    // The fontconfig calls that make these objects return null on failure, so a null owner is
    // normal and has nothing to destroy.
    if (p != nullptr) Destroy(p);
  }
  // A copy would destroy the same object a second time.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};
using Pattern = Owned<FcPattern, FcPatternDestroy>;
using FontSet = Owned<FcFontSet, FcFontSetDestroy>;
using ObjectSet = Owned<FcObjectSet, FcObjectSetDestroy>;

// A string_view need not end in a zero byte, which fontconfig expects, so the text is copied into
// `keep`. The result is valid only while `keep` lives unchanged.
const FcChar8* Text(std::string_view text, std::string& keep) {
  keep.assign(text);
  return reinterpret_cast<const FcChar8*>(keep.c_str());
}

// The readers of our fonts (stb_truetype) know TrueType and CFF outlines only: a bitmap,
// Type 1 or colour-bitmap font that fontconfig offers draws nothing for them.
bool HasOutlines(FcPattern* font) {
  FcBool scalable = FcFalse;
  if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
  FcBool colour = FcFalse;
  // A missing colour property counts as not coloured, whereas a missing scalable flag or format
  // above and below rejects the font.
  if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour) return false;
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || format == nullptr) return false;
  const char* text = reinterpret_cast<const char*>(format);
  return std::strcmp(text, "TrueType") == 0 || std::strcmp(text, "CFF") == 0;
}

// An empty request holds even for a font that lists no character set; otherwise one missing
// character is enough to fail.
bool HasAll(FcPattern* font, std::u32string_view characters) {
  if (characters.empty()) return true;
  FcCharSet* covered = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &covered) != FcResultMatch || covered == nullptr) return false;
  for (char32_t c : characters) {
    if (!FcCharSetHasChar(covered, static_cast<FcChar32>(c))) return false;
  }
  return true;
}

bool HasLanguage(FcPattern* font, const FcChar8* language) {
  FcLangSet* covered = nullptr;
  if (FcPatternGetLangSet(font, FC_LANG, 0, &covered) != FcResultMatch || covered == nullptr) return false;
  // A mere difference of territory is accepted: a request for "de-AT" passes with a font that
  // lists "de".
  return FcLangSetHasLang(covered, language) != FcLangDifferentLang;
}

// The path belongs to the pattern, so it is copied into the result before the caller's pattern is
// destroyed.
std::optional<FaceFile> FileOf(FcPattern* font) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr || *file == 0) {
    return std::nullopt;
  }
  // Stays 0, the first face, when the font has no index. An index of 0x20001 gives face 1.
  int index = 0;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  // The upper bits of a face index name a variable font's instance; the face is the rest.
  return FaceFile{std::string(reinterpret_cast<const char*>(file)), index & 0xFFFF};
}

// The configuration stays fontconfig's own, so callers must not destroy it.
FcConfig* Configuration() {
  if (!FcInit()) return nullptr;
  return FcConfigGetCurrent();
}

}  // namespace

std::optional<FaceFile> MatchFont(const FontRequest& request) {
  FcConfig* config = Configuration();
  if (config == nullptr) return std::nullopt;
  std::string family, language;
  // The family is parsed as a fontconfig name, so "Sans-12" means Sans at size 12. An empty one
  // leaves the choice to the configuration's defaults.
  const Pattern pattern(request.family.empty() ? FcPatternCreate() : FcNameParse(Text(request.family, family)));
  if (pattern.p == nullptr) return std::nullopt;
  if (!request.language.empty()) {
    FcLangSet* languages = FcLangSetCreate();
    if (languages == nullptr) return std::nullopt;
    FcLangSetAdd(languages, Text(request.language, language));
    FcPatternAddLangSet(pattern.p, FC_LANG, languages);  // copies the set
    FcLangSetDestroy(languages);
  }
  if (!request.characters.empty()) {
    // fontconfig weighs the character set in, so a face without these characters loses.
    FcCharSet* wanted = FcCharSetCreate();
    if (wanted == nullptr) return std::nullopt;
    for (char32_t c : request.characters) FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
    FcPatternAddCharSet(pattern.p, FC_CHARSET, wanted);  // copies the set
    FcCharSetDestroy(wanted);
  }
  // This only weighs in the match; HasOutlines below does the actual refusing.
  if (request.outlines_only) FcPatternAddBool(pattern.p, FC_COLOR, FcFalse);
  // Both substitutions must come before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(config, pattern.p, FcMatchPattern);
  FcDefaultSubstitute(pattern.p);
  FcResult result = FcResultNoMatch;
  const Pattern font(FcFontMatch(config, pattern.p, &result));
  // fontconfig always answers a match with its best font, which need not have what was
  // asked for at all.
  if (font.p == nullptr || result != FcResultMatch) return std::nullopt;
  if (request.outlines_only && !HasOutlines(font.p)) return std::nullopt;
  if (!request.language.empty() && !HasLanguage(font.p, reinterpret_cast<const FcChar8*>(language.c_str()))) {
    return std::nullopt;
  }
  // Only the single best font is tested; no runner-up is tried when it fails.
  if (!HasAll(font.p, request.characters)) return std::nullopt;
  return FileOf(font.p);
}

bool FaceCovers(const FaceFile& face, std::u32string_view characters) {
  FcConfig* config = Configuration();
  if (config == nullptr || face.path.empty()) return false;
  const Pattern pattern(FcPatternCreate());
  // Listed fonts carry only the properties named here, and the loop below needs the index and the
  // character set.
  const ObjectSet objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_CHARSET, nullptr));
  if (pattern.p == nullptr || objects.p == nullptr) return false;
  FcPatternAddString(pattern.p, FC_FILE, reinterpret_cast<const FcChar8*>(face.path.c_str()));
  const FontSet fonts(FcFontList(config, pattern.p, objects.p));
  if (fonts.p == nullptr) return false;
  // A collection lists several faces under one path, so the index picks the right one, masked as
  // in FileOf. A file fontconfig does not list gives false, even for no characters.
  for (int i = 0; i < fonts.p->nfont; ++i) {
    int index = 0;
    FcPatternGetInteger(fonts.p->fonts[i], FC_INDEX, 0, &index);
    if ((index & 0xFFFF) == face.index && HasAll(fonts.p->fonts[i], characters)) return true;
  }
  return false;
}

#endif

}  // namespace tov::fonts
