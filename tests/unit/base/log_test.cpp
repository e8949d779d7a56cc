// Logging core: level names, "{}" formatting, categories and thresholds,
// sinks and their attach/detach rules.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "error_matchers.h"
#include "tov/base/log.h"

namespace {

using tov::log::Level;
using tov::log::LogCategory;
using tov::log::LogMessage;
using tov::test::FailsWith;

// ---------------------------------------------------------------------------
// Level names

TEST(LogLevels, NamesAndParsingAgree) {
  const std::pair<Level, const char*> names[] = {
      {Level::Trace, "trace"}, {Level::Dev, "dev"},     {Level::Debug, "debug"},       {Level::Info, "info"},
      {Level::Warn, "warn"},   {Level::Error, "error"}, {Level::Critical, "critical"}, {Level::Off, "off"},
  };
  for (const auto& [level, name] : names) {
    EXPECT_EQ(tov::log::LevelName(level), name);
    EXPECT_EQ(tov::log::ParseLevel(name), level) << name;
    // Each level can also be given as one digit, its numeric value; the zero byte makes the array
    // a C string.
    const char digit[] = {static_cast<char>('0' + static_cast<int>(level)), '\0'};
    EXPECT_EQ(tov::log::ParseLevel(digit), level) << digit;
  }
  EXPECT_EQ(tov::log::ParseLevel("WaRn"), Level::Warn);
  EXPECT_EQ(tov::log::ParseLevel("CRITICAL"), Level::Critical);
  // A prefix, a longer word, a leading zero or a blank at either end is refused, so callers must
  // trim their text first.
  for (const char* bad : {"", "8", "07", "warning", "inf", " info", "info "}) {
    EXPECT_EQ(tov::log::ParseLevel(bad), std::nullopt) << "'" << bad << "'";
  }
  // A value outside the enum still gets a printable name.
  EXPECT_EQ(tov::log::LevelName(static_cast<Level>(200)), "unknown");
}

// ---------------------------------------------------------------------------
// Formatting

struct FormatCase {
  const char* name;
  const char* format;
  // The views point at string literals, which live for the whole run.
  std::vector<std::string_view> args;
  const char* expected;
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class FormatArgsTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatArgsTest, FillsPlaceholdersInOrder) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(tov::log::FormatArgs(c.format, c.args), c.expected);
}

// Each leftover argument is appended after a blank, so "value {}" with 1, 2 and 3 gives "value 1 2
// 3", and an empty format with a and b gives " a b". Doubled braces become single ones and take no
// argument: "{{}}" with "kept" gives "{} kept". Inserted text is not scanned again, so braces
// inside an argument stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatArgsTest,
    ::testing::Values(
        FormatCase{"InOrder", "{} = {}", {"ui.monitor", "2"}, "ui.monitor = 2"},
        FormatCase{"NoPlaceholders", "plain text", {}, "plain text"},
        FormatCase{"MorePlaceholdersThanArgs", "{} and {} and {}", {"a"}, "a and {} and {}"},
        FormatCase{"FewerPlaceholdersAppendRest", "value {}", {"1", "2", "3"}, "value 1 2 3"},
        FormatCase{"NoPlaceholderButArgs", "failed", {"disk full"}, "failed disk full"},
        FormatCase{"EscapedBraces", "{{}} {{x}} {}", {"v"}, "{} {x} v"},
        FormatCase{"EscapedBracesAreNotPlaceholders", "{{}}", {"kept"}, "{} kept"},
        FormatCase{"OpenBraceAtEnd", "tail {", {}, "tail {"},
        FormatCase{"OpenBraceAtEndWithArg", "tail {", {"x"}, "tail { x"},
        FormatCase{"LoneClosingBrace", "a } b", {}, "a } b"},
        FormatCase{"BraceWithContentIsText", "{0} {:x} {}", {"z"}, "{0} {:x} z"},
        FormatCase{"ArgumentsAreNotReformatted", "{}", {"{} {{"}, "{} {{"},
        FormatCase{"EmptyArgument", "[{}]", {""}, "[]"},
        FormatCase{"Unicode", "Grüße {} — {}", {"世界", "🎮"}, "Grüße 世界 — 🎮"},
        FormatCase{"EmptyFormat", "", {"a", "b"}, " a b"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Sinks used by the tests

class RecordingSink : public tov::log::ILogSink {
 public:
  // Owns copies of the name and text, so entries can be read after the write has returned.
  struct Entry {
    std::string category;
    Level level;
    std::string text;
  };
  void Write(const LogMessage& message) override {
    // Writers on several threads may share this sink, so the list is changed and read under the
    // lock.
    std::lock_guard guard(lock_);
    entries_.push_back(Entry{message.category->name, message.level, std::string(message.text)});
  }
  std::vector<Entry> Entries() const {
    // Returns a copy made under the lock, so the caller can go through it while other threads
    // still write.
    std::lock_guard guard(lock_);
    return entries_;
  }
  std::size_t Count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
  }

 private:
  // Mutable because the const readers lock it too.
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

// Each test uses categories of its own name, so thresholds set by one test
// never leak into another; the default level is restored afterwards.
class LogCoreTest : public ::testing::Test {
 protected:
  void TearDown() override { tov::log::SetDefaultLevel(Level::Info); }
};

// ---------------------------------------------------------------------------
// Categories and thresholds

TEST_F(LogCoreTest, DefaultThresholdIsInfo) {
  const LogCategory category{"test.default", "d", 0xFFFF};
  EXPECT_FALSE(category.IsEnabled(Level::Trace));
  EXPECT_FALSE(category.IsEnabled(Level::Debug));
  EXPECT_TRUE(category.IsEnabled(Level::Info));
  EXPECT_TRUE(category.IsEnabled(Level::Critical));
  // Off serves as a threshold, not as a level for messages, so it is not enabled even with every
  // mask bit set.
  EXPECT_FALSE(category.IsEnabled(Level::Off));
}

TEST_F(LogCoreTest, ThresholdsByNameAndDefault) {
  const LogCategory named{"test.levels", "", 0xFFFF};
  const LogCategory other{"test.levels.other", "", 0xFFFF};
  // Names compare by bytes: a differently cased name is another category.
  const LogCategory upper{"TEST.LEVELS", "", 0xFFFF};

  // The level is set by name after the category objects were made and still takes effect, so it is
  // looked up through the name and not fixed at construction.
  tov::log::SetCategoryLevel("test.levels", Level::Trace);
  EXPECT_TRUE(named.IsEnabled(Level::Trace));
  // Dots in a name carry no hierarchy: a level set for "test.levels" does not pass down to
  // "test.levels.other".
  EXPECT_FALSE(other.IsEnabled(Level::Trace));
  EXPECT_FALSE(upper.IsEnabled(Level::Trace));

  // Only categories without a level of their own follow the default.
  tov::log::SetDefaultLevel(Level::Error);
  EXPECT_FALSE(other.IsEnabled(Level::Warn));
  EXPECT_TRUE(other.IsEnabled(Level::Error));
  EXPECT_TRUE(named.IsEnabled(Level::Debug)) << "a category's own threshold outranks the default";

  tov::log::SetCategoryLevel("test.levels", Level::Off);
  EXPECT_FALSE(named.IsEnabled(Level::Critical));
  tov::log::SetCategoryLevel("test.levels", static_cast<Level>(99));  // past Off acts as Off
  EXPECT_FALSE(named.IsEnabled(Level::Critical));
}

TEST_F(LogCoreTest, MaskLimitsLevelsAtAll) {
  // The mask has one bit for each level, at the position of the level's numeric value. Only the
  // Error bit is set here.
  const LogCategory masked{"test.mask", "", static_cast<std::uint16_t>(1u << static_cast<int>(Level::Error))};
  // Trace would let every level through, so what is still refused below is refused by the mask.
  tov::log::SetCategoryLevel("test.mask", Level::Trace);
  EXPECT_FALSE(masked.IsEnabled(Level::Warn));
  EXPECT_TRUE(masked.IsEnabled(Level::Error));
  EXPECT_FALSE(masked.IsEnabled(Level::Critical));
}

TEST_F(LogCoreTest, RegistrationIsAllOrNothing) {
  // The records are static, so their addresses stay valid while they are registered.
  static const LogCategory a{"test.reg.a", "first", 0xFFFF};
  static const LogCategory b{"test.reg.b", "second", 0xFFFF};
  static const LogCategory a_again{"test.reg.a", "impostor", 0xFFFF};
  const LogCategory* both[] = {&a, &b};
  ASSERT_TRUE(tov::log::RegisterCategories(both));

  static const LogCategory c{"test.reg.c", "third", 0xFFFF};
  // The free name comes first and the taken one second, so a registration that added entries as it
  // went would leave c behind. The listing further down checks for that.
  const LogCategory* clash[] = {&c, &a_again};
  auto refused = tov::log::RegisterCategories(clash);
  EXPECT_THAT(refused, FailsWith(tov::ErrorCode::AlreadyExists, "log category test.reg.a is already registered"));

  // Here the clash is within the list itself, as c is not registered yet.
  const LogCategory* twice[] = {&c, &c};
  EXPECT_FALSE(tov::log::RegisterCategories(twice)) << "a list naming one category twice is refused";

  // Gives b a level of its own, so the listing must show Warn for b and the default Info for a.
  tov::log::SetCategoryLevel("test.reg.b", Level::Warn);
  std::vector<std::string> names;
  for (const auto& info : tov::log::ListCategories()) {
    if (info.name.starts_with("test.reg.")) {
      names.push_back(info.name);
      if (info.name == "test.reg.a") {
        EXPECT_EQ(info.description, "first");
        EXPECT_EQ(info.threshold, Level::Info);
      }
      if (info.name == "test.reg.b") {
        EXPECT_EQ(info.threshold, Level::Warn);
      }
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"test.reg.a", "test.reg.b"})) << "c must not be half-registered";

  // Only the record that registered a name removes it.
  const LogCategory* impostor[] = {&a_again};
  tov::log::UnregisterCategories(impostor);
  tov::log::UnregisterCategories(both);
  for (const auto& info : tov::log::ListCategories()) EXPECT_FALSE(info.name.starts_with("test.reg.a"));
  // Gone means the name is free again.
  const LogCategory* again[] = {&a_again};
  EXPECT_TRUE(tov::log::RegisterCategories(again));
  // Registration is shared by the whole process, so the test removes what it added.
  tov::log::UnregisterCategories(again);
}

// Both are bad input and give InvalidArgument, which a caller can tell from AlreadyExists for a
// taken name.
TEST_F(LogCoreTest, NullAndNamelessCategoriesAreRefused) {
  const LogCategory* null_entry[] = {nullptr};
  EXPECT_EQ(tov::log::RegisterCategories(null_entry).error().code, tov::ErrorCode::InvalidArgument);
  static const LogCategory nameless{"", "", 0xFFFF};
  const LogCategory* empty_name[] = {&nameless};
  EXPECT_EQ(tov::log::RegisterCategories(empty_name).error().code, tov::ErrorCode::InvalidArgument);
}

// ---------------------------------------------------------------------------
// Writing and sinks

TEST_F(LogCoreTest, WriteFormatsAndReachesAttachedSinksOnly) {
  const LogCategory category{"test.write", "", 0xFFFF};
  RecordingSink sink;
  // Without a sink the message is dropped, not kept for a sink attached later.
  tov::log::Write(category, Level::Info, "before {}", 0);  // no sink yet
  {
    tov::ScopeGuard attached = tov::log::AttachSink(sink);
    // Arguments of different types become text before they are filled in: 3, "seven" and 0.5 give
    // "3 of seven at 0.5".
    tov::log::Write(category, Level::Warn, "{} of {} at {}", 3, std::string("seven"), 0.5);
    // Debug lies below the default threshold Info, so only two of the three writes in this block
    // arrive.
    tov::log::Write(category, Level::Debug, "below the threshold");
    tov::log::Write(category, Level::Error, "plain");
  }
  tov::log::Write(category, Level::Error, "after");
  const auto entries = sink.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].category, "test.write");
  EXPECT_EQ(entries[0].level, Level::Warn);
  EXPECT_EQ(entries[0].text, "3 of seven at 0.5");
  EXPECT_EQ(entries[1].text, "plain");
}

TEST_F(LogCoreTest, EverySinkGetsEveryMessageEvenIfOneThrows) {
  struct ThrowingSink : tov::log::ILogSink {
    void Write(const LogMessage&) override { throw std::runtime_error("broken sink"); }
  } thrower;
  const LogCategory category{"test.throw", "", 0xFFFF};
  RecordingSink first, last;
  // The throwing sink sits between two recorders, so the last one shows that delivery goes on
  // after the exception. The guards are declared after the sinks and are therefore destroyed
  // first, detaching each sink while it still exists.
  tov::ScopeGuard a = tov::log::AttachSink(first);
  tov::ScopeGuard b = tov::log::AttachSink(thrower);
  tov::ScopeGuard c = tov::log::AttachSink(last);
  EXPECT_NO_THROW(tov::log::Write(category, Level::Error, "one"));
  EXPECT_EQ(first.Count(), 1u);
  EXPECT_EQ(last.Count(), 1u);
}

// A sink that logs while it writes gets nothing back from itself (no
// endless recursion, no deadlock on its own lock), the other sinks get both.
TEST_F(LogCoreTest, SinkThatLogsDoesNotRecurseIntoItself) {
  static const LogCategory category{"test.reentry", "", 0xFFFF};
  struct LoggingSink : tov::log::ILogSink {
    std::mutex lock;  // held during Write, as a real sink would
    int writes = 0;
    void Write(const LogMessage& message) override {
      std::lock_guard guard(lock);
      ++writes;
      // The lock is still held here. If this message came back to the same sink, the second
      // attempt to lock the mutex on this thread would hang.
      tov::log::Write(category, Level::Error, "echo of {}", message.text);
    }
  } logging;
  RecordingSink recorder;
  tov::ScopeGuard a = tov::log::AttachSink(logging);
  tov::ScopeGuard b = tov::log::AttachSink(recorder);
  tov::log::Write(category, Level::Error, "hello");
  EXPECT_EQ(logging.writes, 1);
  const auto entries = recorder.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The echo comes first: "hello" reaches the logging sink before the recorder, and the nested
  // write runs to its end, recorder included, before the outer one moves on.
  EXPECT_EQ(entries[0].text, "echo of hello");
  EXPECT_EQ(entries[1].text, "hello");
}

TEST_F(LogCoreTest, SinkMayDetachItselfWhileWriting) {
  const LogCategory category{"test.selfdetach", "", 0xFFFF};
  struct SelfDetaching : tov::log::ILogSink {
    tov::ScopeGuard guard;
    int writes = 0;
    void Write(const LogMessage&) override {
      ++writes;
      // Detaching normally waits for a running write. Here that write is the caller itself, so
      // waiting would never end.
      guard.Reset();  // must return although this very write is in progress
    }
  } sink;
  // The guard is assigned afterwards because AttachSink needs the finished sink.
  sink.guard = tov::log::AttachSink(sink);
  tov::log::Write(category, Level::Error, "first");
  tov::log::Write(category, Level::Error, "second");
  // The second message finds the sink already detached, so the count stays at 1.
  EXPECT_EQ(sink.writes, 1);
}

// Runs `body` on a thread and fails (ending the process, since the thread
// cannot be joined) if it does not finish: a deadlock must not hang the run.
void RunWithDeadlockGuard(std::function<void()> body) {
  // The thread holds its own share of the promise, so the promise stays alive until set_value is
  // done, even if this function has already returned.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // The thread is detached because joining a deadlocked one would hang as well.
  std::thread([body = std::move(body), done] {
    body();
    done->set_value();
  }).detach();
  // The 30 seconds are only an upper limit; a body that finishes ends the wait at once.
  if (finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock";
    // The body refers to the caller's local variables, so returning would destroy them under a
    // thread still using them. _Exit also skips destructors and exit handlers, which could block
    // on a lock the stuck thread holds.
    std::_Exit(1);
  }
}

// A sink may detach another sink from inside its Write, whether that one
// comes before or after it in the list, and the detached one gets nothing
// more.
TEST_F(LogCoreTest, SinkMayDetachAnotherSinkWhileWriting) {
  static const LogCategory category{"test.detachother", "", 0xFFFF};
  RecordingSink before, after;
  struct Detacher : tov::log::ILogSink {
    std::vector<tov::ScopeGuard*> targets;
    void Write(const LogMessage&) override {
      // The detacher stays attached, so the second message resets the same guards again; Reset
      // must accept a guard that is already empty.
      for (auto* target : targets) target->Reset();
    }
  } detacher;
  tov::ScopeGuard before_guard = tov::log::AttachSink(before);
  tov::ScopeGuard detacher_guard = tov::log::AttachSink(detacher);
  tov::ScopeGuard after_guard = tov::log::AttachSink(after);
  // The targets can be filled in only now that the guards exist, and it must happen before the
  // first write.
  detacher.targets = {&before_guard, &after_guard};
  RunWithDeadlockGuard([&] {
    tov::log::Write(category, Level::Error, "first");
    tov::log::Write(category, Level::Error, "second");
  });
  // Delivery follows the order of attachment: "first" reaches before, then the detacher removes
  // both recorders, so after misses it. "second" reaches the detacher alone.
  EXPECT_EQ(before.Count(), 1u) << "written before it was detached";
  EXPECT_EQ(after.Count(), 0u) << "detached before its turn came";
}

// Detaching waits for a write in progress, so the sink can be destroyed as
// soon as the guard returns.
TEST_F(LogCoreTest, DetachWaitsForWriteInProgress) {
  const LogCategory category{"test.detachwait", "", 0xFFFF};
  struct BlockingSink : tov::log::ILogSink {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<bool> finished{false};
    void Write(const LogMessage&) override {
      std::unique_lock guard(lock);
      // Tells the test that the write has begun; the sink then stays inside Write until release is
      // set.
      entered = true;
      changed.notify_all();
      changed.wait(guard, [&] { return release; });
      // Set as the last step of the write. It is atomic because the detaching thread reads it
      // without the lock.
      finished = true;
    }
  } sink;
  tov::ScopeGuard attached = tov::log::AttachSink(sink);
  std::thread writer([&] { tov::log::Write(category, Level::Error, "slow"); });
  {
    // The detach may start only once the writer is inside Write. Started earlier, it could find no
    // write in progress and would have nothing to wait for.
    std::unique_lock guard(sink.lock);
    sink.changed.wait(guard, [&] { return sink.entered; });
  }
  std::atomic<bool> detached{false};
  std::thread detacher([&] {
    attached.Reset();
    // The write must be over by the time the detach returns.
    EXPECT_TRUE(sink.finished.load());
    detached = true;
  });
  // Gives a detach that does not wait the time to return and be noticed. A detach that waits
  // passes however the threads are scheduled, since the sink is not released yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(detached.load()) << "detach returned while the sink was still writing";
  {
    // The flag is set under the sink's lock, so the change cannot fall between the sink's check of
    // the condition and its going to sleep, where the notification would be lost.
    std::lock_guard guard(sink.lock);
    sink.release = true;
  }
  sink.changed.notify_all();
  detacher.join();
  writer.join();
  EXPECT_TRUE(detached.load());
}

TEST_F(LogCoreTest, ConcurrentWritersAttachersAndDetachers) {
  const LogCategory category{"test.concurrent", "", 0xFFFF};
  RecordingSink steady;
  tov::ScopeGuard steady_guard = tov::log::AttachSink(steady);
  constexpr int kWriters = 4;
  constexpr int kMessages = 500;
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    // Sinks that come and go, each destroyed right after its detach.
    while (!stop.load()) {
      RecordingSink transient;
      // Declared after the sink, the guard is destroyed first, so the detach is complete before
      // the sink's memory goes away.
      tov::ScopeGuard guard = tov::log::AttachSink(transient);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kMessages; ++i) tov::log::Write(category, Level::Info, "w{} m{}", w, i);
    });
  }
  for (auto& writer : writers) writer.join();
  // Set only after the writers have ended, so sinks keep coming and going for as long as messages
  // are written.
  stop = true;
  churn.join();
  // The steady sink stays attached throughout and must miss nothing: 4 writers with 500 messages
  // each make 2000.
  EXPECT_EQ(steady.Count(), static_cast<std::size_t>(kWriters * kMessages));
}

}  // namespace
