// Decoding achievement icons: bounded PNG images.
//
// [SECTION] the decoder and its allocation budget
// [SECTION] checks before decoding
// [SECTION] decoding
//
// Why the module has a decoder of its own. The base library's stb_image serves images
// the host trusts; icons come from the title. Checking the size an image claims is not
// enough with stb_image as Debian ships it (2.27): a PNG of a few dozen bytes whose
// data chunk claims a length of a gigabyte makes it allocate that much before reading
// a byte of it, and compressed data that inflates without end makes it grow its output
// buffer without end. So this copy is compiled for PNG only, every chunk must lie
// within the data before the decoder sees it, and the decoder allocates through a
// budget (through the module's own operator new, so its blocks are counted with the
// module's): an allocation that would take a decode past kDecodeBudget fails, and the
// decode fails with it. What fuzzing found in the decoder is refused before it is reached.
#include "overlays/achievement_icon_decode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace tov::ui {

// ---------------------------------------------------------------------------
// [SECTION] the decoder and its allocation budget
// ---------------------------------------------------------------------------

namespace {

// The most one decode may hold at once. The largest icon accepted needs about 6 MiB
// (its compressed data of up to kMaxIconBytes, twice over while that buffer grows, the
// inflated rows and the pixels), so four times that is never reached by an icon.
constexpr std::size_t kDecodeBudget = std::size_t{24} << 20;

// One decode at a time in the whole process, for two reasons: the decoder keeps its
// failure reason in a static, and the budget counts what the running decode holds.
// Icons are small and decoded once each, so nobody waits long. Neither lives in a
// thread_local: the module is unloaded with dlclose, and a thread-local block of an
// unloaded library stays in every thread's table of such blocks, where
// LeakSanitizer's scan at exit reads it after it is gone.
std::mutex g_decode_lock;
// Bytes held by the running decode; only its thread, holding the lock, changes it.
std::size_t g_held = 0;
// The running decode's number, 0 between decodes. Each block carries the number of
// the decode that made it, so that a block freed after its decode ended (the pixels
// handed out) leaves the count of a later decode alone.
std::atomic<std::uint64_t> g_running{0};
std::uint64_t g_decodes = 0;  // under the lock

// Each block carries its size and its decode's number in front.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(std::size_t) + sizeof(std::uint64_t));

void* BudgetMalloc(std::size_t size) noexcept {
  if (size > kDecodeBudget - g_held) return nullptr;
  auto* block = static_cast<unsigned char*>(::operator new(size + kHeader, std::nothrow));
  if (block == nullptr) return nullptr;
  const std::uint64_t decode = g_running.load(std::memory_order_relaxed);
  std::memcpy(block, &size, sizeof size);
  std::memcpy(block + sizeof size, &decode, sizeof decode);
  g_held += size;
  return block + kHeader;
}

void BudgetFree(void* pointer) noexcept {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t size = 0;
  std::uint64_t decode = 0;
  std::memcpy(&size, block, sizeof size);
  std::memcpy(&decode, block + sizeof size, sizeof decode);
  // Only a block of the running decode is freed on its thread, under the lock.
  if (decode != 0 && decode == g_running.load(std::memory_order_relaxed)) g_held -= size < g_held ? size : g_held;
  ::operator delete(block);
}

void* BudgetRealloc(void* pointer, std::size_t old_size, std::size_t new_size) noexcept {
  void* grown = BudgetMalloc(new_size);
  if (grown == nullptr) return nullptr;  // the old block stays the caller's
  if (pointer != nullptr) {
    std::memcpy(grown, pointer, old_size < new_size ? old_size : new_size);
    BudgetFree(pointer);
  }
  return grown;
}

}  // namespace

}  // namespace tov::ui

#define STBI_MALLOC(size) ::tov::ui::BudgetMalloc(size)
#define STBI_REALLOC_SIZED(pointer, old_size, new_size) ::tov::ui::BudgetRealloc(pointer, old_size, new_size)
#define STBI_FREE(pointer) ::tov::ui::BudgetFree(pointer)
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_THREAD_LOCALS  // the decode lock guards its failure reason
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_IMPLEMENTATION
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tov::ui {

void StbPixelsFree::operator()(unsigned char* pixels) const noexcept { stbi_image_free(pixels); }

// ---------------------------------------------------------------------------
// [SECTION] checks before decoding
// ---------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::unexpected<Error> Refused(std::string message) { return MakeError(ErrorCode::InvalidArgument, std::move(message)); }

std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         std::uint32_t{bytes[at + 3]};
}

// Why the chunks of an image cannot be given to the decoder, or null when they can:
// every chunk (length, type, data, checksum) must lie within the bytes, up to IEND or
// the end of the data, so that no length the decoder reads makes it reserve more than
// there is; and no image-data chunk may be empty (the decoder would copy zero bytes
// into a buffer it has not made yet, which C does not allow). Encoders write neither.
const char* ChunkProblem(std::span<const std::uint8_t> bytes) {
  std::size_t at = sizeof kPngSignature;
  while (at < bytes.size()) {
    if (bytes.size() - at < 12) return "a chunk runs past the end of the data";
    const std::uint32_t length = BigEndian32(bytes, at);
    if (length > bytes.size() - at - 12) return "a chunk runs past the end of the data";
    const std::uint8_t* type = bytes.data() + at + 4;
    if (length == 0 && std::memcmp(type, "IDAT", 4) == 0) return "it has an empty image-data chunk";
    at += 12 + std::size_t{length};
    if (std::memcmp(type, "IEND", 4) == 0) break;
  }
  return nullptr;
}

const char* StbReason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "unknown reason";
}

// One decode: holds the decoder for itself and starts and ends its count, however
// the decode ends.
struct BudgetScope {
  BudgetScope() : hold(g_decode_lock) {
    g_held = 0;
    g_running.store(++g_decodes, std::memory_order_relaxed);
  }
  ~BudgetScope() {
    g_running.store(0, std::memory_order_relaxed);
    g_held = 0;
  }
  std::lock_guard<std::mutex> hold;
};

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] decoding
// ---------------------------------------------------------------------------

Result<DecodedIcon> DecodeIcon(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Refused("the icon is empty");
  if (bytes.size() > kMaxIconBytes) {
    return Refused(fmt::format("the icon has {} bytes, more than the {} allowed", bytes.size(), kMaxIconBytes));
  }
  if (bytes.size() < sizeof kPngSignature || std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0) {
    return Refused("the icon is not a PNG image");
  }

  // The size the image claims is checked before anything is allocated for it. A PNG
  // begins with its IHDR chunk, whose first eight bytes are the width and the height;
  // the decoder's own header check follows, for everything else in it.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const std::uint32_t claimed_width = BigEndian32(bytes, 16);
    const std::uint32_t claimed_height = BigEndian32(bytes, 20);
    if (claimed_width > kMaxIconSide || claimed_height > kMaxIconSide) {
      return Refused(fmt::format("the icon is {}x{} pixels, at most {}x{} are allowed", claimed_width, claimed_height,
                                 kMaxIconSide, kMaxIconSide));
    }
  }
  if (const char* problem = ChunkProblem(bytes); problem != nullptr) {
    return Refused(fmt::format("the icon cannot be decoded, {}", problem));
  }
  const auto length = static_cast<int>(bytes.size());  // bounded by kMaxIconBytes above
  BudgetScope budget;
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
    return Refused(fmt::format("the icon's header cannot be read, {}", StbReason()));
  }
  if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) {
    return Refused(fmt::format("the icon is {}x{} pixels, at most {}x{} are allowed", width, height, kMaxIconSide,
                               kMaxIconSide));
  }

  DecodedIcon icon;
  int decoded_channels = 0;
  icon.pixels.reset(stbi_load_from_memory(bytes.data(), length, &icon.width, &icon.height, &decoded_channels, 4));
  if (!icon.pixels) return Refused(fmt::format("the icon cannot be decoded, {}", StbReason()));
  // The decoder read the same header; anything else would make the pixel count a lie.
  if (icon.width != width || icon.height != height) {
    return Refused(fmt::format("the icon decoded to {}x{} pixels, its header says {}x{}", icon.width, icon.height,
                               width, height));
  }
  return icon;
}

}  // namespace tov::ui
