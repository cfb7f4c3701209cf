// The compiled-in identity, package information, `main` window record and app settings.
#include "context/identity.hpp"

#include <gtest/gtest.h>

#include "context/hosted_origin.hpp"

namespace {

TEST(Identity, NamesTheProgramWithAParsedVersion) {
  // The result can be an error, so it is asserted before the fields are read.
  const auto identity = nubo::build_identity();
  ASSERT_TRUE(identity.has_value()) << identity.error();
  EXPECT_EQ(identity->product_name, "NUBO");
  EXPECT_EQ(identity->identifier, "in.nubo.desktop");
  EXPECT_EQ(identity->identifier.size(), 15u);
  // The two empty braces are the pre-release and build parts. Comparing the whole value shows that
  // they are empty too, and the text form is checked separately.
  EXPECT_EQ(identity->version, (velix::semver::Version{0, 1, 0, {}, {}}));
  EXPECT_EQ(identity->version.to_string(), "0.1.0");
  EXPECT_FALSE(identity->main_binary_name.has_value());
  EXPECT_FALSE(identity->schema.has_value());

  // Name and version are carried over from the identity, so the two records cannot disagree. The
  // package name is a separate value and differs from the product name shown to users.
  const velix::PackageInfo package = nubo::build_package_info(*identity);
  EXPECT_EQ(package.name, "NUBO");
  EXPECT_EQ(package.version.to_string(), "0.1.0");
  EXPECT_EQ(package.authors, "you");
  EXPECT_EQ(package.description, "A Velix App");
  EXPECT_EQ(package.package_name, "nubo-desktop");
}

TEST(Identity, StartUrlIsTheHostedOriginAtItsRoot) {
  const auto start = nubo::start_url();
  ASSERT_TRUE(start.has_value()) << start.error();
  EXPECT_EQ(start->scheme, "https");
  // Serialising adds the root path, while origin() gives no trailing slash. The configured origin
  // must therefore be written without a slash or path, or both comparisons fail.
  EXPECT_EQ(start->serialize(), std::string(nubo::hosted_origin) + "/");
  EXPECT_EQ(start->origin(), nubo::hosted_origin);
  EXPECT_EQ(start->pathname(), "/");
  // The query must be absent and not merely empty: an address ending in "?" would have one.
  EXPECT_FALSE(start->query.has_value());
  EXPECT_FALSE(start->fragment.has_value());
}

TEST(Identity, MainWindowRecord) {
  auto start = nubo::start_url();
  ASSERT_TRUE(start.has_value());
  const velix::WindowConfig w = nubo::build_main_window(*start);
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  // The window's url is a variant, and get_if returns null when it holds another alternative, so
  // the assertion must come before the dereference.
  const auto* external = std::get_if<velix::ExternalUrl>(&w.url);
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(external->url, *start);
  EXPECT_EQ(w.title, "NUBO");
  // No class name is configured, as checked further down, so class_name() has to supply this
  // default itself.
  EXPECT_EQ(w.class_name(), "Velix Window");
  // The opening size of 1360 x 860 lies above the minimum of 960 x 600, so the window can be made
  // smaller but does not start at its limit.
  EXPECT_EQ(w.width, 1360);
  EXPECT_EQ(w.height, 860);
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 600);
  // Not placed, not limited from above, not centred or kept on screen: the window system decides.
  EXPECT_FALSE(w.x || w.y || w.max_width || w.max_height);
  EXPECT_FALSE(w.center || w.prevent_overflow);

  // The switches, on and off, as the window is created.
  const struct {
    // The name serves the failure message, because a bare true or false would not tell which
    // switch is wrong.
    const char* name;
    bool value, expected;
  } switches[] = {
      {"drag_drop_enabled", w.drag_drop_enabled, true},
      {"resizable", w.resizable, true},
      {"maximizable", w.maximizable, true},
      {"minimizable", w.minimizable, true},
      {"closable", w.closable, true},
      {"fullscreen", w.fullscreen, false},
      {"focus", w.focus, true},
      {"focusable", w.focusable, true},
      {"transparent", w.transparent, false},
      {"maximized", w.maximized, false},
      {"visible", w.visible, true},
      {"decorations", w.decorations, true},
      {"always_on_bottom", w.always_on_bottom, false},
      {"always_on_top", w.always_on_top, false},
      {"visible_on_all_workspaces", w.visible_on_all_workspaces, false},
      {"content_protected", w.content_protected, false},
      {"skip_taskbar", w.skip_taskbar, false},
      {"shadow", w.shadow, true},
      {"incognito", w.incognito, false},
      {"zoom_hotkeys_enabled", w.zoom_hotkeys_enabled, false},
      {"browser_extensions_enabled", w.browser_extensions_enabled, false},
      {"use_https_scheme", w.use_https_scheme, false},
      {"javascript_disabled", w.javascript_disabled, false},
      {"general_autofill", w.general_autofill, true},
      {"hidden_title", w.hidden_title, false},
      {"accept_first_mouse", w.accept_first_mouse, false},
      {"allow_link_preview", w.allow_link_preview, true},
      {"disable_input_accessory_view", w.disable_input_accessory_view, false},
  };
  // EXPECT does not stop the loop, so one run reports all the switches that differ.
  for (const auto& s : switches) EXPECT_EQ(s.value, s.expected) << s.name;

  // Settings left to the platform's or web view's defaults.
  EXPECT_FALSE(w.user_agent || w.window_class_name || w.theme || w.parent || w.proxy_url || w.devtools ||
               w.background_color || w.background_throttling || w.data_directory || w.data_store_identifier ||
               w.additional_browser_args || w.traffic_light_position || w.tabbing_identifier || w.activity_name ||
               w.created_by_activity_name || w.requested_by_scene_identifier);
  EXPECT_TRUE(w.window_effects.empty());
  EXPECT_EQ(w.scroll_bar_style, velix::ScrollBarStyle::platform_default);
  EXPECT_EQ(w.title_bar_style, velix::TitleBarStyle::visible);
}

TEST(Identity, AppSettings) {
  const velix::AppSettings app = nubo::build_app_settings();
  // This is the one switch that is on; the remaining flags checked below are off.
  EXPECT_TRUE(app.with_global_api);
  EXPECT_FALSE(app.csp || app.dev_csp || app.tray_icon);
  EXPECT_FALSE(app.freeze_prototype || app.disable_asset_csp_modification || app.asset_protocol_enabled ||
               app.macos_private_api);
  EXPECT_TRUE(app.asset_protocol_scope.empty());
  // The name is read through an accessor, so the test covers the text and not how the setting is
  // stored.
  EXPECT_EQ(app.pattern_name(), "brownfield");
  EXPECT_TRUE(app.local_file_headers.empty());
  EXPECT_TRUE(app.capabilities.empty());
  // The configuration must be an empty JSON object. A default-constructed JSON value is null,
  // which compares unequal to it.
  EXPECT_EQ(app.service_config, nlohmann::json::object());
}

}  // namespace
