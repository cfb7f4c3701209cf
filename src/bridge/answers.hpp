// Answers on the message channel: the scripts that hand a result to the page's callback, and the rule that
// parks large object, array and byte results for the page to fetch instead of pushing them through script.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "bridge/parked_answers.hpp"
#include "platform/platform.hpp"

namespace velix::answers {

/// A JSON answer: a literal straight to runCallback, or (object and array texts above the parse threshold)
/// through the page's JSON parser.
[[nodiscard]] std::string json_script(std::uint32_t callback, std::string_view json_text);
/// A bytes answer as an ArrayBuffer.
[[nodiscard]] std::string bytes_script(std::uint32_t callback, std::span<const std::uint8_t> bytes);
/// Tells the page to fetch parked data `data_id` through the channel data command and pass it to `callback`.
[[nodiscard]] std::string fetch_script(std::uint32_t callback, std::uint32_t data_id);

/// One message-channel call's answer as the page will get it.
struct MessageAnswer {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  /// Deliver even large results directly: the call was the channel data command itself, or the page asked
  /// for direct answers because its custom-scheme requests fail.
  bool direct = false;
};

/// Delivers `result` into `webview`'s current document, parking large results in `parked` for that document.
void deliver(platform::WebView& webview, ParkedAnswers& parked, const MessageAnswer& answer, InvokeResult result);

/// `result` as the engine's direct reply to the message: JSON text of the callback to run, the value's form
/// ("value", or "bytes" for byte numbers the page turns into an ArrayBuffer) and the value. Nothing is parked:
/// no script is compiled for a reply, whatever its size.
[[nodiscard]] std::string reply_text(const MessageAnswer& answer, const InvokeResult& result);

}  // namespace velix::answers
