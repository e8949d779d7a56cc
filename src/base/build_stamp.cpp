// The build stamp, drawn as a watermark over the title's picture and put into the window's
// title: the version, the commit the build was made from and the build type, so that a
// screenshot or a bug report says exactly which build it came from.
#include "tov/base/build_stamp.h"

#include <string_view>

// TOV_BUILD_COMMIT: the short commit hash, or "unknown" outside a git checkout (written at
// build time by cmake/TovBuildCommit.cmake). TOV_BUILD_TYPE: the CMake build type.
#include "build_commit.h"

#ifndef TOV_BUILD_TYPE
#define TOV_BUILD_TYPE "unknown"
#endif

namespace tov {
namespace {
constexpr std::string_view kBuildStamp = "[tolvane-v0.11.0.0-dev." TOV_BUILD_COMMIT "-" TOV_BUILD_TYPE "]";
}  // namespace

const char* GetBuildStamp() noexcept { return kBuildStamp.data(); }

}  // namespace tov
