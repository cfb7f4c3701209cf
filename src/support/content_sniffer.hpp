// Content-type sniffing from a file's first bytes: well-known binary signatures and a few text types.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velix {

/// The content type that the bytes' signature names, or nullopt when nothing matches. Text types: "text/html"
/// (a doctype, an HTML start tag or a comment after leading whitespace, case-insensitive), "text/xml"
/// ("<?xml"), "text/x-shellscript" ("#!"), and "text/plain" for a byte-order mark.
[[nodiscard]] std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

}  // namespace velix
