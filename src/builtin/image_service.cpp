// The "image" service: RGBA images kept as resources of the calling window.
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include "bridge/resource_table.hpp"
#include "builtin/builtins.hpp"
#include "builtin/image.hpp"
#include "support/json_args.hpp"

namespace velix::builtin {

namespace {

// Keeps RGBA images for pages as shared objects in ResourceTables, filed under the calling
// window's label. A call enters through the handler that image_service builds, which looks the
// command up in one table and runs its function. Creating an image answers with a resource id; the
// two read commands pass that id back and go through find_image. The service holds no state of its
// own, so an image is reached only by window label and id together.
constexpr std::string_view no_decoding_from_bytes =
    "reading an image from bytes needs image-decoding support, which this build leaves out";
constexpr std::string_view no_decoding_from_path =
    "reading an image from a path needs image-decoding support, which this build leaves out";

/// The byte length of a width × height RGBA image, or nullopt when it does not fit in a size_t.
std::optional<std::size_t> rgba_length(std::uint32_t width, std::uint32_t height) {
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
  const std::size_t pixels_per_row = width;
  // Dividing instead of multiplying keeps the test itself from overflowing. With a 32-bit size_t
  // and width 65536 the limit is 16383 rows, since 16384 rows would need exactly 2^32 bytes. Width
  // 0 skips the division and gives length 0.
  if (pixels_per_row != 0 && height > max / 4 / pixels_per_row) return std::nullopt;
  return pixels_per_row * height * 4;
}

void new_image(ResourceTables& resources, Invoke& invoke, Responder& responder) {
  constexpr std::string_view command = "new";
  auto rgba = read_arg<std::vector<std::uint8_t>>(invoke.payload, command, "rgba");
  if (!rgba) return responder.reject(rgba.error());
  const auto width = read_arg<std::uint32_t>(invoke.payload, command, "width");
  if (!width) return responder.reject(width.error());
  const auto height = read_arg<std::uint32_t>(invoke.payload, command, "height");
  if (!height) return responder.reject(height.error());
  // Every later reader trusts rgba.size() == width × height × 4; an image that breaks it is never stored.
  const std::string size_text = std::to_string(*width) + " × " + std::to_string(*height);
  const std::optional<std::size_t> expected = rgba_length(*width, *height);
  if (!expected) return responder.reject("a " + size_text + " image is too large");
  // A 2 × 3 image needs exactly 24 bytes; longer data is refused as well as shorter. A zero width
  // or height passes only with empty data.
  if (rgba->size() != *expected) {
    return responder.reject("a " + size_text + " image needs " + std::to_string(*expected) +
                            " bytes of RGBA data, but " + std::to_string(rgba->size()) + " were given");
  }
  auto image = std::make_shared<Image>(Image{std::move(*rgba), *width, *height});
  responder.resolve(Json(resources.add(invoke.window_label, std::move(image))));
}

// On failure this has already rejected the call, so a caller that gets nullptr must not answer
// again.
std::shared_ptr<Image> find_image(const ResourceTables& resources, const Invoke& invoke, std::string_view command,
                                  Responder& responder) {
  const auto rid = read_arg<std::uint32_t>(invoke.payload, command, "rid");
  if (!rid) {
    responder.reject(rid.error());
    return nullptr;
  }
  auto image = resources.get<Image>(invoke.window_label, *rid);
  if (!image) responder.reject(invalid_resource_text(*rid));
  return image;
}

void rgba(ResourceTables& resources, Invoke& invoke, Responder& responder) {
  // The pixels are shared with the answer, which keeps the image alive until the engine has read them: a stored
  // image is never changed, and copying 1 MiB took the UI thread longer than the rest of the answer.
  if (const auto image = find_image(resources, invoke, "rgba", responder))
    responder.resolve_bytes(SharedBytes(image, &image->rgba));
}

void size(ResourceTables& resources, Invoke& invoke, Responder& responder) {
  if (const auto image = find_image(resources, invoke, "size", responder))
    responder.resolve(Json{{"width", image->width}, {"height", image->height}});
}

// Both decoding commands stay in the table so that a page gets the reason instead of an unhandled
// command.
void from_bytes(ResourceTables&, Invoke&, Responder& responder) { responder.reject(no_decoding_from_bytes); }
void from_path(ResourceTables&, Invoke&, Responder& responder) { responder.reject(no_decoding_from_path); }

using Command = void (*)(ResourceTables&, Invoke&, Responder&);

const std::map<std::string_view, Command, std::less<>> commands{
    {"new", new_image}, {"rgba", rgba}, {"size", size}, {"from_bytes", from_bytes}, {"from_path", from_path},
};

}  // namespace

Service image_service(const BuiltinHooks&) {
  return Service{"image", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   ResourceTables& resources = env.resources;
                   // The handler keeps a reference to the resource tables, so they must outlive
                   // the running service.
                   auto handle = [&resources](std::string_view command, Invoke& invoke, Responder& responder) {
                     const auto found = commands.find(command);
                     // False means the command is not in the table and the responder is untouched;
                     // a rejected call still returns true.
                     if (found == commands.end()) return false;
                     found->second(resources, invoke, responder);
                     return true;
                   };
                   return RunningService{{}, std::move(handle)};
                 }};
}

}  // namespace velix::builtin
