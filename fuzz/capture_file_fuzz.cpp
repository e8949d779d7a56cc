// Frame capture files, as tovhost --summarize reads any file it is given.
//
// Checked on every input: reading ends with a summary or an error; a summary counts at
// least one frame or none at all, its figures are finite and ordered (min <= average <=
// max, min <= p97 <= max) and its lows are no faster than the fastest frame.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "overlays/capture_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // fmemopen needs a buffer
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  const tov::Result<tov::ui::CaptureFileSummary> read = tov::ui::SummarizeCaptureStream(file, "input");
  std::fclose(file);
  if (!read) return 0;
  const tov::ui::FrameSummary& s = read->summary;
  if (s.frames == 0) return 0;
  for (double figure : {s.total_ms, s.average_ms, s.min_ms, s.max_ms, s.p97_ms, s.fps, s.low_1_fps, s.low_01_fps}) {
    Check(std::isfinite(figure) && figure >= 0.0);
  }
  const double slack = 1e-6 * s.max_ms + 1e-9;
  Check(s.min_ms <= s.average_ms + slack && s.average_ms <= s.max_ms + slack);
  Check(s.min_ms <= s.p97_ms && s.p97_ms <= s.max_ms);
  if (s.min_ms > 0.0) Check(s.low_1_fps <= 1000.0 / s.min_ms * (1.0 + 1e-6));
  return 0;
}
