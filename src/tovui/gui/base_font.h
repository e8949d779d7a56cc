// The module's base font, ProggyTiny, embedded in the library.
//
// The text is produced at build time by tools/font_embed from the system's
// ProggyTiny.ttf: the font compressed in the stream format that Dear ImGui's
// font atlas decompresses, then base85-encoded so that it is a plain string.
#pragma once

#include <cstddef>

namespace tov::ui {

/// The compressed, base85-encoded font for ImFontAtlas::AddFontFromMemoryCompressedBase85TTF.
const char* BaseFontCompressedBase85() noexcept;

/// The number of characters of BaseFontCompressedBase85(), without the terminating zero.
std::size_t BaseFontCompressedBase85Size() noexcept;

}  // namespace tov::ui
