// Icon decoding and the icon cache: untrusted bytes give a clear refusal before any
// pixel memory is taken, good icons become registered RGBA textures, and every icon id
// is asked for once per cache.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "achievement_fixture.h"
#include "error_matchers.h"
#include "overlays/achievement_icons.h"

namespace tov::test {
namespace {

using ui::DecodeIcon;
using ui::IconCache;

std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> png, std::size_t keep) {
  png.resize(keep);
  return png;
}

// The signature, an IHDR chunk for `width` x `height` RGBA and its checksum space.
std::vector<std::uint8_t> Header(std::uint32_t width, std::uint32_t height) { return PngHeaderClaiming(width, height); }

void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG of 3 x 2 pixels whose data chunk claims 1.2 GB and holds a few bytes: what the
// fuzzer found to make the decoder reserve the whole claim before reading any of it.
std::vector<std::uint8_t> ChunkClaimingAGigabyte() {
  std::vector<std::uint8_t> png = Header(3, 2);
  Append32(png, 0x49440013u);
  png.insert(png.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x63, 0x10, 0x50, 0x30, 0x80, 0x20, 0x06, 0x00});
  return png;
}

// A 512 x 512 RGBA image (within the bound) whose compressed data inflates to
// `inflated` bytes of zeros, about a thousand times more than it takes: a fixed-code
// deflate block of one zero and then copies of 258 bytes from one byte back.
std::vector<std::uint8_t> InflatingWithoutEnd(std::size_t inflated) {
  std::vector<std::uint8_t> deflate = {0x78, 0x01};
  std::uint32_t bits = 0;
  int count = 0;
  auto put = [&](std::uint32_t value, int width, bool reversed) {
    for (int i = 0; i < width; ++i) {
      const int bit = reversed ? (value >> (width - 1 - i)) & 1 : (value >> i) & 1;
      bits |= static_cast<std::uint32_t>(bit) << count;
      if (++count == 8) {
        deflate.push_back(static_cast<std::uint8_t>(bits));
        bits = 0;
        count = 0;
      }
    }
  };
  put(1, 1, false);           // the last block
  put(1, 2, false);           // fixed codes
  put(0x30, 8, true);         // the literal 0
  for (std::size_t done = 1; done < inflated; done += 258) {
    put(0xC5, 8, true);       // length 258
    put(0, 5, true);          // distance 1
  }
  put(0, 7, true);            // end of block
  if (count != 0) deflate.push_back(static_cast<std::uint8_t>(bits));
  Append32(deflate, 1);       // the checksum (not checked)

  std::vector<std::uint8_t> png = Header(512, 512);
  Append32(png, static_cast<std::uint32_t>(deflate.size()));
  png.insert(png.end(), {'I', 'D', 'A', 'T'});
  png.insert(png.end(), deflate.begin(), deflate.end());
  Append32(png, 0);
  Append32(png, 0);
  png.insert(png.end(), {'I', 'E', 'N', 'D'});
  Append32(png, 0);
  return png;
}

// A 4 x 3 image whose first image-data chunk is empty (found by fuzzing: the decoder
// copied its zero bytes into a buffer it had not made).
std::vector<std::uint8_t> EmptyDataChunk() {
  std::vector<std::uint8_t> png = Header(4, 3);
  Append32(png, 0);
  png.insert(png.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x63, 0x60});
  return png;
}

std::vector<std::uint8_t> WithCorruptData(std::vector<std::uint8_t> png) {
  // Past the signature and the IHDR chunk (33 bytes) lies the compressed image data.
  for (std::size_t i = 41; i < png.size() - 12; ++i) png[i] ^= 0x5A;
  return png;
}

struct RefusalCase {
  const char* label;
  std::vector<std::uint8_t> bytes;
  const char* reason;  // what the refusal's message starts with
};

class DecodeIconRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DecodeIconRefusalTest, RefusesWithTheReason) {
  const RefusalCase& c = GetParam();
  Result<ui::DecodedIcon> decoded = DecodeIcon(c.bytes);
  EXPECT_THAT(decoded, FailsWith(ErrorCode::InvalidArgument, ::testing::StartsWith(c.reason)));
}

const std::vector<std::uint8_t> kGoodPng = SolidPng(64, 64, {200, 30, 40, 255});

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeIconRefusalTest,
    ::testing::Values(
        RefusalCase{"Empty", {}, "the icon is empty"},
        RefusalCase{"Text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "the icon is not a PNG image"},
        RefusalCase{"Jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0}, "the icon is not a PNG image"},
        RefusalCase{"Bmp", {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0}, "the icon is not a PNG image"},
        RefusalCase{"SignatureOnly", Truncated(kGoodPng, 8), "the icon's header cannot be read"},
        RefusalCase{"TruncatedHeader", Truncated(kGoodPng, 20), "the icon cannot be decoded, a chunk runs past"},
        RefusalCase{"TruncatedData", Truncated(kGoodPng, kGoodPng.size() / 2), "the icon cannot be decoded"},
        RefusalCase{"ChunkClaimsAGigabyte", ChunkClaimingAGigabyte(), "the icon cannot be decoded, a chunk runs past"},
        RefusalCase{"EmptyDataChunk", EmptyDataChunk(), "the icon cannot be decoded, it has an empty image-data chunk"},
        RefusalCase{"InflatesTo200Megabytes", InflatingWithoutEnd(std::size_t{200} << 20),
                    "the icon cannot be decoded, outofmem"},
        RefusalCase{"CorruptData", WithCorruptData(kGoodPng), "the icon cannot be decoded"},
        RefusalCase{"Claims60000x60000", PngHeaderClaiming(60000, 60000), "the icon is 60000x60000 pixels"},
        RefusalCase{"ClaimsOneGigabyte", PngHeaderClaiming(16384, 16384), "the icon is 16384x16384 pixels"},
        RefusalCase{"ClaimsZeroByZero", PngHeaderClaiming(0, 0), "the icon's header cannot be read"},
        RefusalCase{"OnePixelTooWide", PngHeaderClaiming(513, 1), "the icon is 513x1 pixels, at most 512x512"},
        RefusalCase{"OnePixelTooTall", PngHeaderClaiming(1, 513), "the icon is 1x513 pixels"},
        RefusalCase{"TooManyBytes", std::vector<std::uint8_t>(ui::kMaxIconBytes + 1, 0x89),
                    "the icon has 4194305 bytes, more than the 4194304 allowed"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

TEST(DecodeIconTest, DecodesPngToRgbaUpToTheBound) {
  for (int side : {1, 64, ui::kMaxIconSide}) {
    SCOPED_TRACE(side);
    Result<ui::DecodedIcon> decoded = DecodeIcon(SolidPng(side, side, {10, 20, 30, 40}));
    ASSERT_THAT(decoded, test::Succeeds());
    EXPECT_EQ(decoded->width, side);
    EXPECT_EQ(decoded->height, side);
    const unsigned char* last = decoded->pixels.get() + (static_cast<std::size_t>(side) * side - 1) * 4;
    EXPECT_EQ(std::vector<int>(last, last + 4), (std::vector<int>{10, 20, 30, 40}));
  }
  // Grey without alpha still comes out as four channels.
  std::vector<std::uint8_t> grey(8 * 4, 77);
  const std::vector<std::uint8_t> png = EncodePng(8, 4, 1, grey);
  Result<ui::DecodedIcon> decoded = DecodeIcon(png);
  ASSERT_THAT(decoded, test::Succeeds());
  EXPECT_EQ(std::vector<int>(decoded->pixels.get(), decoded->pixels.get() + 4), (std::vector<int>{77, 77, 77, 255}));
}

// Decodes on several threads at once each get the whole budget, and pixels freed
// long after their decode (on another thread) leave a later decode's count alone: the
// largest icon still decodes after all of it.
TEST(DecodeIconTest, DecodesOnManyThreadsKeepEveryBudgetApart) {
  const std::vector<std::uint8_t> small = SolidPng(64, 64, {1, 2, 3, 4});
  const std::vector<std::uint8_t> largest = SolidPng(ui::kMaxIconSide, ui::kMaxIconSide, {5, 6, 7, 8});
  std::vector<ui::DecodedIcon> kept;  // freed at the end, after every other decode
  std::mutex kept_lock;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        Result<ui::DecodedIcon> decoded = DecodeIcon(i % 10 == t ? largest : small);
        if (!decoded) {
          ++failures;
          continue;
        }
        if (i % 3 == 0) {
          std::lock_guard hold(kept_lock);
          kept.push_back(std::move(*decoded));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  Result<ui::DecodedIcon> last = DecodeIcon(largest);
  ASSERT_THAT(last, test::Succeeds());
  kept.clear();
  Result<ui::DecodedIcon> after = DecodeIcon(largest);
  EXPECT_TRUE(after) << "pixels freed after their decode leave the next count alone";
}

// ---------------------------------------------------------------------------
// The cache, inside real frames of a GUI host

class IconCacheTest : public AchievementGuiTest {
 protected:
  struct Empty final : ui::DialogBase {
    bool Draw(ImGuiIO&) override { return true; }
  };
  // Something on screen, so that frames run (a GUI host without dialogs draws none).
  void SetUp() override {
    AchievementGuiTest::SetUp();
    host_->Show(&running_);
  }
  // Asks the cache inside the host's context, as a dialog's Draw does.
  ImTextureData* Get(IconCache& cache, std::uint32_t icon_id) {
    return InHost([&] { return cache.GetIcon(MakeAchievement(7, "a", 1, false, icon_id)); });
  }
  // Asks for `ids` in one frame after another (they stay in view) until every fetch has
  // finished; what the last frame got.
  std::vector<ImTextureData*> Settle(IconCache& cache, const std::vector<std::uint32_t>& ids) {
    std::vector<ImTextureData*> got;
    const bool settled = FramesUntil([&] {
      got.clear();
      for (std::uint32_t id : ids) got.push_back(Get(cache, id));
      return cache.FetchesInFlight() == 0;
    });
    EXPECT_TRUE(settled) << "the fetches did not finish";
    return got;
  }
  Empty running_;
};

TEST_F(IconCacheTest, GoodIconBecomesARegisteredRgbaTextureMadeOnce) {
  provider_.SetIcon(3, SolidPng(48, 32, {255, 128, 0, 255}));
  {
    IconCache cache(&provider_);
    EXPECT_EQ(Get(cache, 3), nullptr) << "no icon until its fetch has finished";
    ImTextureData* texture = Settle(cache, {3})[0];
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Format, ImTextureFormat_RGBA32);
    EXPECT_EQ(texture->Width, 48);
    EXPECT_EQ(texture->Height, 32);
    EXPECT_EQ(texture->BytesPerPixel, 4);
    EXPECT_TRUE(texture->UseColors);
    EXPECT_EQ(texture->Status, ImTextureStatus_WantCreate) << "the renderer is asked to upload it";
    const auto* pixel = static_cast<const std::uint8_t*>(texture->GetPixelsAt(47, 31));
    EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{255, 128, 0, 255}));
    EXPECT_EQ(UserTextureCount(), 1);

    // A frame lists it among the textures for the renderer.
    ImDrawData* data = Frame();
    ASSERT_NE(data, nullptr);
    EXPECT_NE(std::find(data->Textures->begin(), data->Textures->end(), texture), data->Textures->end());
    EXPECT_EQ(texture->Status, ImTextureStatus_OK);

    EXPECT_EQ(Get(cache, 3), texture) << "the same id gives the same texture";
    EXPECT_EQ(provider_.IconRequests(3), 1) << "and is asked for once";
    EXPECT_EQ(cache.TextureCount(), 1u);
    EXPECT_EQ(cache.TextureBytes(), 48u * 32u * 4u);
  }
  // Destroyed with no context current, as a detach between frames does it.
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_EQ(UserTextureCount(), 0) << "the cache unregistered its texture from the host's context";
}

TEST_F(IconCacheTest, FailuresAreRememberedPerIdAndNeverAskedAgain) {
  provider_.SetIcon(1, SolidPng(8, 8, {1, 2, 3, 4}));
  provider_.SetIcon(2, {});                               // empty
  provider_.SetIcon(3, PngHeaderClaiming(60000, 60000));  // refused by the bound
  provider_.SetIcon(4, {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  // 5 is unknown to the provider: it answers NotFound.
  IconCache cache(&provider_);
  for (int round = 0; round < 3; ++round) {
    const std::vector<ImTextureData*> got = Settle(cache, {1, 2, 3, 4, 5, 0});
    EXPECT_NE(got[0], nullptr);
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], nullptr) << i;
  }
  for (std::uint32_t id : {1u, 2u, 3u, 4u, 5u}) EXPECT_EQ(provider_.IconRequests(id), 1) << id;
  EXPECT_EQ(provider_.IconRequests(0), 0) << "icon id 0 means no icon: nothing is asked";
  EXPECT_EQ(cache.textures.size(), 5u) << "one entry per id asked for, failures included";
  EXPECT_EQ(cache.TextureCount(), 1u);
  EXPECT_EQ(UserTextureCount(), 1);
}

TEST_F(IconCacheTest, ThrowingOrMissingProviderGivesNoIcon) {
  provider_.SetIcon(1, SolidPng(8, 8, {1, 2, 3, 4}));
  provider_.throw_on_icon = true;
  IconCache throwing(&provider_);
  EXPECT_EQ(Settle(throwing, {1})[0], nullptr);
  EXPECT_EQ(Settle(throwing, {1})[0], nullptr);
  EXPECT_EQ(provider_.IconRequests(1), 1);

  IconCache none(nullptr);
  EXPECT_EQ(Get(none, 1), nullptr);
  EXPECT_EQ(none.textures.size(), 1u) << "the failure is remembered";
  EXPECT_EQ(UserTextureCount(), 0);
}

// A provider whose icons take long (here: until the test lets them go) never holds up
// a frame: the frame asks, shows no icon, and goes on; the icon comes in a later frame.
TEST_F(IconCacheTest, TheProviderIsAskedOffTheFrameAndTheIconComesLater) {
  provider_.SetIcon(1, SolidPng(8, 8, {9, 8, 7, 255}));
  provider_.HoldIcons(true);
  IconCache cache(&provider_);
  EXPECT_EQ(Get(cache, 1), nullptr);
  ASSERT_TRUE(provider_.WaitForHeldCall()) << "the fetch did not start";
  // The frame asked and returned while the provider was still inside GetIcon.
  EXPECT_EQ(provider_.IconCallsRunning(), 1);
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(Get(cache, 1), nullptr) << "no icon while its fetch runs";
  }
  EXPECT_EQ(provider_.IconCallsRunning(), 1);
  EXPECT_EQ(cache.FetchesInFlight(), 1u);
  provider_.HoldIcons(false);
  EXPECT_NE(Settle(cache, {1})[0], nullptr);
  EXPECT_NE(provider_.LastIconThread(), std::this_thread::get_id()) << "the provider was called on the frame's thread";
  EXPECT_EQ(provider_.IconRequests(1), 1);
}

// Many large icons scrolled past (a window of rows in view, moving on): the pixels kept
// stay within the cache's budget, the icons in view are all there, and what went out
// of view is unregistered, so the renderer frees its copies too.
TEST_F(IconCacheTest, LargeIconsScrolledPastStayWithinTheBudget) {
  constexpr std::uint32_t kIcons = 72;  // 72 MiB of pixels, over twice the budget
  constexpr std::uint32_t kInView = 8;
  const std::vector<std::uint8_t> large = SolidPng(ui::kMaxIconSide, ui::kMaxIconSide, {40, 80, 120, 255});
  for (std::uint32_t id = 1; id <= kIcons; ++id) provider_.SetIcon(id, large);
  const std::size_t icon_bytes = std::size_t{ui::kMaxIconSide} * ui::kMaxIconSide * 4;
  IconCache cache(&provider_);
  for (std::uint32_t first = 1; first + kInView - 1 <= kIcons; first += kInView / 2) {
    std::vector<std::uint32_t> view;
    for (std::uint32_t id = first; id < first + kInView; ++id) view.push_back(id);
    const std::vector<ImTextureData*> got = Settle(cache, view);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NE(got[i], nullptr) << "icon " << view[i] << " in view";
    EXPECT_LE(static_cast<std::size_t>(UserTextureCount()) * icon_bytes, ui::kIconCacheBytes);
    EXPECT_LE(cache.TextureBytes(), ui::kIconCacheBytes);
  }
  // Scrolled back to the top: the first icons are fetched again.
  EXPECT_NE(Settle(cache, {1})[0], nullptr);
  EXPECT_EQ(provider_.IconRequests(1), 2);
}

// Icon ids without end (every row its own, each failing): the cache remembers a
// bounded number of them.
TEST_F(IconCacheTest, IconIdsWithoutEndAreRememberedUpToTheBound) {
  IconCache cache(&provider_);
  const std::uint32_t ids = static_cast<std::uint32_t>(ui::kIconCacheEntries) + 200;
  for (std::uint32_t first = 1; first <= ids; first += 8) {
    std::vector<std::uint32_t> view;
    for (std::uint32_t id = first; id < first + 8; ++id) view.push_back(id);
    Settle(cache, view);
    ASSERT_LE(cache.textures.size(), ui::kIconCacheEntries);
  }
  EXPECT_EQ(provider_.IconRequests(ids), 1);
}

}  // namespace
}  // namespace tov::test
