// LogCaptureSink: sequences, the bounded ring, CopySince, and concurrent
// writers with a reader.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tov/base/log.h"

namespace {

using tov::log::CapturedMessage;
using tov::log::Level;
using tov::log::LogCaptureSink;
using tov::log::LogCategory;
using tov::log::LogMessage;

// Tests a sink that keeps the newest log messages in a bounded ring for a reader that polls it.
// Each message gets the next sequence number, starting at 1. CopySince appends the kept messages
// from the given sequence on and returns the sequence to ask for next, so a reader passes each
// result into its next call. Most tests write to the sink directly, and one goes through the
// logging core.
const LogCategory kCategory{"test.capture", "capture tests", 0xFFFF};

void Put(LogCaptureSink& sink, std::string_view text, Level level = Level::Info, std::int64_t time = 0) {
  // Calling the sink itself skips the category threshold and leaves the time to the caller.
  sink.Write(LogMessage{&kCategory, level, text, time});
}

std::vector<std::string> Texts(const std::vector<CapturedMessage>& messages) {
  std::vector<std::string> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

TEST(LogCapture, SequencesStartAtOneAndCopySinceReturnsTheNext) {
  LogCaptureSink sink(8);
  EXPECT_EQ(sink.GetLatestSequence(), 0u);
  std::vector<CapturedMessage> out;
  // With nothing stored the answer is already 1, the sequence the first message will get.
  EXPECT_EQ(sink.CopySince(0, out), 1u);
  EXPECT_TRUE(out.empty());

  Put(sink, "a", Level::Warn, 11);
  Put(sink, "b");
  Put(sink, "c");
  EXPECT_EQ(sink.GetLatestSequence(), 3u);

  // Asking from 0 means from the start. Three messages are stored, so the next sequence is 4.
  EXPECT_EQ(sink.CopySince(0, out), 4u);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].sequence, 1u);
  EXPECT_EQ(out[0].level, Level::Warn);
  EXPECT_EQ(out[0].category, "test.capture");
  EXPECT_EQ(out[0].time_ns, 11);
  EXPECT_EQ(out[2].sequence, 3u);

  // Only what is new, appended to what the caller already has.
  Put(sink, "d");
  // The given sequence is included: message 4 is "d", and it lands behind the three already in
  // out.
  const std::uint64_t next = sink.CopySince(4, out);
  EXPECT_EQ(next, 5u);
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"a", "b", "c", "d"}));
  out.clear();
  EXPECT_EQ(sink.CopySince(next, out), 5u);
  EXPECT_TRUE(out.empty());
}

TEST(LogCapture, RingKeepsOnlyTheNewest) {
  LogCaptureSink sink(3);
  EXPECT_EQ(sink.GetCapacity(), 3u);
  // Five messages in three places push out 1 and 2, but numbering goes on: the oldest kept is 3
  // and the next is 6.
  for (const char* text : {"1", "2", "3", "4", "5"}) Put(sink, text);
  std::vector<CapturedMessage> out;
  EXPECT_EQ(sink.CopySince(0, out), 6u);
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(out.front().sequence, 3u);
  // A reader that fell behind gets what is still kept.
  out.clear();
  // Message 2 is gone, so the copy starts at 3 and still returns three messages.
  sink.CopySince(2, out);
  EXPECT_EQ(out.size(), 3u);
  out.clear();
  sink.CopySince(5, out);
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"5"}));
}

TEST(LogCapture, CapacityIsAtLeastOne) {
  LogCaptureSink sink(0);
  EXPECT_EQ(sink.GetCapacity(), 1u);
  Put(sink, "x");
  Put(sink, "y");
  std::vector<CapturedMessage> out;
  sink.CopySince(0, out);
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"y"}));
}

TEST(LogCapture, ReceivesMessagesThroughTheCore) {
  LogCaptureSink sink(16);
  {
    // The guard detaches the sink at the end of this block, before the messages are read.
    tov::ScopeGuard attached = tov::log::AttachSink(sink);
    tov::log::Write(kCategory, Level::Error, "disk {} is {}", "sda", "full");
  }
  std::vector<CapturedMessage> out;
  sink.CopySince(0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "disk sda is full");
  EXPECT_EQ(out[0].level, Level::Error);
  // The core stamps the time itself, unlike Put, whose default is 0.
  EXPECT_GT(out[0].time_ns, 0);
}

TEST(LogCapture, ConcurrentWritersAndReader) {
  constexpr std::size_t kCapacity = 64;
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 2000;
  LogCaptureSink sink(kCapacity);
  std::atomic<int> writers_done{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < kPerWriter; ++i) Put(sink, "m");
      writers_done.fetch_add(1);
    });
  }
  // The reader polls like the console does and checks every batch.
  std::uint64_t next = 0;
  std::uint64_t last_seen = 0;
  std::size_t batches = 0;
  bool in_order = true, within_capacity = true, after_previous = true;
  while (true) {
    // This must be read before the copy. If it were read afterwards, a writer could add messages
    // and finish between the two steps, and the loop would end without seeing them.
    const bool finished = writers_done.load() == kWriters;
    std::vector<CapturedMessage> batch;
    next = sink.CopySince(next, batch);
    if (batch.size() > kCapacity) within_capacity = false;
    for (const auto& message : batch) {
      if (message.sequence <= last_seen) after_previous = false;
      // The batch is contiguous in its vector, so the element before this one is the previous
      // message; the first has none. Gaps between batches are allowed, because the ring may
      // overwrite messages the reader has not fetched.
      if (!batch.empty() && &message != &batch.front() && message.sequence != (&message - 1)->sequence + 1) {
        in_order = false;
      }
      last_seen = message.sequence;
    }
    if (!batch.empty()) {
      EXPECT_EQ(next, batch.back().sequence + 1);
    }
    ++batches;
    if (finished) break;
  }
  for (auto& writer : writers) writer.join();
  EXPECT_TRUE(in_order) << "a batch is not a run of consecutive sequences";
  EXPECT_TRUE(after_previous) << "a batch repeated or went back";
  EXPECT_TRUE(within_capacity);
  // Four writers with 2000 messages each use up sequences 1 to 8000 with no number lost or given
  // twice.
  EXPECT_EQ(sink.GetLatestSequence(), static_cast<std::uint64_t>(kWriters * kPerWriter));
  EXPECT_EQ(last_seen, sink.GetLatestSequence());
  std::vector<CapturedMessage> all;
  sink.CopySince(0, all);
  // Far more was written than fits, so the ring is full with the last 64 messages.
  EXPECT_EQ(all.size(), kCapacity);
  EXPECT_GT(batches, 0u);
}

}  // namespace
