// A compressor for the stream format that Dear ImGui's font atlas expands
// (AddFontFromMemoryCompressedTTF), and the base85 text form that
// AddFontFromMemoryCompressedBase85TTF reads.
//
// Stream layout, all numbers big-endian:
//   header   57 BC 00 00 | 00 00 00 00 | length (4) | window (4, ignored by readers)
//   tokens   literal runs and back-references, see stream_compress.cpp
//   trailer  05 FA | Adler-32 of the expanded bytes (4)
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tov::font_embed {

/// Largest input the format can describe: the reader takes a 32-bit length.
inline constexpr std::uint64_t kMaxStreamInput = 0xFFFFFFFFu;

/// The Adler-32 checksum of `data`, as the stream trailer carries it.
std::uint32_t Adler32(std::span<const std::uint8_t> data) noexcept;

/// Compresses `data` into one stream; fails for inputs above kMaxStreamInput.
std::expected<std::vector<std::uint8_t>, std::string> CompressStream(
    std::span<const std::uint8_t> data);

/// Base85 text of `data`, zero-padded to whole 4-byte groups (5 characters each).
std::string EncodeBase85(std::span<const std::uint8_t> data);

}  // namespace tov::font_embed
