// System font lookup through fontconfig (Windows: the fixed Japanese font file).
#include "gui/font_lookup.h"

#if !defined(_WIN32)
#include <fontconfig/fontconfig.h>
#endif

#include <cstring>

namespace tov::ui {

#if defined(_WIN32)

FontChoice FindSystemFonts() {
  FontChoice choice;
  choice.japanese = FontFile{"C:\\Windows\\Fonts\\msgothic.ttc", 0};
  return choice;
}

#else

namespace {

// Owns one fontconfig pattern.
struct Pattern {
  FcPattern* p = nullptr;
  explicit Pattern(FcPattern* pattern) noexcept : p(pattern) {}
  ~Pattern() {
    if (p != nullptr) FcPatternDestroy(p);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
};

// Dear ImGui reads fonts with stb_truetype, which knows TrueType and CFF outlines only:
// a bitmap or Type 1 font that fontconfig offers is no use to it.
bool Readable(FcPattern* font) {
  FcBool scalable = FcFalse;
  if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || format == nullptr) return false;
  const char* text = reinterpret_cast<const char*>(format);
  return std::strcmp(text, "TrueType") == 0 || std::strcmp(text, "CFF") == 0;
}

std::optional<FontFile> FileOf(FcPattern* font) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr || *file == 0) {
    return std::nullopt;
  }
  int index = 0;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  // The upper bits of a face index name a variable font's instance; the face is the rest.
  return FontFile{std::string(reinterpret_cast<const char*>(file)), index & 0xFFFF};
}

// fontconfig always answers a match with its best font, which need not have what was asked
// for at all; `accept` says whether it does.
template <typename Accept>
std::optional<FontFile> BestMatch(FcConfig* config, FcPattern* request, Accept accept) {
  FcConfigSubstitute(config, request, FcMatchPattern);
  FcDefaultSubstitute(request);
  FcResult result = FcResultNoMatch;
  const Pattern font(FcFontMatch(config, request, &result));
  if (font.p == nullptr || result != FcResultMatch || !Readable(font.p) || !accept(font.p)) return std::nullopt;
  return FileOf(font.p);
}

std::optional<FontFile> FindJapanese(FcConfig* config) {
  const Pattern request(FcPatternCreate());
  FcLangSet* languages = FcLangSetCreate();
  if (request.p == nullptr || languages == nullptr) {
    if (languages != nullptr) FcLangSetDestroy(languages);
    return std::nullopt;
  }
  FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddLangSet(request.p, FC_LANG, languages);  // copies the set
  FcLangSetDestroy(languages);
  return BestMatch(config, request.p, [](FcPattern* font) {
    FcLangSet* covered = nullptr;
    if (FcPatternGetLangSet(font, FC_LANG, 0, &covered) != FcResultMatch || covered == nullptr) return false;
    return FcLangSetHasLang(covered, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
  });
}

std::optional<FontFile> FindFallback(FcConfig* config) {
  // A monospaced face first, to sit well beside the monospaced base font; fontconfig
  // weighs the character set in, so a face without these characters loses.
  const Pattern request(FcNameParse(reinterpret_cast<const FcChar8*>("monospace")));
  FcCharSet* wanted = FcCharSetCreate();
  if (request.p == nullptr || wanted == nullptr) {
    if (wanted != nullptr) FcCharSetDestroy(wanted);
    return std::nullopt;
  }
  for (char32_t c : kFallbackProbe) FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
  FcPatternAddCharSet(request.p, FC_CHARSET, wanted);  // copies the set
  FcCharSetDestroy(wanted);
  return BestMatch(config, request.p, [](FcPattern* font) {
    FcCharSet* covered = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &covered) != FcResultMatch || covered == nullptr) return false;
    for (char32_t c : kFallbackProbe) {
      if (!FcCharSetHasChar(covered, static_cast<FcChar32>(c))) return false;
    }
    return true;
  });
}

}  // namespace

FontChoice FindSystemFonts() {
  FontChoice choice;
  // The process-wide configuration, loaded once; other users of fontconfig in the process
  // share it, so it is never finalised here.
  if (!FcInit()) return choice;
  FcConfig* config = FcConfigGetCurrent();
  if (config == nullptr) return choice;
  choice.japanese = FindJapanese(config);
  choice.fallback = FindFallback(config);
  return choice;
}

#endif

}  // namespace tov::ui
