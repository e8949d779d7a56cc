// Build stamp, error code names, and the third-party code the library
// compiles in and exports (Dear ImGui, stb_image, stb_image_write).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "tov/base/build_stamp.h"
#include "tov/base/error.h"

namespace {

// What `command` prints on its first line, or nothing when it fails.
std::optional<std::string> FirstLineOf(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  if (::pclose(pipe) != 0) return std::nullopt;
  if (const auto end = out.find('\n'); end != std::string::npos) out.resize(end);
  return out;
}

// The commit the stamp must name: the source tree's own HEAD, or "unknown" when the tree is
// no git checkout of its own (or git is missing).
std::string ExpectedCommit() {
  const std::string source = TOV_TEST_SOURCE_DIR;
  const auto top = FirstLineOf("git -C '" + source + "' rev-parse --show-toplevel");
  std::error_code ec;
  if (!top || !std::filesystem::equivalent(*top, source, ec)) return "unknown";
  return FirstLineOf("git -C '" + source + "' rev-parse --short HEAD").value_or("unknown");
}

TEST(BuildStampTest, NamesTheVersionCommitAndBuildType) {
  const std::string_view stamp = tov::GetBuildStamp();
  EXPECT_EQ(stamp, "[tolvane-v0.11.0.0-dev." + ExpectedCommit() + "-" + TOV_TEST_BUILD_TYPE + "]");
  EXPECT_EQ(tov::GetBuildStamp(), tov::GetBuildStamp()) << "static text, not a new string each call";
}

TEST(ErrorCodeNameTest, EveryCodeHasItsName) {
  using tov::ErrorCode;
  const std::pair<ErrorCode, const char*> names[] = {
      {ErrorCode::None, "none"},
      {ErrorCode::Unknown, "unknown"},
      {ErrorCode::InvalidArgument, "invalid argument"},
      {ErrorCode::OutOfMemory, "out of memory"},
      {ErrorCode::IoError, "i/o error"},
      {ErrorCode::ParseError, "parse error"},
      {ErrorCode::InvalidState, "invalid state"},
      {ErrorCode::Unsupported, "unsupported"},
      {ErrorCode::Unavailable, "unavailable"},
      {ErrorCode::AlreadyExists, "already exists"},
      {ErrorCode::NotFound, "not found"},
      {ErrorCode::Refused, "refused"},
      {ErrorCode::MissingDependency, "missing dependency"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(tov::ErrorCodeName(code), name);
  // A value outside the table falls back to the text of ErrorCode::Unknown, so the name alone
  // cannot tell the two apart.
  EXPECT_EQ(tov::ErrorCodeName(static_cast<ErrorCode>(77)), "unknown");
  EXPECT_EQ(static_cast<int>(ErrorCode::MissingDependency), 12);
}

// Other binaries reach these through the dynamic symbol table, not only
// through this test's link: look them up by name.
TEST(ThirdPartyExportsTest, ImGuiAndStbAreExportedByName) {
  // The first two are mangled C++ names that include the parameter types, so a changed signature
  // fails here as well. The stb functions have C linkage and keep their plain names.
  for (const char* symbol : {"_ZN5ImGui13CreateContextEP11ImFontAtlas", "_ZN5ImGui8NewFrameEv",
                             "stbi_load_from_memory", "stbi_image_free", "stbi_write_png_to_func"}) {
    EXPECT_NE(dlsym(RTLD_DEFAULT, symbol), nullptr) << symbol;
  }
}

TEST(ThirdPartyExportsTest, ImGuiRunsAFrame) {
  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  ASSERT_NE(context, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // a test leaves no imgui.ini in the folder it ran in
  io.DisplaySize = ImVec2(320, 240);
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  // A new window sizes itself during its first frame and draws from the second.
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    ImGui::Begin("Probe##tov");
    ImGui::TextUnformatted("hello");
    ImGui::End();
    ImGui::Render();
  }
  ImDrawData* draw_data = ImGui::GetDrawData();
  ASSERT_NE(draw_data, nullptr);
  EXPECT_GT(draw_data->TotalVtxCount, 0);
  ImGui::DestroyContext(context);
  EXPECT_GE(IMGUI_VERSION_NUM, 19200);
  EXPECT_LE(IMGUI_VERSION_NUM, 19299);
}

TEST(ThirdPartyExportsTest, PngRoundTripThroughStb) {
  // Red, green and blue pixels show swapped channels, and the last one's alpha of 40 shows a lost
  // or multiplied alpha.
  const unsigned char pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40};
  std::vector<unsigned char> png;
  // The encoder takes a plain function pointer, so the lambda captures nothing and gets the vector
  // through context. It appends, which keeps the result whole if the data comes in several pieces.
  const auto sink = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  };
  ASSERT_NE(stbi_write_png_to_func(sink, &png, 2, 2, 4, pixels, 2 * 4), 0);
  // The PNG signature alone takes 8 bytes.
  ASSERT_GT(png.size(), 8u);
  int width = 0, height = 0, channels = 0;
  unsigned char* decoded =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
  ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(std::memcmp(decoded, pixels, sizeof(pixels)), 0);
  stbi_image_free(decoded);
}

}  // namespace
