// The "app" service through the shell, and the bundle-type marker's codes.
#include <gtest/gtest.h>

#include "builtin/bundle_type.hpp"
#include "builtin_fixture.hpp"

namespace velix::testing {
namespace {

using AppService = BuiltinFixture;

// A Linux build from source carries a code that names no installer; the Windows edition's is the NSIS installer's.
#ifdef _WIN32
const Json unpatched_bundle_type = "nsis";
#else
// JSON null, because bundle_type_of() gives no value for such a code. The command's answer and the
// marker of the test executable are both compared with this constant.
const Json unpatched_bundle_type = nullptr;
#endif

TEST_F(AppService, AnswersTheProgramsIdentityFromBothOrigins) {
  start();
  const struct {
    std::string_view command;
    Json expected;
  } cases[] = {
      {"version", "0.1.0"},
      {"name", "NUBO"},
      {"velix_version", "2.11.5"},
      {"identifier", "in.nubo.desktop"},
      {"bundle_type", unpatched_bundle_type},
      {"supports_multiple_windows", true},
  };
  for (const auto& c : cases) {
    const std::string identifier = "plugin:app|" + std::string(c.command);
    // Each command is asked from the local page and from a page under the hosted origin. The
    // second is remote to the bridge, so its calls succeed just where access has been granted.
    for (const std::string& origin : {local_origin(), std::string(nubo::hosted_origin) + "/any/page"}) {
      const Outcome outcome = call(identifier, Json::object(), origin);
      EXPECT_TRUE(outcome.ok) << identifier << " from " << origin << ": " << outcome.error;
      EXPECT_EQ(outcome.value, c.expected) << identifier << " from " << origin;
    }
  }
}

TEST_F(AppService, ListenersAreUnknownAndUngrantedCommandsRefused) {
  start();
  // No origin is given here, so the call comes from the local page; it reaches the service, which
  // does not know the command. The commands in the loop below come from the hosted page and are
  // stopped earlier by the access list, which is why their text differs.
  EXPECT_EQ(error("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 1}}),
            "Command register_listener not found");
  EXPECT_EQ(error("plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", 1}}),
            "Command remove_listener not found");
  for (const std::string_view command : {"app_show", "app_hide", "default_window_icon", "set_app_theme"}) {
    const std::string identifier = "plugin:app|" + std::string(command);
    EXPECT_EQ(error(identifier, Json::object(), std::string(nubo::hosted_origin) + "/"),
              "Command " + identifier + " not allowed by ACL");
  }
}

TEST(BundleType, MarkerCodes) {
  // A type is named when the whole prefix matches and exactly one of the known three-letter codes
  // follows. SRC has the right shape but names no installer, and "DE" and "DEBX" fail by length,
  // so a code is not matched by its beginning.
  const struct {
    std::string_view marker;
    std::optional<std::string_view> expected;
  } cases[] = {
      {"__VELIX_BUNDLE_TYPE_VAR_DEB", "deb"},
      {"__VELIX_BUNDLE_TYPE_VAR_RPM", "rpm"},
      {"__VELIX_BUNDLE_TYPE_VAR_APP", "appimage"},
      {"__VELIX_BUNDLE_TYPE_VAR_MSI", "msi"},
      {"__VELIX_BUNDLE_TYPE_VAR_NSS", "nsis"},
      {"__VELIX_BUNDLE_TYPE_VAR_SRC", std::nullopt},
      {"__VELIX_BUNDLE_TYPE_VAR_deb", std::nullopt},  // codes are upper case
      {"__VELIX_BUNDLE_TYPE_VAR_DE", std::nullopt},   // one byte short
      {"__VELIX_BUNDLE_TYPE_VAR_DEBX", std::nullopt},
      {"__VELIX_BUNDLE_TYPE_VAX_DEB", std::nullopt},  // the prefix counts too
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(builtin::bundle_type_of(c.marker), c.expected) << c.marker;
}

TEST(BundleType, TheExecutableCarriesAWholeMarker) {
  const std::string marker = builtin::bundle_marker();
  // Stops here if the size is wrong, since the checks below are of use just for a whole marker:
  // the prefix and the code behind it.
  ASSERT_EQ(marker.size(), builtin::bundle_marker_size);
  EXPECT_TRUE(marker.starts_with("__VELIX_BUNDLE_TYPE_VAR_")) << marker;
  const auto type = builtin::bundle_type_of(marker);
  // The optional type is turned into JSON so that "no type" can be compared with null, the same
  // value that the command answers.
  EXPECT_EQ(type ? Json(*type) : Json(nullptr), unpatched_bundle_type) << marker;
}

}  // namespace
}  // namespace velix::testing
