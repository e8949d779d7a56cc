// tov::Setting<T>: staged and current values, text conversion, and the
// observer list, including observers that change the list while they run
// and writers on many threads.
#include "tov/base/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tov::ScopeGuard;
using tov::Setting;
using tov::SettingLayer;

class TypedSettingTest : public testing::Test {
 protected:
  // Supplies the part of the setting's name before the dot, as in "test.s". The settings are
  // locals of the test bodies, so they are destroyed before this fixture member.
  tov::SettingOwner owner{"test"};
};

TEST_F(TypedSettingTest, UnparsableTextChangesNothing) {
  Setting<int> count(owner, "count", 5, "A count");
  // Moves away from the default 5 first, so that a failed parse that fell back to the default
  // would show up as 5 instead of 7.
  ASSERT_TRUE(count.SetText(SettingLayer::User, "7").has_value());

  EXPECT_FALSE(count.ParseText("abc"));
  // GetText shows the staged value and Get the current one, so both are needed to prove that the
  // failed parse touched neither.
  EXPECT_EQ(count.GetText(), "7");
  EXPECT_EQ(count.Get(), 7);

  EXPECT_FALSE(count.SetText(SettingLayer::User, "abc").has_value());
  // Text that begins with a valid integer is still refused as a whole; it is not cut down to 7.
  // The next line is all digits but lies beyond the range of a 32-bit int, whose largest value is
  // 2147483647.
  EXPECT_FALSE(count.SetText(SettingLayer::User, "7.5").has_value());
  EXPECT_FALSE(count.SetText(SettingLayer::User, "99999999999").has_value());
  EXPECT_EQ(count.GetText(), "7");
  EXPECT_EQ(count.Get(), 7);

  Setting<bool> flag(owner, "flag", true, "A flag");
  EXPECT_FALSE(flag.ParseText("maybe"));
  EXPECT_EQ(flag.GetText(), "true");
  EXPECT_TRUE(flag.Get());

  Setting<double> rate(owner, "rate", 60.0, "A rate");
  EXPECT_FALSE(rate.ParseText("sixty"));
  // Standard number parsers commonly accept "nan", so this rejection is a rule of the setting and
  // not just a failed conversion.
  EXPECT_FALSE(rate.ParseText("nan"));
  EXPECT_EQ(rate.GetText(), "60");
  EXPECT_EQ(rate.Get(), 60.0);
}

TEST_F(TypedSettingTest, StagedValueShowsBeforeCommitMakesItCurrent) {
  Setting<int> count(owner, "count", 5, "A count");
  ASSERT_TRUE(count.ParseText("9"));
  // The setting now holds two values: 9 is staged and visible as text, while code that calls Get
  // still sees 5 until Commit.
  EXPECT_EQ(count.RenderText(), "9");
  EXPECT_EQ(count.Get(), 5);
  count.Commit();
  EXPECT_EQ(count.Get(), 9);

  Setting<std::string> name(owner, "name", std::string("first"), "A name");
  ASSERT_TRUE(name.ParseText("second"));
  EXPECT_EQ(name.GetText(), "second");
  EXPECT_EQ(name.Get(), "first");
  name.Commit();
  EXPECT_EQ(name.Get(), "second");
}

TEST_F(TypedSettingTest, DefaultTextNeverChanges) {
  Setting<double> rate(owner, "rate", 59.5, "A rate");
  Setting<std::string> name(owner, "name", std::string("keep"), "A name");
  // Drives both write paths: SetText in one call for the number, and ParseText followed by Commit
  // for the string. The last round, i = 4, leaves the rate at 104.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(rate.SetText(SettingLayer::User, std::to_string(100 + i)).has_value());
    ASSERT_TRUE(name.ParseText("other" + std::to_string(i)));
    name.Commit();
  }
  EXPECT_EQ(rate.GetDefaultText(), "59.5");
  EXPECT_EQ(rate.RenderDefaultText(), "59.5");
  EXPECT_EQ(rate.GetDefault(), 59.5);
  EXPECT_EQ(name.RenderDefaultText(), "keep");
  EXPECT_EQ(rate.Get(), 104.0);
}

TEST_F(TypedSettingTest, TypesAndNames) {
  Setting<int> i(owner, "i", 0, "");
  Setting<bool> b(owner, "b", false, "");
  Setting<double> d(owner, "d", 0.0, "");
  Setting<std::string> s(owner, "s", std::string(), "help of s");
  EXPECT_EQ(i.GetType(), tov::SettingType::I32);
  EXPECT_EQ(b.GetType(), tov::SettingType::Bool);
  EXPECT_EQ(d.GetType(), tov::SettingType::F64);
  EXPECT_EQ(s.GetType(), tov::SettingType::String);
  // The full name is the owner's name, a dot and the setting's own name.
  EXPECT_EQ(s.GetName(), "test.s");
  EXPECT_EQ(s.GetHelp(), "help of s");
}

TEST_F(TypedSettingTest, AllowedValuesAreMovedIntoTheConstraints) {
  std::vector<std::string> allowed = {"a", "b"};
  Setting<std::string> choice(owner, "choice", std::string("a"), "", std::move(allowed));
  // Holds only if the vector's storage was really moved along; a copy at some step would leave the
  // two strings here.
  EXPECT_TRUE(allowed.empty());
  EXPECT_EQ(choice.GetConstraints().allowed_values, (std::vector<std::string>{"a", "b"}));
  Setting<std::string> moded(owner, "moded", std::string(), "", tov::ApplyMode::ReadOnlyAfterLaunch);
  // Compared with the bare number on purpose of the check: ReadOnlyAfterLaunch has to keep the
  // value 3, and renumbering the enumerators fails here.
  EXPECT_EQ(moded.GetConstraints().apply_mode, 3);
}

TEST_F(TypedSettingTest, CommittedWritesNotifyWithTheNewValue) {
  Setting<std::string> name(owner, "name", std::string("a"), "");
  std::vector<std::string> seen;
  ScopeGuard guard = name.Subscribe([&](const std::string& value) { seen.push_back(value); });
  ASSERT_TRUE(name.SetText(SettingLayer::User, "b").has_value());
  // An ASSERT, because calling back() on an empty vector on the next line would be undefined
  // behaviour.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "b");
}

TEST_F(TypedSettingTest, ObserversRunInSubscriptionOrderUntilTheirGuardGoes) {
  Setting<int> count(owner, "count", 0, "");
  std::vector<int> calls;
  // The guards are declared after the setting and the vector they use, so they are destroyed first
  // and no observer outlives what it refers to.
  ScopeGuard first = count.Subscribe([&](const int&) { calls.push_back(1); });
  ScopeGuard second = count.Subscribe([&](const int&) { calls.push_back(2); });
  ScopeGuard third = count.Subscribe([&](const int&) { calls.push_back(3); });

  // Called directly, with no write before it: notification does not depend on the value having
  // changed.
  count.NotifyObservers();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));

  calls.clear();
  first.Reset();
  count.NotifyObservers();
  EXPECT_EQ(calls, (std::vector<int>{2, 3}));

  // A later subscription goes to the back, after the survivors.
  calls.clear();
  ScopeGuard fourth = count.Subscribe([&](const int&) { calls.push_back(4); });
  { ScopeGuard gone = std::move(third); }
  // The third subscription ended when the guard it was moved into left its scope. Moving a guard
  // hands over the subscription, so the emptied original has nothing left to end.
  count.NotifyObservers();
  EXPECT_EQ(calls, (std::vector<int>{2, 4}));

  // Resetting an already reset guard removes nothing else.
  calls.clear();
  first.Reset();
  count.NotifyObservers();
  EXPECT_EQ(calls, (std::vector<int>{2, 4}));
}

TEST_F(TypedSettingTest, ObserversGetTheCurrentValue) {
  Setting<double> rate(owner, "rate", 1.0, "");
  std::vector<double> seen;
  ScopeGuard guard = rate.Subscribe([&](const double& value) { seen.push_back(value); });
  ASSERT_TRUE(rate.ParseText("2.5"));
  rate.NotifyObservers();  // staged only: observers are told the value in use
  rate.Commit();
  rate.NotifyObservers();
  // Exactly two entries, one for each explicit NotifyObservers call, which also shows that
  // ParseText and Commit notify nobody by themselves.
  EXPECT_EQ(seen, (std::vector<double>{1.0, 2.5}));
}

TEST_F(TypedSettingTest, ObserverThatEndsItsOwnSubscriptionIsCalledOnce) {
  Setting<int> count(owner, "count", 0, "");
  int self_calls = 0;
  int later_calls = 0;
  // Declared empty before subscribing so that the observer can capture it by reference and reset
  // it from inside its own call.
  ScopeGuard self;
  self = count.Subscribe([&](const int&) {
    ++self_calls;
    self.Reset();
  });
  ScopeGuard later = count.Subscribe([&](const int&) { ++later_calls; });

  count.NotifyObservers();
  count.NotifyObservers();
  EXPECT_EQ(self_calls, 1);
  // A guard converts to false once it no longer holds a subscription.
  EXPECT_FALSE(self);
  EXPECT_EQ(later_calls, 2);  // the one after it still ran during the first notification
}

TEST_F(TypedSettingTest, ObserverThatEndsALaterOneTakesEffectNextTime) {
  Setting<int> count(owner, "count", 0, "");
  int later_calls = 0;
  // Declared before the first observer, which captures it, but filled in afterwards. The order of
  // the Subscribe calls sets the order of the list, so this observer runs second.
  ScopeGuard later;
  ScopeGuard first = count.Subscribe([&](const int&) { later.Reset(); });
  later = count.Subscribe([&](const int&) { ++later_calls; });
  count.NotifyObservers();
  EXPECT_EQ(later_calls, 1);  // already in this notification's list
  count.NotifyObservers();
  EXPECT_EQ(later_calls, 1);
}

TEST_F(TypedSettingTest, ObserverSubscribedDuringNotificationStartsWithTheNext) {
  Setting<int> count(owner, "count", 0, "");
  int added_calls = 0;
  // Keeps the new guard outside the observer; a guard local to the call would end the subscription
  // as soon as the observer returned.
  std::vector<ScopeGuard> added;
  ScopeGuard adder = count.Subscribe([&](const int&) {
    // The check for empty limits this to one added observer. Without it each notification would
    // add another, and the third would no longer bring the count to exactly 2.
    if (added.empty()) added.push_back(count.Subscribe([&](const int&) { ++added_calls; }));
  });

  count.NotifyObservers();
  EXPECT_EQ(added_calls, 0);
  count.NotifyObservers();
  EXPECT_EQ(added_calls, 1);
  count.NotifyObservers();
  EXPECT_EQ(added_calls, 2);
  ASSERT_EQ(added.size(), 1u);
}

TEST_F(TypedSettingTest, ObserversMayReadAndWriteSettingsWhileTheyRun) {
  // The setting's lock is not held while observers run, so an observer
  // that touches this setting or another one must not deadlock.
  Setting<std::string> source(owner, "source", std::string("a"), "");
  Setting<std::string> mirror(owner, "mirror", std::string(), "");
  std::string text_seen;
  ScopeGuard guard = source.Subscribe([&](const std::string& value) {
    text_seen = source.GetText();
    // A failed ASSERT inside a lambda returns from the lambda only, not from the test, so the
    // results are checked again after the write.
    ASSERT_TRUE(mirror.SetText(SettingLayer::User, value).has_value());
  });
  // Observers run inside SetText, on the calling thread, so their effects are visible as soon as
  // it returns.
  ASSERT_TRUE(source.SetText(SettingLayer::User, "b").has_value());
  EXPECT_EQ(text_seen, "b");
  EXPECT_EQ(mirror.Get(), "b");
}

TEST_F(TypedSettingTest, ThrowingObserverStopsLaterOnesAndLeavesTheValue) {
  Setting<int> count(owner, "count", 0, "");
  std::vector<int> calls;
  ScopeGuard first = count.Subscribe([&](const int& value) { calls.push_back(value); });
  ScopeGuard thrower = count.Subscribe([&](const int&) { throw std::runtime_error("observer failed"); });
  // Records the negated value, so an entry tells which observer made it: 4 is the first and -4 is
  // this one.
  ScopeGuard last = count.Subscribe([&](const int& value) { calls.push_back(-value); });

  ASSERT_TRUE(count.ParseText("4"));
  // Staging and committing by hand keeps the exception out of the write. The value is already
  // current when NotifyObservers throws, and it stays so.
  count.Commit();
  EXPECT_THROW(count.NotifyObservers(), std::runtime_error);
  EXPECT_EQ(calls, (std::vector<int>{4}));
  EXPECT_EQ(count.Get(), 4);
  EXPECT_EQ(count.GetText(), "4");

  // Nothing was left locked or half removed: the list still works.
  calls.clear();
  // The thrower has to go before the next notification, or it would stop the list at the same
  // place again.
  thrower.Reset();
  count.NotifyObservers();
  EXPECT_EQ(calls, (std::vector<int>{4, -4}));
}

TEST_F(TypedSettingTest, ObserverOutlivesItsGuardWhileRunning) {
  // The observer's captured state must stay valid for the whole call even
  // when another thread (here: the observer itself) drops the subscription.
  Setting<std::string> name(owner, "name", std::string(), "");
  ScopeGuard guard;
  std::string after;
  auto payload = std::make_shared<std::string>("payload still alive");
  // payload is captured by value, so the closure shares ownership of the string, while guard is
  // captured by reference so that the observer can end its own subscription.
  guard = name.Subscribe([&, payload](const std::string&) {
    guard.Reset();
    after = *payload;
  });
  // Drops the test's own share, leaving the subscription as the owner. If Reset destroyed the
  // closure in the middle of the call, reading *payload after it would touch freed memory.
  payload.reset();
  name.NotifyObservers();
  EXPECT_EQ(after, "payload still alive");
}

// Writers, readers and (un)subscribers on real threads. Run under
// ThreadSanitizer to see races; the checks here catch torn or invented values.
TEST_F(TypedSettingTest, ConcurrentStringWritersAndReaders) {
  // The starting value is itself well formed, because readers may see it before the first write
  // lands.
  Setting<std::string> text(owner, "text", std::string(64, 'z'), "");
  constexpr int kWriters = 4;
  constexpr int kWrites = 300;
  // Long values (no small-string storage), each made of one repeated letter,
  // so a torn copy shows as mixed letters or a wrong length.
  auto value_of = [](int writer, int round) { return std::string(64 + (round % 3), char('a' + writer * 3 + round % 3)); };
  // For writer 2 in round 4 the value is 65 letters 'h': 64 + 4 % 3 for the length, and 'a' + 2 *
  // 3 + 1 for the letter. The size test comes first, so front() is never called on an empty
  // string.
  auto well_formed = [](const std::string& value) {
    return value.size() >= 64 && value.size() <= 66 &&
           std::all_of(value.begin(), value.end(), [&](char c) { return c == value.front(); });
  };

  std::atomic<bool> done{false};
  // Threads only count failures; the assertions run on the main thread after the joins.
  std::atomic<int> bad{0};
  std::atomic<int> notified{0};
  // Subscribed before any writer starts, because the exact count checked at the end allows no
  // missed notification.
  ScopeGuard counter = text.Subscribe([&](const std::string& value) {
    if (!well_formed(value)) bad.fetch_add(1);
    notified.fetch_add(1);
  });

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value since the loop goes on changing it. The rest is captured by
    // reference, so each thread must be joined before these locals go away.
    threads.emplace_back([&, w] {
      for (int r = 0; r < kWrites; ++r) {
        if (!text.SetText(SettingLayer::User, value_of(w, r)).has_value()) bad.fetch_add(1);
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        if (!well_formed(text.Get())) bad.fetch_add(1);
        if (!well_formed(text.GetText())) bad.fetch_add(1);
      }
    });
  }
  threads.emplace_back([&] {
    while (!done.load()) {
      // The guard ends with each pass of the loop, so the observer list keeps growing and
      // shrinking while writers are walking it.
      ScopeGuard passing = text.Subscribe([&](const std::string& value) {
        if (!well_formed(value)) bad.fetch_add(1);
      });
    }
  });

  // The writers are the first four threads and finish by themselves. The others loop until done is
  // set, so joining them before the store would hang.
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  done.store(true);
  for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(bad.load(), 0);
  // Every accepted write is committed and told to the observers once.
  EXPECT_EQ(notified.load(), kWriters * kWrites);
  // The value in use is the last write of one of the writers, and text and value agree.
  std::set<std::string> last_writes;
  // The last round is 299, and 299 % 3 is 2, so the candidates are 66 letters of 'c', 'f', 'i' or
  // 'l', one for each writer.
  for (int w = 0; w < kWriters; ++w) last_writes.insert(value_of(w, kWrites - 1));
  EXPECT_TRUE(last_writes.count(text.Get())) << text.Get();
  // Two separate reads, which can be compared only because no writer is left running.
  EXPECT_EQ(text.GetText(), text.Get());
}

TEST_F(TypedSettingTest, ConcurrentDoubleWritersAndLockFreeReaders) {
  Setting<double> rate(owner, "rate", 1.0, "");
  constexpr int kWriters = 4;
  constexpr int kWrites = 500;
  // Values whose bit patterns differ in both halves, so a torn read would
  // give a value outside the set.
  auto value_of = [](int writer, int round) { return (writer + 1) * 1.0e10 + round * 0.25; };
  // Works a value back to its writer and round. 2.0e10 + 0.75 gives 3 for w = 1, which is
  // accepted; for w = 0 it gives about 4e10, which is past kWrites. The range is tested before the
  // cast, so the conversion to int cannot overflow.
  auto valid = [&](double value) {
    if (value == 1.0) return true;
    for (int w = 0; w < kWriters; ++w) {
      const double rounds = (value - (w + 1) * 1.0e10) / 0.25;
      if (rounds >= 0 && rounds < kWrites && rounds == static_cast<int>(rounds)) return true;
    }
    return false;
  };

  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int r = 0; r < kWrites; ++r) {
        if (w % 2 == 0) {
          // The text has to carry enough digits to give the same double back. A value such as
          // 40000000124.75 cut to six digits would no longer belong to the valid set.
          if (!rate.SetText(SettingLayer::User, tov::detail::RenderSetting(value_of(w, r))).has_value()) bad.fetch_add(1);
        } else {
          // The typed slots directly, as the base library calls them.
          if (!rate.ParseText(tov::detail::RenderSetting(value_of(w, r)))) bad.fetch_add(1);
          // Another writer may stage its own value between ParseText and this call, so what
          // becomes current need not be this thread's. The test therefore asks only whether a
          // value is in the set, not whose it is.
          rate.Commit();
          rate.NotifyObservers();
        }
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        if (!valid(rate.Get())) bad.fetch_add(1);
      }
    });
  }
  // Subscribed while the writers are already running, so it may miss early notifications. It
  // checks each value it is given and keeps no count.
  ScopeGuard observer = rate.Subscribe([&](const double& value) {
    if (!valid(value)) bad.fetch_add(1);
  });

  for (int w = 0; w < kWriters; ++w) threads[w].join();
  done.store(true);
  for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(bad.load(), 0);
  // Which writer came last depends on scheduling, so membership in the set is all that can be
  // asserted.
  EXPECT_TRUE(valid(rate.Get()));
}

}  // namespace
