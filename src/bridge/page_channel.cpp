// Page channels, host side: the "__CHANNEL__:<id>" reader and in-order delivery.
#include "bridge/page_channel.hpp"

#include "bridge/answers.hpp"
#include "bridge/page_scripts.hpp"

namespace velix {
namespace {

// Turns a call's channel text into a callback id, ties that id to the document the web view holds
// at that moment, and numbers each message before evaluating it there, as long as that document is
// still the current one.
constexpr std::string_view channel_prefix = "__CHANNEL__:";

}  // namespace

std::expected<ChannelArg, std::string> ArgReader<ChannelArg>::read(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, expectation()));
  const std::string_view text = value.get_ref<const std::string&>();
  if (text.starts_with(channel_prefix)) {
    const std::string_view digits = text.substr(channel_prefix.size());
    std::uint64_t id = 0;
    // Ten digits are enough for UINT32_MAX (4294967295) and cannot overflow the 64-bit sum;
    // 4294967296 has ten digits too, so the range is checked after the loop.
    bool ok = !digits.empty() && digits.size() <= 10;
    for (const char c : digits) {
      ok = ok && c >= '0' && c <= '9';
      if (ok) id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok && id <= UINT32_MAX) return ChannelArg{static_cast<std::uint32_t>(id)};
  }
  return std::unexpected(invalid_value(value, expectation()));
}

PageChannel page_channel(platform::Platform& platform, std::string_view webview_label, std::uint32_t callback) {
  PageChannel channel{std::string(webview_label), 0, callback};
  if (platform::WebView* webview = platform.find_webview(webview_label)) channel.document = webview->document_id();
  return channel;
}

void ChannelSender::send(const PageChannel& channel, const Json& message) {
  platform::WebView* webview = platform_.find_webview(channel.webview);
  if (webview == nullptr || webview->document_id() != channel.document) return;
  // Counted only after the document check, so a dropped message leaves no gap; the document is
  // part of the key, so a new one starts at 0.
  const std::uint32_t index = next_index_[channel]++;
  const Json record = {{"index", index}, {"message", message}};
  webview->evaluate_script(answers::json_script(channel.callback, page_scripts::to_json_text(record)));
}

}  // namespace velix
