// The build stamp shown as a watermark over the title's picture.
#pragma once

#include "tov/base/export.h"

namespace tov {
/// "[tolvane-v0.11.0.0-dev.COMMIT-TYPE]", COMMIT being the short commit hash of the build
/// ("unknown" for a tree without git) and TYPE its build type ("RelWithDebInfo"): static
/// text. Threads: any.
TOV_BASE_API const char* GetBuildStamp() noexcept;
}  // namespace tov
