// Fuzz target: the argument readers of the services' commands, called directly on a parsed payload (thousands of
// runs a second, where the shell targets manage hundreds). Input: the first byte picks the reader, the rest is
// the JSON payload (or, for accelerators, the text). An accelerator that parses must read back from its own text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/page_channel.hpp"
#include "builtin/menu_accelerator.hpp"
#include "builtin/menu_args.hpp"
#include "greet.hpp"
#include "services/notification_options.hpp"
#include "services/opener_args.hpp"
#include "support/json_args.hpp"

namespace {

using velix::Payload;
namespace menu = velix::builtin::menu;

template <class T>
void read(const Payload& payload) {
  (void)velix::read_arg<T>(payload, "fuzz", "value");
}

void accelerator(std::string_view text) {
  const auto parsed = menu::parse_accelerator(text);
  if (!parsed) return;
  const auto again = menu::parse_accelerator(menu::accelerator_text(*parsed));
  if (!again || *again != *parsed) __builtin_trap();
}

using Reader = void (*)(const Payload&);
constexpr std::array<Reader, 13> readers{
    [](const Payload& p) { (void)velix::notification::read_notify_options(p); },
    [](const Payload& p) { (void)velix::opener::read_open_url_args(p); },
    [](const Payload& p) { (void)velix::opener::read_open_path_args(p); },
    [](const Payload& p) { (void)velix::opener::read_reveal_args(p); },
    [](const Payload& p) { (void)nubo::greet("greet", p); },
    read<menu::Kind>,
    read<menu::ItemRef>,
    read<velix::ChannelArg>,
    read<menu::IconArg>,
    read<menu::ImageArg>,
    read<menu::PredefinedArg>,
    read<menu::PositionArg>,
    [](const Payload& p) {
      const auto* json = std::get_if<velix::Json>(&p);
      if (json != nullptr && json->is_object()) (void)menu::inline_kind(*json);
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] == '+') {
    accelerator(text);
    return 0;
  }
  auto json = velix::parse_json_payload(text);
  if (!json) return 0;
  readers[data[0] % readers.size()](Payload(std::move(*json)));
  return 0;
}
