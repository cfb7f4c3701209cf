// Fuzz target: the message channel's head reader (the key, identifier and ids the host judges before a text is
// parsed). It must never read past the text, and what it reads must be what the whole text reads as, or the host
// would judge one call and run another.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto head = velix::transport::read_message_head(text);
  if (!head) return 0;
  const auto message = velix::transport::read_page_message(text);
  if (!message) return 0;
  const auto& invoke = message->invoke;
  if (invoke.invoke_key != head->key) __builtin_trap();
  if (head->call && (invoke.identifier != head->call->identifier || invoke.callback != head->call->callback ||
                     invoke.error != head->call->error))
    __builtin_trap();
  return 0;
}
