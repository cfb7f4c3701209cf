// Fuzz target: the argument readers of the services' commands, called directly on a parsed payload (thousands of
// runs a second, where the shell targets manage hundreds). Input: the first byte picks the reader, the rest is
// the JSON payload (or, for accelerators, the text). An accelerator that parses must read back from its own text.
// Each payload is parsed twice, with arrays of small integers kept as byte runs and as JSON values: both must
// parse alike and read alike.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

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

/// "ok", or the reader's error text.
template <class Result>
std::string outcome(const Result& result) {
  return result ? std::string("ok") : std::string(result.error());
}

template <class T>
std::string read(const Payload& payload) {
  return outcome(velix::read_arg<T>(payload, "fuzz", "value"));
}

void accelerator(std::string_view text) {
  const auto parsed = menu::parse_accelerator(text);
  if (!parsed) return;
  const auto again = menu::parse_accelerator(menu::accelerator_text(*parsed));
  if (!again || *again != *parsed) __builtin_trap();
}

using Reader = std::string (*)(const Payload&);
constexpr std::array<Reader, 15> readers{
    [](const Payload& p) { return outcome(velix::notification::read_notify_options(p)); },
    [](const Payload& p) { return outcome(velix::opener::read_open_url_args(p)); },
    [](const Payload& p) { return outcome(velix::opener::read_open_path_args(p)); },
    [](const Payload& p) { return outcome(velix::opener::read_reveal_args(p)); },
    [](const Payload& p) {
      const auto greeting = nubo::greet("greet", p);
      return greeting ? outcome(*greeting) : std::string("not greet");
    },
    read<menu::Kind>,
    read<menu::ItemRef>,
    read<velix::ChannelArg>,
    read<menu::IconArg>,
    read<menu::ImageArg>,
    read<menu::PredefinedArg>,
    read<menu::PositionArg>,
    [](const Payload& p) {
      const auto* json = std::get_if<velix::Json>(&p);
      if (json == nullptr || !json->is_object()) return std::string("not an object");
      return std::to_string(static_cast<int>(menu::inline_kind(*json)));
    },
    read<std::vector<std::uint16_t>>,
    [](const Payload& p) {
      const auto* json = std::get_if<velix::Json>(&p);
      return json == nullptr ? std::string() : velix::plain_json(*json).dump();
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
  auto runs = velix::parse_json_payload(text, {.byte_run_min = 1});
  auto no_runs = velix::parse_json_payload(text, {.byte_run_min = std::numeric_limits<std::size_t>::max()});
  if (runs.has_value() != no_runs.has_value()) __builtin_trap();
  if (!runs) {
    if (runs.error() != no_runs.error()) __builtin_trap();
    return 0;
  }
  const Reader reader = readers[data[0] % readers.size()];
  if (reader(Payload(std::move(*runs))) != reader(Payload(std::move(*no_runs)))) __builtin_trap();
  return 0;
}
