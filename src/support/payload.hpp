// A call's payload as the bridge carries it: a JSON value, or raw bytes that are never turned into text.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace velix {

using Bytes = std::vector<std::uint8_t>;
/// Objects keep their members in the order they were written or read: pages see them in that order.
using Json = nlohmann::ordered_json;

/// Bytes that their owner keeps (an image's pixels), handed on to an answer without a copy. The owner never
/// changes them while they are shared.
using SharedBytes = std::shared_ptr<const Bytes>;

/// JSON (content type "application/json") or bytes ("application/octet-stream"), the bytes owned or shared.
using Payload = std::variant<Json, Bytes, SharedBytes>;

/// The bytes of a bytes payload, owned or shared; nullopt for JSON. A null SharedBytes reads as no bytes.
[[nodiscard]] inline std::optional<std::span<const std::uint8_t>> payload_bytes(const Payload& payload) {
  if (const auto* owned = std::get_if<Bytes>(&payload)) return std::span<const std::uint8_t>(*owned);
  if (const auto* shared = std::get_if<SharedBytes>(&payload))
    return *shared ? std::span<const std::uint8_t>(**shared) : std::span<const std::uint8_t>();
  return std::nullopt;
}

}  // namespace velix
