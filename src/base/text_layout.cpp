// Visual order and Arabic joining through FriBidi; see text_layout.h.
#include "tov/base/text_layout.h"

#include <fribidi.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace tov::text {
namespace {

// The cache is bounded in entries and in bytes: console lines are outside input.
constexpr std::size_t kMaxCachedEntries = 1024;
constexpr std::size_t kMaxCachedBytes = std::size_t{1} << 20;
// Longer texts are laid out every time instead of filling the cache.
constexpr std::size_t kMaxCachedText = 4096;

// Looks a text up without making a string of it first.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct Cache {
  std::mutex lock;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> laid_out;
  std::size_t bytes = 0;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

void LayOutLine(std::string_view line, std::string& out, std::vector<FriBidiChar>& logical,
                std::vector<FriBidiChar>& visual) {
  logical.clear();
  // Dear ImGui's own decoding, so that what is laid out is what it would have drawn (a
  // malformed byte becomes U+FFFD and decoding always moves on).
  const char* end = line.data() + line.size();
  for (const char* at = line.data(); at < end;) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, at, end);
    logical.push_back(static_cast<FriBidiChar>(c));
    at += length > 0 ? length : 1;
  }
  if (logical.empty()) return;
  visual.assign(logical.size(), 0);
  // The line's own first strong character decides its direction.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  // Reorders, mirrors and, for Arabic, joins (FriBidi's default and Arabic flags).
  if (fribidi_log2vis(logical.data(), static_cast<FriBidiStrIndex>(logical.size()), &direction, visual.data(), nullptr,
                      nullptr, nullptr) == 0) {
    out.append(line);  // as typed rather than nothing
    return;
  }
  for (FriBidiChar c : visual) {
    // Joining can leave a placeholder where two letters became one ligature.
    if (c == 0xFEFF || c == 0) continue;
    char bytes[5];
    out.append(bytes, static_cast<std::size_t>(ImTextCharToUtf8(bytes, c)));
  }
}

std::string LayOut(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::vector<FriBidiChar> logical, visual;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (NeedsVisualLayout(line)) {
      LayOutLine(line, out, logical, visual);
    } else {
      out.append(line);
    }
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

}  // namespace

bool NeedsVisualLayout(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0xD6) continue;
    // U+0590..U+07FF: Hebrew, Arabic, Syriac, Arabic Supplement, Thaana, N'Ko.
    if (b <= 0xDF) return true;
    if (i + 1 >= text.size()) return false;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    // U+0800..U+08FF: Samaritan, Mandaic, Arabic Extended.
    if (b == 0xE0 && next >= 0xA0 && next <= 0xA3) return true;
    // U+200F and U+202B/U+202E/U+2067: right-to-left marks and embeddings.
    if (b == 0xE2 && next == 0x80 && i + 2 < text.size()) {
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (third == 0x8F || third == 0xAB || third == 0xAE) return true;
    }
    // U+FB1D..U+FDFF and U+FE70..U+FEFF: Hebrew and Arabic presentation forms.
    if (b == 0xEF && ((next >= 0xAC && next <= 0xB7) || (next >= 0xB9 && next <= 0xBB))) return true;
  }
  return false;
}

std::string VisualLayout(std::string_view logical) {
  if (!NeedsVisualLayout(logical)) return std::string(logical);
  if (logical.size() > kMaxCachedText) return LayOut(logical);
  Cache& cache = TheCache();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (auto found = cache.laid_out.find(logical); found != cache.laid_out.end()) return found->second;
  }
  // Laid out outside the lock; two threads laying out the same text both get it right.
  std::string shown = LayOut(logical);
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.laid_out.size() >= kMaxCachedEntries || cache.bytes + logical.size() + shown.size() > kMaxCachedBytes) {
    cache.laid_out.clear();
    cache.bytes = 0;
  }
  if (cache.laid_out.emplace(std::string(logical), shown).second) cache.bytes += logical.size() + shown.size();
  return shown;
}

}  // namespace tov::text
