// The two transports' host ends as pure functions: reading a scheme request or a page message into a call
// record, and writing the scheme answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "platform/platform.hpp"

namespace velix::transport {

/// The identifier of a request to the ipc scheme: the URL's path, percent-decoded, without its leading "/".
[[nodiscard]] std::string identifier_from_url(std::string_view url);

/// The refusal of a request whose "Velix-Invoke-Key" is not this process's key.
inline constexpr std::string_view wrong_key_text = "invalid Velix-Invoke-Key header";

/// A plain-text answer to a request the bridge refused before dispatch.
[[nodiscard]] platform::SchemeResponse plain_text(int status, std::string_view text);
/// The answer to a CORS preflight.
[[nodiscard]] platform::SchemeResponse preflight();
/// The answer to a dispatched call: "Velix-Response" ok or error, the result as JSON or bytes.
[[nodiscard]] platform::SchemeResponse scheme_answer(InvokeResult result);

/// What a POST's headers decide before a byte of its body is read: the call record without its payload, and the
/// content type its body is to be read by.
struct SchemeHead {
  Invoke invoke;
  std::string content_type;  ///< as sent, without surrounding blanks; "application/octet-stream" when absent
  std::string essence;       ///< the content type's "type/subtype", lower case
};

/// The last few texts that parsed as URLs: every call of a page carries the same Origin, which is then parsed
/// once. Used on one thread only.
class KnownUrls {
 public:
  /// True when `text` parses as a URL.
  [[nodiscard]] bool parses(std::string_view text);

 private:
  std::array<std::optional<std::string>, 4> known_;
  std::size_t next_ = 0;
};

/// Reads a POST's headers alone, in their fixed order: what can be refused before a byte of the body is read.
/// The error is the plain text the page gets.
[[nodiscard]] std::expected<SchemeHead, std::string> read_scheme_head(const platform::SchemeRequest& request,
                                                                      KnownUrls& known_urls);

/// True when a call in JSON came without a body. The page's transport always sends text (at least "{}"), so the
/// engine lost the body on the way: the call must not run with a payload the page never sent.
[[nodiscard]] bool body_lost(const SchemeHead& head, const platform::SchemeRequest& request);
/// True when a call's JSON body is long enough to be parsed off the UI thread.
[[nodiscard]] bool long_json_body(const SchemeHead& head, const platform::SchemeRequest& request);
/// The answer to a call whose body was lost: "Velix-Response" is bridge::body_lost_response, the text says why.
[[nodiscard]] platform::SchemeResponse body_lost_answer();
/// What a call whose body was lost is answered with.
inline constexpr std::string_view body_lost_text = "the request body was lost on its way to the host";

/// Reads the body of a request whose head was read into `head`, completing its call record. The error is the
/// plain text the page gets. The body is moved, never copied, into a bytes payload.
[[nodiscard]] std::expected<Invoke, std::string> read_scheme_body(SchemeHead head, platform::SchemeRequest&& request);

/// Reads a POST's headers and body into a call record (identifier, ids, page URL, payload, headers, key).
/// The error is the plain text the page gets. The body is moved, never copied, into a bytes payload.
[[nodiscard]] std::expected<Invoke, std::string> read_scheme_request(platform::SchemeRequest&& request);

/// The refusal of a call whose body (a scheme request's, or a page message's text) is above the bridge's limit.
[[nodiscard]] std::string body_too_large_text();

/// A call that arrived on the page message channel.
struct PageMessage {
  Invoke invoke;
  bool custom_protocol_blocked = false;
};

/// What the head of a page message says before its text is parsed. The message sender writes the invoke key as the
/// text's first member and the transport's envelope follows: its identifier, then its two callback ids.
/// Its texts are views into the message text.
struct MessageHead {
  std::string_view key;  ///< the first member's text, when that member is "__VELIX_INVOKE_KEY__"
  /// The call's identifier and ids, when they follow the key as plain text (no escapes, ASCII only) and numbers.
  struct Call {
    std::string_view identifier;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
  };
  std::optional<Call> call;
};

/// Reads a page message's head without parsing the rest: nullopt when the text does not open with a key member
/// as the message sender writes it (such a text cannot carry this process's key). Reads at most the head's bytes.
[[nodiscard]] std::optional<MessageHead> read_message_head(std::string_view text);

/// Parses a page message; the error is the message the page's console gets. The page URL and labels are left
/// for the caller.
[[nodiscard]] std::expected<PageMessage, std::string> read_page_message(std::string_view text);

}  // namespace velix::transport
