// The wait header alone: waits that sleep are woken by every ring that can end them, and see
// what the ringing thread wrote before it.
#include "maze/detail/waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace maze::testing {
namespace {

using detail::Doorbell;
using detail::WaitPolicy;

// No spin at all: every wait that finds its condition false sleeps on the futex.
constexpr WaitPolicy kSleepAtOnce{std::chrono::nanoseconds{0}, std::chrono::nanoseconds{0}};

// Two threads hand a count back and forth, each waiting for the other's store: a ring that
// came between a waiter's look and its sleep, and were lost, would hang the test.
TEST(Doorbell, HandsACountBackAndForthWithoutLosingAWakeUp) {
  const struct {
    const char* name;
    WaitPolicy policy;
  } cases[] = {
      {"sleeping at once", kSleepAtOnce},
      {"sleeping soon", detail::kSleepSoon},
      {"spinning, then sleeping", detail::kSpinThenSleep},
  };
  constexpr uint64_t kRounds = 3000;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::atomic<uint64_t> ping{0};
    std::atomic<uint64_t> pong{0};
    Doorbell pingBell;
    Doorbell pongBell;
    uint64_t written = 0;  // plain, published by each store of ping
    uint64_t seenWrong = 0;
    std::thread other([&] {
      for (uint64_t k = 1; k <= kRounds; ++k) {
        pingBell.await([&] { return ping.load(std::memory_order_acquire) >= k; }, row.policy);
        seenWrong += written != k;
        pong.store(k, std::memory_order_release);
        pongBell.ring();
      }
    });
    for (uint64_t k = 1; k <= kRounds; ++k) {
      written = k;
      ping.store(k, std::memory_order_release);
      pingBell.ring();
      pongBell.await([&] { return pong.load(std::memory_order_acquire) >= k; }, row.policy);
    }
    other.join();
    EXPECT_EQ(seenWrong, 0u);
    EXPECT_EQ(pong.load(), kRounds);
  }
}

// One ring wakes every thread asleep on the bell.
TEST(Doorbell, OneRingWakesEveryWaiter) {
  std::atomic<bool> open{false};
  Doorbell bell;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int t = 0; t < 8; ++t) {
    waiters.emplace_back([&] {
      bell.await([&] { return open.load(std::memory_order_acquire); }, kSleepAtOnce);
      woken.fetch_add(1);
    });
  }
  // Most of them asleep by now; those that are not find the flag set.
  std::this_thread::sleep_for(std::chrono::milliseconds{20});
  open.store(true, std::memory_order_release);
  bell.ring();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(woken.load(), 8);
}

// The CPUs count as crowded once most recent looks find the thread was taken off its CPU, and
// no longer once most find it was not; a switch now and then, as on a machine whose other
// processes come and go, never makes them so.
TEST(Crowding, FollowsTheShareOfLooksThatFoundASwitch) {
  using detail::Crowding;
  Crowding::forget();
  for (int look = 0; look < 1000; ++look) {
    Crowding::count(look % 10 == 0);
    ASSERT_FALSE(Crowding::crowded()) << "look " << look;
  }
  int looks = 0;
  while (!Crowding::crowded() && looks < Crowding::kLooksAveraged) {
    Crowding::count(true);
    ++looks;
  }
  EXPECT_TRUE(Crowding::crowded()) << "after " << looks << " looks that found a switch";
  looks = 0;
  while (Crowding::crowded() && looks < 2 * Crowding::kLooksAveraged) {
    Crowding::count(false);
    ++looks;
  }
  EXPECT_FALSE(Crowding::crowded()) << "after " << looks << " looks that found none";
  Crowding::forget();
}

}  // namespace
}  // namespace maze::testing
