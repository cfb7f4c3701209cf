// The benchmarks' shell: the real shell on the fake platform with window `main`, its invoke key made from a fixed
// byte pattern so requests can carry it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bridge/shell.hpp"
#include "platform/fake/fake_platform.hpp"

namespace nubo_bench {

/// The Z85 form of the pattern below.
inline constexpr std::string_view key = "HelloWorldHelloWorld";

/// A random source that repeats one 8-byte pattern.
inline std::expected<void, std::string> fixed_random(std::span<std::uint8_t> out) {
  const std::uint8_t pattern[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern[i % 8];
  return {};
}

/// A shell in the Linux form built from `builder`, with window and web view `main` loading `start_url`.
inline std::unique_ptr<velix::Shell> start_shell(velix::Builder builder, const velix::Context& context,
                                                 velix::platform::fake::FakePlatform& platform, std::string start_url) {
  velix::ShellParts parts{context, velix::ShellOptions{}, fixed_random, [](std::string_view) {}, {}};
  parts.options.form = velix::PlatformForm::linux_form();
  auto shell = std::move(velix::Shell::create(std::move(builder), std::move(parts), platform).value());
  velix::platform::WindowSpec window;
  window.label = "main";
  velix::platform::WebViewSpec webview;
  webview.label = "main";
  webview.start_url = std::move(start_url);
  (void)shell->create_window(window, webview);
  return shell;
}

}  // namespace nubo_bench
