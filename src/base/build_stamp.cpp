// The build stamp, drawn as a watermark over the title's picture.
#include "tov/base/build_stamp.h"

#include <string_view>

namespace tov {
namespace {
constexpr std::string_view kBuildStamp = "[tolvane-v0.11.0.0-dev.unknown-Release]";
static_assert(kBuildStamp.size() == 39);
}  // namespace

const char* GetBuildStamp() noexcept { return kBuildStamp.data(); }

}  // namespace tov
