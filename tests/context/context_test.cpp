// The assembled app context: every piece present, and the context handed from the thread that built it.
#include "context/context.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <type_traits>

#include "context/hosted_origin.hpp"

namespace {

// This test relies on move construction alone, so move assignment is checked nowhere else in it.
static_assert(std::is_move_constructible_v<velix::Context> && std::is_move_assignable_v<velix::Context>,
              "the context is built on its own thread and moved to the first one");

TEST(Context, BuiltOnAnotherThreadAndMovedOut) {
  // The optional starts empty, so it can be declared before a result exists, and has_value() after
  // the join proves that the builder stored one.
  std::optional<std::expected<velix::Context, std::string>> built;
  std::thread builder([&] { built.emplace(nubo::build_context()); });
  // The join must come before the first read of built: no lock guards it, and the join is what
  // makes the builder's write visible here.
  builder.join();
  ASSERT_TRUE(built.has_value());
  ASSERT_TRUE(built->has_value()) << built->error();
  const velix::Context context = std::move(built->value());

  EXPECT_EQ(context.identity.product_name, "NUBO");
  EXPECT_EQ(context.identity.identifier, "in.nubo.desktop");
  EXPECT_EQ(context.identity.version.to_string(), "0.1.0");
  EXPECT_EQ(context.package.name, context.identity.product_name);
  EXPECT_EQ(context.package.version, context.identity.version);

  ASSERT_EQ(context.windows.size(), 1u);
  const velix::WindowConfig* main = context.find_window("main");
  // Comparing addresses shows that find_window points into the context's own windows and does not
  // hand out a copy.
  ASSERT_EQ(main, &context.windows.front());
  // Labels are matched with case.
  EXPECT_EQ(context.find_window("Main"), nullptr);
  const auto* start = std::get_if<velix::ExternalUrl>(&main->url);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->url.href(), std::string(nubo::hosted_origin) + "/");
  EXPECT_EQ(main->title, "NUBO");
  EXPECT_EQ(main->width, 1360);
  EXPECT_EQ(main->min_height, 600);

  EXPECT_TRUE(context.app.with_global_api);

  EXPECT_EQ(context.default_window_icon.width, 32u);
  EXPECT_EQ(context.default_window_icon.height, 32u);
  // 32 x 32 pixels at four bytes each make 4096.
  EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);

  // The grants admit the hosted page in `main` for a read-only window command and refuse another window.
  ASSERT_NE(context.grants, nullptr);
  auto page = velix::url::parse(std::string(nubo::hosted_origin) + "/");
  ASSERT_TRUE(page.has_value());
  const auto origin = velix::CallOrigin::remote(*page);
  // The label is passed twice, first as the window's and then as the web view's.
  EXPECT_TRUE(context.grants->resolve("plugin:window|title", "main", "main", origin).allowed());
  EXPECT_FALSE(context.grants->resolve("plugin:window|title", "other", "other", origin).allowed());

  ASSERT_NE(context.page_bundle, nullptr);
  EXPECT_EQ(context.page_bundle->files.size(), 5u);
  EXPECT_TRUE(context.page_bundle->find("/index.html").has_value());
}

}  // namespace
