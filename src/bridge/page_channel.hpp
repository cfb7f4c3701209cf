// Page channels, host side: a page's `Channel` as a call's argument ("__CHANNEL__:<id>") and the sender that
// delivers its messages in order. Any service that streams to a page (menu picks today) uses these.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "support/json_args.hpp"

namespace velix {

/// A channel as a call's argument: the callback id of "__CHANNEL__:<id>".
struct ChannelArg {
  std::uint32_t callback = 0;
};

template <>
struct ArgReader<ChannelArg> {
  static constexpr std::string_view expectation() { return "a channel \"__CHANNEL__:<id>\""; }
  [[nodiscard]] static std::expected<ChannelArg, std::string> read(const Json& value);
};

/// A page channel: the callback of one document of one web view. The channel dies with the document.
struct PageChannel {
  std::string webview;
  std::uint64_t document = 0;
  std::uint32_t callback = 0;
  friend auto operator<=>(const PageChannel&, const PageChannel&) = default;
};

/// The channel `callback` of the web view `webview_label`'s current document (document 0 when there is none).
[[nodiscard]] PageChannel page_channel(platform::Platform& platform, std::string_view webview_label,
                                       std::uint32_t callback);

/// Sends messages to page channels as {"index", "message"} records, each channel's indexes counting from 0 in
/// the order sent, which is how the page's Channel puts them back in order. Used on the UI thread only.
class ChannelSender {
 public:
  explicit ChannelSender(platform::Platform& platform) : platform_(platform) {}

  /// Evaluates the delivery in the channel's web view; nothing when the document that gave the channel is gone
  /// (its callback went with it).
  void send(const PageChannel& channel, const Json& message);

 private:
  platform::Platform& platform_;
  std::map<PageChannel, std::uint32_t> next_index_;
};

}  // namespace velix
