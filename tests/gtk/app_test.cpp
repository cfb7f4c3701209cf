// Tests of the start-up helpers: the hosted host a test certificate is pinned to, the fatal report line, and the
// heap's handling of request bodies.
#include "app.hpp"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <vector>

namespace {

TEST(AppStartup, HostOfHostedOrigin) {
  struct Case {
    std::string_view origin, host;
  };
  const Case cases[] = {
      {"https://app.nubo.in", "app.nubo.in"},
      {"https://127.0.0.1:8443", "127.0.0.1"},
      {"https://[::1]:8443", "::1"},
      {"https://[fe80::1]", "fe80::1"},
      {"https://example.test:443", "example.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(nubo::detail::host_of_origin(c.origin), c.host) << c.origin;
}

TEST(AppStartup, FatalReportNamesTheThread) {
  EXPECT_EQ(nubo::detail::fatal_report("main", "Failed to setup app: no display"),
            "thread 'main' failed: Failed to setup app: no display");
  EXPECT_EQ(nubo::detail::fatal_report("generated velix context creation", "bad version"),
            "thread 'generated velix context creation' failed: bad version");
}

#if defined(__GLIBC__)
TEST(AppStartup, BodyRoomServesTheNextBodyAndIsGivenBackWhenTrimmed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer brings its own allocator";
#endif
  nubo::detail::tune_heap_for_request_bodies();
  constexpr std::size_t mib = std::size_t{1} << 20;
  const auto mapped = [] { return mallinfo2().hblkhd; };
  const std::size_t mapped_before = mapped();
  std::vector<std::uint8_t> pin;
  {
    std::vector<std::uint8_t> first(16 * mib, 1);
    EXPECT_LT(mapped(), mapped_before + 16 * mib) << "a 16 MiB body comes from the heap";
    pin.assign(64, 2);  // allocated after the body, so it may live above it
  }
  EXPECT_GE(mallinfo2().fordblks, 16 * mib) << "the freed body's room stays for the next one";
  {
    const std::vector<std::uint8_t> second(8 * mib, 3);
    EXPECT_LT(mapped(), mapped_before + 8 * mib) << "the next body reuses that room";
  }
  {
    // Past the heap's limit a body gets a mapping of its own, given back when freed.
    const std::vector<std::uint8_t> huge(48 * mib, 4);
    EXPECT_GE(mapped(), mapped_before + 48 * mib);
  }
  EXPECT_LT(mapped(), mapped_before + 48 * mib);
  EXPECT_EQ(malloc_trim(0), 1) << "the trim gives the free room back";
}
#endif

}  // namespace
