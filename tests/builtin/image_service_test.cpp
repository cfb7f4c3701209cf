// The "image" and "resources" services through the shell: images as resources of the calling window, the length
// check of "new", ids that name nothing, and release when the window goes.
#include <gtest/gtest.h>

#include "builtin/image.hpp"
#include "builtin_fixture.hpp"

namespace velix::testing {
namespace {

using ImageService = BuiltinFixture;

TEST_F(ImageService, NewSizeRgbaClose) {
  start();
  // Two pixels of four bytes each, which fits 2 × 1 × 4 = 8. The bytes 250 to 253 are not valid
  // UTF-8, so they would not survive an answer that went through text.
  const Bytes pixels = {1, 2, 3, 4, 250, 251, 252, 253};
  const Json rid = value("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid.is_number_unsigned()) << rid.dump();
  EXPECT_EQ(value("plugin:image|size", {{"rid", rid}}), Json::parse(R"({"width":2,"height":1})"));
  // This command answers with raw bytes and not with JSON, so the pixels are read from `bytes`
  // while `value` stays null.
  const Outcome rgba = call("plugin:image|rgba", {{"rid", rid}});
  EXPECT_TRUE(rgba.ok);
  EXPECT_EQ(rgba.bytes, pixels);
  // An empty image is still an image.
  const Json empty = value("plugin:image|new", {{"rgba", Json::array()}, {"width", 0}, {"height", 7}});
  // 0 × 7 × 4 is 0 bytes, which the empty array matches. The image is a resource like another and
  // gets an id of its own.
  EXPECT_NE(empty, rid);
  EXPECT_EQ(call("plugin:image|rgba", {{"rid", empty}}).bytes, Bytes{});

  EXPECT_EQ(value("plugin:resources|close", {{"rid", rid}}), nullptr);
  // One text for the three calls below: reading a closed image and closing it a second time are
  // refused in the same way as an id that was not given out.
  const std::string invalid = "The resource id " + rid.dump() + " is invalid.";
  EXPECT_EQ(error("plugin:image|rgba", {{"rid", rid}}), invalid);
  EXPECT_EQ(error("plugin:image|size", {{"rid", rid}}), invalid);
  EXPECT_EQ(error("plugin:resources|close", {{"rid", rid}}), invalid);
  // 4000000000 fits an unsigned 32-bit id but not a signed one, so this also shows that the id is
  // read and printed as unsigned.
  EXPECT_EQ(error("plugin:image|size", {{"rid", 4000000000u}}), "The resource id 4000000000 is invalid.");
  EXPECT_EQ(error("plugin:resources|close", {{"rid", 0}}), "The resource id 0 is invalid.");
  // The empty image is the one resource left: the first was closed, and the refused calls added
  // nothing.
  EXPECT_EQ(shell->resources().size("main"), 1u);
}

TEST_F(ImageService, NewRefusesBadSizesAndLengths) {
  start();
  // These prefixes belong to errors found while an argument is read. The expected texts without
  // one come from the later check that compares the sizes with the data.
  const std::string rgba = "invalid args `rgba` for command `new`: ";
  const std::string width = "invalid args `width` for command `new`: ";
  const std::string height = "invalid args `height` for command `new`: ";
  // The needed length is width × height × 4. For 31623 that is 1000014129 pixels and 4000056516
  // bytes, more than 32 bits hold. With both sides at 4294967295 the pixel count still fits 64
  // bits, but four times that does not, so the multiplication itself has to be checked.
  const struct {
    Json args;
    std::string expected;
  } cases[] = {
      {{{"rgba", Bytes(7)}, {"width", 2}, {"height", 1}}, "a 2 × 1 image needs 8 bytes of RGBA data, but 7 were given"},
      {{{"rgba", Bytes(12)}, {"width", 1}, {"height", 2}},
       "a 1 × 2 image needs 8 bytes of RGBA data, but 12 were given"},
      {{{"rgba", Bytes(4)}, {"width", 0}, {"height", 1}}, "a 0 × 1 image needs 0 bytes of RGBA data, but 4 were given"},
      // A billion pixels with a short buffer: the length is checked before anything is kept.
      {{{"rgba", Bytes(16)}, {"width", 31623}, {"height", 31623}},
       "a 31623 × 31623 image needs 4000056516 bytes of RGBA data, but 16 were given"},
      // width × height × 4 does not fit in 64 bits.
      {{{"rgba", Bytes(16)}, {"width", 4294967295u}, {"height", 4294967295u}},
       "a 4294967295 × 4294967295 image is too large"},
      {{{"rgba", Bytes(16)}, {"width", -2}, {"height", 2}}, width + "invalid value: integer `-2`, expected u32"},
      {{{"rgba", Bytes(16)}, {"width", 2}, {"height", 2.5}},
       height + "invalid type: floating point `2.5`, expected u32"},
      {{{"rgba", Bytes(16)}, {"width", 2}, {"height", 4294967296u}},
       height + "invalid value: integer `4294967296`, expected u32"},
      {{{"rgba", Bytes(16)}, {"width", 2}}, height + "command new missing required key height"},
      {{{"rgba", {1, 256, 3}}, {"width", 1}, {"height", 1}}, rgba + "invalid value: integer `256`, expected u8"},
      {{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}}, rgba + "invalid type: string \"AAAA\", expected a sequence"},
      {{{"width", 1}, {"height", 1}}, rgba + "command new missing required key rgba"},
  };
  for (const auto& c : cases) EXPECT_EQ(error("plugin:image|new", c.args), c.expected) << c.args.dump();
  // A refused call must not leave a resource behind, whether it failed at reading the arguments or
  // at the length check.
  EXPECT_EQ(shell->resources().size("main"), 0u);
}

TEST_F(ImageService, DecodingIsNotBuiltIn) {
  start();
  // Both commands get arguments of the right shape, so the refusal is about decoding and not about
  // reading them.
  EXPECT_EQ(error("plugin:image|from_bytes", {{"bytes", {137, 80, 78, 71}}}),
            "reading an image from bytes needs image-decoding support, which this build leaves out");
  EXPECT_EQ(error("plugin:image|from_path", {{"path", "/tmp/a.png"}}),
            "reading an image from a path needs image-decoding support, which this build leaves out");
}

TEST_F(ImageService, IdsAreTypedAndBelongToTheirWindow) {
  start();
  // A resource of another kind (a menu, say) is no image, but "close" releases it.
  const std::uint32_t other = shell->resources().add("main", std::make_shared<int>(5));
  // The lookup asks for an Image. An id of another type gets the same text as an unknown one, so
  // the page does not learn that the id exists.
  EXPECT_EQ(error("plugin:image|size", {{"rid", other}}), "The resource id " + std::to_string(other) + " is invalid.");
  // Closing does not ask for a type, so the same id that is no image can still be released.
  EXPECT_EQ(value("plugin:resources|close", {{"rid", other}}), nullptr);
  // Another window's image is not the calling window's.
  const std::uint32_t elsewhere = shell->resources().add("second", std::make_shared<builtin::Image>());
  EXPECT_EQ(error("plugin:image|rgba", {{"rid", elsewhere}}),
            "The resource id " + std::to_string(elsewhere) + " is invalid.");
  EXPECT_EQ(error("plugin:resources|close", {{"rid", elsewhere}}),
            "The resource id " + std::to_string(elsewhere) + " is invalid.");
  // The refused close must have left the other window's image in place.
  EXPECT_EQ(shell->resources().size("second"), 1u);
}

TEST_F(ImageService, ImagesGoWithTheirWindow) {
  start();
  const Json rid = value("plugin:image|new", {{"rgba", Bytes(4)}, {"width", 1}, {"height", 1}});
  // The pointer that get() returns is gone at the end of this statement, so the table is the owner
  // that keeps the image alive. An expired weak pointer then proves that the table let go of it.
  std::weak_ptr<builtin::Image> held = shell->resources().get<builtin::Image>("main", rid.get<std::uint32_t>());
  ASSERT_FALSE(held.expired());
  // The event is handed to the shell directly, so the release is the shell's own reaction and does
  // not depend on the fake window closing.
  shell->on_window_event(main_window(), platform::window_event::Destroyed{});
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(shell->resources().size("main"), 0u);
}

}  // namespace
}  // namespace velix::testing
