// The system seams of support/: the random source and named threads with a chosen stack, on the running system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/os_random.hpp"
#include "support/os_thread.hpp"

namespace {

TEST(OsRandom, FillsBuffersOfEverySizeWithFreshBytes) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{33}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> first(size, 0), second(size, 0);
    ASSERT_TRUE(velix::os_random_fill(first).has_value());
    ASSERT_TRUE(velix::os_random_fill(second).has_value());
    if (size < 16) continue;
    // 128 random bits or more: an all-zero buffer or a repeat means the buffer was not (fully) filled.
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::any_of(first.end() - 16, first.end(), [](std::uint8_t b) { return b != 0; }));
  }
}

// Uses about `depth` * 64 KiB of stack; more than a default Windows thread (1 MiB) can hold.
int deep(int depth) {
  volatile char frame[64 * 1024];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = frame[0];
  return depth == 0 ? frame[sizeof frame - 1] : deep(depth - 1) + frame[0];
}

TEST(OsThread, RunsTheBodyToItsEndOnANamedThreadWithTheStackAsked) {
  const struct {
    const char* name;
    const char* seen_on_linux;  // the kernel keeps 15 bytes
  } cases[] = {
      {"task", "task"},
      {"generated velix context creation", "generated velix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread::id body_thread;
    std::string seen_name;
    int sum = -1;
    const auto ran = velix::run_on_own_thread(c.name, 8 * 1024 * 1024, [&] {
      body_thread = std::this_thread::get_id();
      seen_name = velix::current_thread_name();
      sum = deep(80);
    });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_NE(body_thread, std::this_thread::get_id());
    EXPECT_NE(body_thread, std::thread::id{});
#ifdef _WIN32
    EXPECT_EQ(seen_name, c.name);
#else
    EXPECT_EQ(seen_name, c.seen_on_linux);
#endif
    EXPECT_EQ(sum, 80 * 81 / 2);
  }
}

TEST(OsThread, AStackTheSystemRefusesIsAnErrorAndTheBodyNeverRuns) {
#ifdef _WIN32
  // More address space than a 64-bit process has.
  const std::size_t refused = std::size_t{1} << 62;
#else
  const std::size_t refused = 1;  // below PTHREAD_STACK_MIN
#endif
  bool ran_body = false;
  const auto ran = velix::run_on_own_thread("refused", refused, [&] { ran_body = true; });
  ASSERT_FALSE(ran.has_value());
  EXPECT_FALSE(ran_body);
#ifdef _WIN32
  EXPECT_TRUE(ran.error().ends_with(")")) << ran.error();
  EXPECT_NE(ran.error().find(" (os error "), std::string::npos) << ran.error();
#else
  EXPECT_EQ(ran.error(), "Invalid argument (os error 22)");
#endif
}

}  // namespace
