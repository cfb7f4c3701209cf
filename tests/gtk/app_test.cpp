// Tests of the start-up helpers: the hosted host a test certificate is pinned to, the fatal report line, and the
// allocator setting.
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
TEST(AppStartup, LargeBlocksKeepMappingsOfTheirOwnAfterALargerOneIsFreed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer brings its own allocator";
#endif
  nubo::detail::keep_large_blocks_out_of_the_heap();
  // A large request body, then a smaller one. glibc's own threshold would follow the first one's size, the second
  // would come from the heap, and the heap would keep its room once freed if anything lived above it.
  {
    std::vector<std::uint8_t> first(std::size_t{16} << 20, 1);
    volatile std::uint8_t last = first.back();  // keeps the buffer
    (void)last;
  }
  const std::vector<std::uint8_t> second(std::size_t{8} << 20, 2);
  EXPECT_GE(mallinfo2().hblkhd, second.size()) << "bytes in mappings of their own while the second body lives";
}
#endif

}  // namespace
