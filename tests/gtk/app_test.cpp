// Tests of the start-up helpers: the hosted host a test certificate is pinned to, and the fatal report line.
#include "app.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AppStartup, HostOfHostedOrigin) {
  struct Case {
    std::string_view origin, host;
  };
  const Case cases[] = {
      {"https://app.nubo.in", "app.nubo.in"},
      {"https://127.0.0.1:18443", "127.0.0.1"},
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

}  // namespace
