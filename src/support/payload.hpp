// A call's payload as the bridge carries it: a JSON value, or raw bytes that are never turned into text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

namespace velix {

using Bytes = std::vector<std::uint8_t>;
/// Objects keep their members in the order they were written or read: pages see them in that order.
using Json = nlohmann::ordered_json;

/// JSON (content type "application/json") or bytes ("application/octet-stream").
using Payload = std::variant<Json, Bytes>;

}  // namespace velix
