// The frame capture: every frame in the file or counted as dropped, a file that is
// whole once stopped, and the summary of what it holds.
#include "overlays/frame_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "dialogs/overlay_registry.h"
#include "overlays/capture_file.h"
#include "overlays/frame_time_overlay.h"
#include "settings/gui_settings.h"
#include "tov/base/background.h"

namespace tov::ui {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, gone afterwards.
class CaptureFolder {
 public:
  CaptureFolder() {
    path_ = fs::temp_directory_path() /
            ("tovui-capture-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
  }
  ~CaptureFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    if (fs::exists(path_)) {
      for (const auto& entry : fs::directory_iterator(path_)) files.push_back(entry.path());
    }
    return files;
  }

 private:
  fs::path path_;
};

struct Rows {
  std::vector<std::string> header;
  std::vector<std::uint64_t> indices;
  std::vector<double> timestamps;
};

Rows ReadRows(const fs::path& file) {
  Rows rows;
  std::ifstream in(file);
  std::string line;
  bool columns = false;
  while (std::getline(in, line)) {
    if (!columns) {
      rows.header.push_back(line);
      columns = line == kCaptureColumns;
      continue;
    }
    const std::size_t comma = line.find(',');
    rows.indices.push_back(std::stoull(line.substr(0, comma)));
    rows.timestamps.push_back(std::stod(line.substr(comma + 1)));
  }
  return rows;
}

CaptureInfo Info() {
  CaptureInfo info;
  info.build = "tovui test build";
  info.title = "Demo\ntitle";  // a line break stays on the header's line
  info.window_width = 1280;
  info.window_height = 720;
  info.mode_width = 1280;
  info.mode_height = 720;
  info.refresh_rate = 60.0f;
  return info;
}

constexpr std::int64_t kStart = 5'000'000'000;
constexpr std::int64_t kFrameNs = 16'666'667;

// Ten minutes at 60 Hz, fed as fast as the loop runs: every row is in the file, or
// counted as dropped, and the summary is that of the file.
TEST(FrameCaptureTest, TenMinutesAt60HzAreWrittenOrCounted) {
  constexpr std::uint64_t kFrames = 36'000;
  struct Case {
    const char* what;
    std::size_t buffer_rows;
    bool none_dropped;  // the buffer holds the whole run: nothing may be dropped
  };
  for (const Case& c : {Case{"default buffer", FrameCapture::kDefaultBufferRows, false},
                        Case{"buffer of the whole run", kFrames, true}}) {
    SCOPED_TRACE(c.what);
    CaptureFolder folder;
    FrameCapture capture(c.buffer_rows);
    ASSERT_TRUE(capture.Start(folder.path(), Info(), kStart).has_value());
    for (std::uint64_t i = 0; i < kFrames; ++i) {
      capture.Record(i % 600 == 599 ? 40.0f : 16.667f, kStart + static_cast<std::int64_t>(i + 1) * kFrameNs);
    }
    capture.Stop();
    ASSERT_TRUE(capture.WaitForResult(60'000));
    const std::optional<CaptureResult> result = capture.TakeResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->error.empty()) << result->error;
    EXPECT_EQ(result->rows + result->dropped, kFrames);
    if (c.none_dropped) {
      EXPECT_EQ(result->dropped, 0u);
    }
    EXPECT_EQ(result->summary.frames, result->rows);

    // One finished file, no ".part" left.
    const std::vector<fs::path> files = folder.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], result->path);
    EXPECT_EQ(files[0].extension(), ".csv");
    EXPECT_TRUE(files[0].filename().string().starts_with("frames-"));

    const Rows rows = ReadRows(files[0]);
    ASSERT_EQ(rows.indices.size(), result->rows);
    EXPECT_EQ(rows.header, (std::vector<std::string>{"# tovui frame capture", "# build: tovui test build",
                                                     "# title: Demo title", "# window: 1280x720",
                                                     "# video mode: 1280x720 @ 60 Hz", std::string(kCaptureColumns)}));
    for (std::size_t i = 1; i < rows.indices.size(); ++i) {
      ASSERT_LT(rows.indices[i - 1], rows.indices[i]) << "row " << i;
      ASSERT_LT(rows.timestamps[i - 1], rows.timestamps[i]) << "row " << i;
    }
    if (c.none_dropped) {
      EXPECT_EQ(rows.indices.back(), kFrames - 1);
      EXPECT_NEAR(rows.timestamps.back(), static_cast<double>(kFrames * kFrameNs) / 1e6, 0.001)
          << "ten minutes, from the capture's start";
      EXPECT_DOUBLE_EQ(result->summary.max_ms, 40.0);
    }

    // Read back, the file says what the capture said.
    Result<CaptureFileSummary> read = SummarizeCaptureFile(files[0]);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->summary.frames, result->summary.frames);
    EXPECT_NEAR(read->summary.average_ms, result->summary.average_ms, 1e-3);
    EXPECT_NEAR(read->summary.low_1_fps, result->summary.low_1_fps, 1e-2);
    EXPECT_EQ(read->skipped_lines, 0u);
  }
}

// Blocks the base library's background thread (one thread serves every group) until released.
class WriterStall {
 public:
  WriterStall() {
    EXPECT_TRUE(jobs_.Submit([this] {
      std::unique_lock guard(lock_);
      started_ = true;
      changed_.notify_all();
      changed_.wait_for(guard, std::chrono::seconds(20), [this] { return released_; });
    }));
    std::unique_lock guard(lock_);
    EXPECT_TRUE(changed_.wait_for(guard, std::chrono::seconds(20), [this] { return started_; }));
  }
  ~WriterStall() { Release(); }
  void Release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
  BackgroundJobs jobs_;  // last: waits for the stalled job before the members above go
};

// A writer that cannot keep up never holds up a frame: the rows beyond the buffer are
// dropped, counted and said, and the indices in the file show the gap.
TEST(FrameCaptureTest, AStalledWriterDropsRowsAndSaysHowMany) {
  CaptureFolder folder;
  FrameCapture capture(16, 4);
  std::optional<WriterStall> stall(std::in_place);
  ASSERT_TRUE(capture.Start(folder.path(), Info(), kStart).has_value());
  for (int i = 0; i < 100; ++i) capture.Record(16.0f, kStart + (i + 1) * kFrameNs);
  EXPECT_EQ(capture.Dropped(), 84u);
  stall.reset();
  // Rows after the writer caught up are kept again.
  ASSERT_TRUE(capture.IsRunning());
  capture.Stop();
  ASSERT_TRUE(capture.WaitForResult(20'000));
  const std::optional<CaptureResult> result = capture.TakeResult();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->rows, 16u);
  EXPECT_EQ(result->dropped, 84u);
  const std::string text = CaptureResultText(*result);
  EXPECT_NE(text.find("84 frames dropped from the file"), std::string::npos) << text;
  EXPECT_NE(text.find(result->path.string()), std::string::npos) << text;
  const Rows rows = ReadRows(result->path);
  ASSERT_EQ(rows.indices.size(), 16u);
  EXPECT_EQ(rows.indices.front(), 0u);
  EXPECT_EQ(rows.indices.back(), 15u);
}

TEST(FrameCaptureTest, AFolderThatCannotBeMadeIsSaid) {
  CaptureFolder folder;
  fs::create_directories(folder.path());
  const fs::path blocked = folder.path() / "a-file";
  std::ofstream(blocked) << "not a folder";
  FrameCapture capture;
  ASSERT_TRUE(capture.Start(blocked / "captures", Info(), kStart).has_value());
  capture.Record(16.0f, kStart + kFrameNs);
  capture.Stop();
  ASSERT_TRUE(capture.WaitForResult(20'000));
  const std::optional<CaptureResult> result = capture.TakeResult();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->path.empty());
  EXPECT_EQ(result->rows, 0u);
  const std::string text = CaptureResultText(*result);
  EXPECT_TRUE(text.starts_with("frame capture failed, the folder ")) << text;
}

// One capture at a time; the next one, once the last is finished, gets a file of its own
// even within the same second.
TEST(FrameCaptureTest, OneAtATimeAndEachInItsOwnFile) {
  CaptureFolder folder;
  FrameCapture capture;
  ASSERT_TRUE(capture.Start(folder.path(), Info(), kStart).has_value());
  EXPECT_FALSE(capture.Start(folder.path(), Info(), kStart).has_value()) << "while one runs";
  capture.Record(16.0f, kStart + kFrameNs);
  capture.Stop();
  capture.Record(16.0f, kStart + 2 * kFrameNs);  // after Stop: no row
  ASSERT_TRUE(capture.WaitForResult(20'000));
  EXPECT_FALSE(capture.Start(folder.path(), Info(), kStart).has_value()) << "its result not yet taken";
  const std::optional<CaptureResult> first = capture.TakeResult();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->rows, 1u);
  EXPECT_FALSE(capture.TakeResult().has_value()) << "a result is taken once";

  ASSERT_TRUE(capture.Start(folder.path(), Info(), kStart).has_value());
  capture.Record(20.0f, kStart + kFrameNs);
  capture.Stop();
  ASSERT_TRUE(capture.WaitForResult(20'000));
  const std::optional<CaptureResult> second = capture.TakeResult();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(first->path, second->path);
  EXPECT_EQ(folder.Files().size(), 2u);
}

// Destroyed while capturing (the window closes): the file is still finished.
TEST(FrameCaptureTest, DestroyedWhileRunningFinishesTheFile) {
  CaptureFolder folder;
  {
    FrameCapture capture;
    ASSERT_TRUE(capture.Start(folder.path(), Info(), kStart).has_value());
    for (int i = 0; i < 300; ++i) capture.Record(16.0f, kStart + (i + 1) * kFrameNs);
  }
  const std::vector<fs::path> files = folder.Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".csv");
  EXPECT_EQ(ReadRows(files[0]).indices.size(), 300u);
}

TEST(CaptureFileTest, ReadingBackSkipsWhatIsNoRowAndRefusesWhatIsNoCapture) {
  CaptureFolder folder;
  fs::create_directories(folder.path());
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    std::size_t frames;
    std::size_t skipped;
  };
  const Case cases[] = {
      {"plain", "# build: x\nindex,timestamp_ms,frame_ms\n0,10.000,10.000\n1,30.000,20.000\n", true, 2, 0},
      {"crlf", "index,timestamp_ms,frame_ms\r\n0,10.000,10.000\r\n1,30.000,20.000\r\n", true, 2, 0},
      {"no final line break", "index,timestamp_ms,frame_ms\n0,10.000,10.000\n1,30.000,20.000", true, 2, 0},
      {"bad rows", "index,timestamp_ms,frame_ms\n0,10.000,10.000\nx\n1,2\n2,3,-4\n3,4,abc\n4,5,20\n", true, 2, 4},
      {"overlong line", "index,timestamp_ms,frame_ms\n" + std::string(10000, '7') + "\n0,1,10\n", true, 1, 1},
      {"no column line", "0,10.000,10.000\n", false, 0, 0},
      {"empty", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    const fs::path file = folder.path() / "capture.csv";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    Result<CaptureFileSummary> read = SummarizeCaptureFile(file);
    ASSERT_EQ(read.has_value(), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(read.error().code, ErrorCode::InvalidArgument) << c.what;
      continue;
    }
    EXPECT_EQ(read->summary.frames, c.frames) << c.what;
    EXPECT_EQ(read->skipped_lines, c.skipped) << c.what;
  }
  Result<CaptureFileSummary> missing = SummarizeCaptureFile(folder.path() / "none.csv");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

// The HUD hands every frame it keeps to a running capture and shows the summary of the
// finished file.
TEST(FrameCaptureTest, TheHudCapturesTheFramesItDraws) {
  CaptureFolder folder;
  GuiSettings settings;
  OverlayContext context{};
  context.gui_settings = &settings;
  FrameTimeOverlayDialog hud(context);
  FrameCapture& capture = hud.Capture();
  ASSERT_TRUE(capture.Start(folder.path(), Info(), kStart).has_value());
  for (int i = 0; i < 120; ++i) hud.Sample(0.016f, i, kStart + (i + 1) * kFrameNs);
  hud.SetCapturing(false);
  ASSERT_TRUE(capture.WaitForResult(20'000));
  hud.CollectCaptureResult(kStart);
  EXPECT_TRUE(hud.Notice().starts_with("frame capture saved to " + (folder.path() / "frames-").string()))
      << hud.Notice();
  EXPECT_NE(hud.Notice().find("119 frames"), std::string::npos) << "the first frame drawn is no frame time";
}

}  // namespace
}  // namespace tov::ui
