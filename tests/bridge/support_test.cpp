// Z85 (with the RFC's test vector), the invoke key, the task pool and what a window's resource table holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/invoke_key.hpp"
#include "bridge/resource_table.hpp"
#include "support/os_random.hpp"
#include "support/task_pool.hpp"
#include "support/z85.hpp"

namespace velix {
namespace {

// Pins the support pieces under the bridge: Z85 text, the random key made from it, the task pool's
// behaviour at shutdown and how long a window's held objects live. The key maker takes its random
// source as a parameter, so a fixed, a failing and the real source can be passed in. The pool
// tests keep the pool in an inner block and read their counters after it, because the destructor
// is part of what is checked. The resource test watches its objects through weak pointers.
TEST(Z85, EncodesTheRfcVector) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // Four bytes are read as one big-endian number and written as five base-85 digits. 0xFFFFFFFF is
  // 4294967295, and 4294967295 / 52200625 gives a first digit of 82, written as %.
  const std::vector<Case> cases = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // ZeroMQ RFC 32
      {{}, ""},
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
  };
  for (const auto& c : cases) EXPECT_EQ(z85_encode(c.bytes).value(), c.text);
}

TEST(Z85, RefusesALengthThatIsNotAMultipleOfFour) {
  const std::vector<std::uint8_t> three(3, 1);
  EXPECT_FALSE(z85_encode(three).has_value());
}

TEST(InvokeKey, IsTheZ85OfSixteenRandomBytes) {
  const auto fixed = [](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
    const std::uint8_t pattern[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    // Repeats the eight bytes for whatever length is asked for. Sixteen bytes give the pattern
    // twice, hence HelloWorld twice: 16 / 4 * 5 = 20 characters.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern[i % 8];
    return {};
  };
  EXPECT_EQ(make_invoke_key(fixed).value(), "HelloWorldHelloWorld");

  const auto failing = [](std::span<std::uint8_t>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no entropy (os error 38)"));
  };
  EXPECT_EQ(make_invoke_key(failing).error(), "no entropy (os error 38)");

  const auto first = make_invoke_key(os_random_fill).value();
  const auto second = make_invoke_key(os_random_fill).value();
  EXPECT_EQ(first.size(), 20u);
  EXPECT_NE(first, second);
}

TEST(TaskPool, RunsEveryTaskAndSurvivesThrowingOnes) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(2);
    for (int i = 0; i < 100; ++i) {
      pool.submit([&ran, i] {
        // Throws before counting for 0, 10, ... 90, so ten of the hundred tasks leave no mark and
        // 90 remain.
        if (i % 10 == 0) throw std::runtime_error("boom");
        ++ran;
      });
    }
    pool.wait_idle();
    EXPECT_EQ(ran.load(), 90);
    pool.submit([&ran] { ++ran; });
  }  // the destructor finishes queued work
  EXPECT_EQ(ran.load(), 91);
}

TEST(TaskPool, ALaneThatDropsQueuedWorkAtShutdownLetsTheRunningTaskFinish) {
  std::atomic<int> ran{0};
  std::promise<void> release;
  std::promise<void> started;
  auto dropped = std::make_shared<int>(0);
  std::thread releaser;
  {
    // With a single worker, the blocked first task keeps the later ones in the queue.
    TaskPool pool(1, TaskPool::AtShutdown::drop_queued);
    pool.submit([&ran, &started, gate = release.get_future().share()] {
      started.set_value();
      gate.wait();
      ++ran;
    });
    // Without this wait the first task might still be queued when the pool goes, and would be
    // dropped with the rest.
    started.get_future().wait();
    // Each queued task holds a copy of the shared pointer, so the count is up to 6 until the queue
    // is dropped.
    for (int i = 0; i < 5; ++i) pool.submit([&ran, held = dropped] { ++ran; });
    // The running task ends only once the destructor has begun (it drops the queue before it waits).
    releaser = std::thread([&release] {
      // Gives the destructor time to empty the queue. If the gate opened first, the worker could
      // go on to the queued tasks and ran would pass 1.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      release.set_value();
    });
  }
  releaser.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(dropped.use_count(), 1);  // the dropped tasks' state went with them
}

// What a window holds for itself outlives the page's handle and its document, until replaced or the window goes.
TEST(ResourceTables, AHeldObjectStaysUntilReplacedOrItsWindowGoes) {
  ResourceTables tables;
  auto first = std::make_shared<int>(1);
  const std::weak_ptr<int> first_alive = first;
  const std::uint32_t rid = tables.add("w", first);
  // The last local owner is moved in, so from here on the weak pointer shows what the tables
  // themselves keep alive.
  tables.hold("w", "bar", std::move(first));
  EXPECT_TRUE(tables.close("w", rid));
  tables.drop_document("w");
  EXPECT_FALSE(first_alive.expired()) << "closed and its document gone, it is still held";
  EXPECT_FALSE(tables.contains("w", rid)) << "the page's handle is gone";

  auto second = std::make_shared<int>(2);
  const std::weak_ptr<int> second_alive = second;
  tables.hold("w", "bar", std::move(second));
  EXPECT_TRUE(first_alive.expired()) << "replaced in its slot";
  tables.hold("w", "other slot", std::make_shared<int>(3));
  tables.drop_window("x");
  EXPECT_FALSE(second_alive.expired()) << "another window went";
  tables.drop_window("w");
  EXPECT_TRUE(second_alive.expired());
}

}  // namespace
}  // namespace velix
