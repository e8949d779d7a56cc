// PNG encoding for the demo's achievement icons and its screenshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "tov/base/error.h"

namespace tov::demo {

/// Encodes 8-bit pixels (1 to 4 channels, rows top first, tightly packed)
/// as a PNG image in memory; empty when the encoder refuses.
std::vector<std::uint8_t> EncodePng(int width, int height, int channels, std::span<const std::uint8_t> pixels);

/// Encodes as EncodePng and replaces the file at `path` atomically.
Result<void> WritePngFile(const std::filesystem::path& path, int width, int height, int channels,
                          std::span<const std::uint8_t> pixels);

}  // namespace tov::demo
