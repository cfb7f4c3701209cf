// The menu service through the real shell on the fake platform: commands, option and icon texts, accelerators,
// the item graph's bounds, what windows show, and activations reaching page channels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge_fixture.hpp"
#include "builtin/image.hpp"
#include "builtin/menu_accelerator.hpp"
#include "builtin/menu_model.hpp"

namespace velix::testing {
namespace {

using platform::MenuAction;
using platform::MenuEntry;

// Drives the menu service as a page would: a command is posted, the JSON answer is read, and the
// effect is looked up in the fake platform's menu bars and popups. Tests usually build a menu with
// make(), attach it and then inspect bar(), since entries appear there once a menu is shown. Picks
// travel the other way, from the fake through the service into scripts run in the web view, which
// messages() decodes. The size of the resource table tells whether a refused command left
// something behind. The accelerator parser is also tested directly, without a shell.
constexpr std::string_view handler = "__CHANNEL__:77";

class MenuTest : public ShellFixture {
 protected:
  // A newly started shell holds no resources for "main", which the tests that compare exact table
  // sizes rely on.
  void SetUp() override { start(); }
  ResourceTables& resources() { return shell->resources(); }

  // For a refused command, value holds the error text instead of a result.
  struct Answer {
    bool ok = false;
    Json value;
  };

  // A missing response becomes a failed answer with a readable text, so ok() and fails() report it
  // instead of reading an empty optional.
  Answer call(std::string_view command, const Json& args) {
    const auto response = send(post("plugin:menu|" + std::string(command), args.dump()));
    if (!response) return {false, Json("<no answer>")};
    // With exceptions turned off, a body that is not JSON gives a discarded value. The raw body is
    // then stored as a string, so both forms of refusal compare alike.
    Json value = Json::parse(body(*response), nullptr, false);
    if (value.is_discarded()) value = body(*response);  // the transport's plain-text refusals
    return {header(*response, "Velix-Response") == "ok", std::move(value)};
  }
  // A failure is recorded but does not stop the test, and the returned value is then the error
  // text.
  Json ok(std::string_view command, const Json& args) {
    Answer answer = call(command, args);
    EXPECT_TRUE(answer.ok) << command << " " << args.dump() << " → " << answer.value.dump();
    return answer.value;
  }
  // A string is returned without its JSON quotes, so it compares with a plain literal. Other
  // values are dumped, which keeps an unexpected success readable in the mismatch.
  std::string fails(std::string_view command, const Json& args) {
    Answer answer = call(command, args);
    EXPECT_FALSE(answer.ok) << command << " " << args.dump() << " → " << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }

  /// "new" with the test channel; the answer [rid, id].
  Json make(std::string_view kind, Json options = Json::object(), std::string_view channel = handler) {
    return ok("new", {{"kind", kind}, {"options", std::move(options)}, {"handler", channel}});
  }
  // Works on the [rid, id] pair of "new" and on the [rid, id, kind] elements of "items" alike,
  // since the rid comes first in both.
  static std::uint32_t rid(const Json& answer) { return answer[0].get<std::uint32_t>(); }

  // Gives null when the window shows no bar. Tests call it again after a command, so they read the
  // entries as they are then.
  platform::fake::FakePlatform::ShownMenu* bar(std::string_view window = "main") {
    auto it = platform.menu_bars.find(window);
    return it == platform.menu_bars.end() ? nullptr : &it->second;
  }
  // Covers one level only; for a submenu, pass its children.
  static std::vector<std::string> texts(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.state.text);
    return out;
  }
  /// The channel messages the page received since `from`, as "callback:index:message".
  std::vector<std::string> messages(std::size_t from = 0) {
    std::vector<std::string> out;
    const std::string_view runner = page_scripts::detail::answer_value;
    for (std::size_t i = from; i < webview().scripts.size(); ++i) {
      const std::string& script = webview().scripts[i];
      // Other scripts run in the page do not start with the runner's text and are passed over.
      if (!script.starts_with("(" + std::string(runner) + ")(")) continue;
      // The arguments start after "(", the runner and ")(", which is runner.size() + 3 characters.
      // Taking runner.size() + 5 off the length also drops the two closing characters: with a
      // runner of 10 and a script of 40, 25 characters are kept from position 13.
      const std::string args = script.substr(runner.size() + 3, script.size() - runner.size() - 5);
      // The first ", " separates the callback id from the record. Commas inside the JSON come
      // later and stay untouched.
      const auto comma = args.find(", ");
      const Json record = Json::parse(args.substr(comma + 2));
      out.push_back(args.substr(0, comma) + ":" + std::to_string(record["index"].get<int>()) + ":" +
                    record["message"].get<std::string>());
    }
    return out;
  }
};

// ------------------------------------------------------------------------------------------ the Part's edge cases

TEST_F(MenuTest, TwoInlineItemsAsTheWindowMenuAndAPickSendsTheItemsId) {
  const Json menu = make("Menu", {{"items", {{{"id", "open"}, {"text", "Open"}}, {{"id", "save"}, {"text", "Save"}}}}});
  // A null window means the calling one, and a null answer means no menu was attached before.
  EXPECT_EQ(ok("set_as_window_menu", {{"rid", rid(menu)}, {"window", nullptr}}), nullptr);
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"Open", "Save"}));
  const Json items = ok("items", {{"rid", rid(menu)}, {"kind", "Menu"}});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1][1], "save");
  // The inline objects named no kind; having neither items, checked nor icon, they were read as
  // MenuItem.
  EXPECT_EQ(items[1][2], "MenuItem");

  // The second item is picked first, so the expected list shows that messages follow the order of
  // picks and not the order in the menu. The index counts up per channel.
  EXPECT_TRUE(platform.pick(*bar(), items[1][0].get<std::uint32_t>()));
  EXPECT_TRUE(platform.pick(*bar(), items[0][0].get<std::uint32_t>()));
  EXPECT_EQ(messages(), (std::vector<std::string>{"77:0:save", "77:1:open"}));
}

TEST_F(MenuTest, SecondWindowMenuAnswersTheFirstAndAppMenuAnswersItsPredecessor) {
  const Json first = make("Menu", {{"id", "first"}});
  const Json second = make("Menu");
  EXPECT_EQ(ok("set_as_window_menu", {{"rid", rid(first)}}), nullptr);
  // The answer is the previous menu's [rid, id], the same pair "new" gave for it.
  EXPECT_EQ(ok("set_as_window_menu", {{"rid", rid(second)}, {"window", "main"}}), first);
  // Attaching the menu that is already attached is allowed and names that menu as its own
  // predecessor.
  EXPECT_EQ(ok("set_as_window_menu", {{"rid", rid(second)}}), second);
  // Null although a window menu is attached: the app menu has a slot of its own.
  EXPECT_EQ(ok("set_as_app_menu", {{"rid", rid(first)}}), nullptr);
  EXPECT_EQ(ok("set_as_app_menu", {{"rid", rid(second)}}), first);
  EXPECT_EQ(fails("set_as_window_menu", {{"rid", rid(first)}, {"window", "other"}}), "window \"other\" not found");
  // Only a Menu can be attached.
  const Json sub = make("Submenu");
  // A Submenu's rid exists, but looked up as a Menu it is reported like an invalid one.
  EXPECT_EQ(fails("set_as_app_menu", {{"rid", rid(sub)}}), invalid_resource_text(rid(sub)));
}

TEST_F(MenuTest, GetFindsItemsAtAnyDepthAndAnswersNullForAMissingId) {
  const Json menu = make("Menu", {{"items", {{{"text", "File"}, {"items", {{{"id", "deep"}, {"text", "Deep"}}}}}}}});
  const Json found = ok("get", {{"rid", rid(menu)}, {"kind", "Menu"}, {"id", "deep"}});
  ASSERT_TRUE(found.is_array());
  EXPECT_EQ(found[1], "deep");
  // The answer for an item deep in the menu carries a working rid, because items written inline
  // become resources of their own.
  EXPECT_EQ(ok("text", {{"rid", found[0]}, {"kind", "MenuItem"}}), "Deep");
  EXPECT_EQ(ok("get", {{"rid", rid(menu)}, {"kind", "Menu"}, {"id", "nowhere"}}), nullptr);
}

TEST_F(MenuTest, MacOsOnlyCommandsAnswerNullAndChangeNothing) {
  const Json sub = make("Submenu", {{"text", "Help"}});
  for (const char* command : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
    EXPECT_EQ(ok(command, {{"rid", rid(sub)}}), nullptr);
    // The arguments are still read, so a missing rid is an error even though the command has no
    // effect.
    EXPECT_EQ(fails(command, Json::object()), "invalid args `rid` for command `" + std::string(command) +
                                                  "`: command " + command + " missing required key rid");
  }
  EXPECT_EQ(platform.menu_bar_sets, 0u);
  EXPECT_TRUE(platform.popups.empty());
}

TEST_F(MenuTest, TrayIsAnUnknownService) {
  const auto response =
      send(post("plugin:tray|new", R"({"options":{},"handler":"__CHANNEL__:1"})", std::string(nubo::hosted_origin)));
  // Posted directly because call() puts "plugin:menu|" before the command. The assertion guards
  // the reads of the optional below.
  ASSERT_TRUE(response);
  EXPECT_EQ(header(*response, "Velix-Response"), "error");
  EXPECT_EQ(body(*response), "\"plugin tray not found\"");
}

TEST_F(MenuTest, UnknownResource) {
  EXPECT_EQ(fails("text", {{"rid", 999}, {"kind", "MenuItem"}}), "The resource id 999 is invalid.");
}

// ------------------------------------------------------------------------------------------ options and kinds

TEST_F(MenuTest, OptionsThatDoNotFitTheKindAreRefusedWithTheReadersText) {
  // Fixed for the whole table: the errors name the argument and the command, and the reader's
  // reason follows.
  const std::string prefix = "invalid args `options` for command `new`: ";
  struct Case {
    const char* kind;
    Json options;
    std::string reason;
  };
  // The rows cover fields of another kind, wrong JSON types, unknown variants, a missing field and
  // tuples of the wrong length. In the last row the inline item has "checked", so it is read as a
  // Check and "items" becomes the unknown field. Its list of allowed fields ends with `handler`,
  // which an inline item may carry, while the MenuItem row above shows that the options of "new"
  // may not.
  const Case cases[] = {
      {"MenuItem",
       {{"checked", true}},
       "unknown field `checked`, expected one of `id`, `text`, `enabled`, `accelerator`"},
      {"Menu", {{"text", "x"}}, "unknown field `text`, expected `id` or `items`"},
      {"Check",
       {{"icon", "Add"}},
       "unknown field `icon`, expected one of `id`, `text`, `checked`, `enabled`, `accelerator`"},
      {"Icon",
       {{"items", Json::array()}},
       "unknown field `items`, expected one of `id`, `text`, `icon`, `enabled`, `accelerator`"},
      {"Submenu",
       {{"accelerator", "F1"}},
       "unknown field `accelerator`, expected one of `id`, `text`, `enabled`, `items`, `icon`"},
      {"Predefined", {{"id", "x"}, {"item", "Copy"}}, "unknown field `id`, expected `item` or `text`"},
      {"MenuItem",
       {{"handler", "__CHANNEL__:1"}},
       "unknown field `handler`, expected one of `id`, `text`, `enabled`, `accelerator`"},
      {"MenuItem", {{"text", 5}}, "invalid type: integer `5`, expected a string"},
      {"Check", {{"checked", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {"MenuItem", Json::array(), "invalid type: sequence, expected struct MenuItemOptions"},
      {"Predefined", Json::object(), "missing field `item`"},
      {"Predefined",
       {{"item", "Print"}},
       "unknown variant `Print`, expected one of `Separator`, `Copy`, `Cut`, `Paste`, `SelectAll`, `Undo`, `Redo`, "
       "`Minimize`, `Maximize`, `Fullscreen`, `Hide`, `HideOthers`, `ShowAll`, `CloseWindow`, `Quit`, `About`, "
       "`Services`, `BringAllToFront`"},
      {"Predefined", {{"item", {{"Copy", 1}}}}, "invalid type: integer `1`, expected unit variant"},
      {"Predefined",
       {{"item", {{"About", {{"name", "N"}, {"homepage", "x"}}}}}},
       "unknown field `homepage`, expected one of `name`, `version`, `shortVersion`, `authors`, `comments`, "
       "`copyright`, `license`, `website`, `websiteLabel`, `credits`, `icon`"},
      {"Menu", {{"items", {5}}}, "invalid type: integer `5`, expected an item as [rid, kind] or an item's options"},
      {"Menu", {{"items", {{1, 2, 3}}}}, "invalid length 3, expected a tuple of size 2"},
      {"Menu",
       {{"items", {{1, "Toolbar"}}}},
       "unknown variant `Toolbar`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`"},
      {"Menu",
       {{"items", {{{"text", "a"}, {"checked", true}, {"items", Json::array()}}}}},
       "unknown field `items`, expected one of `id`, `text`, `checked`, `enabled`, `accelerator`, `handler`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fails("new", {{"kind", c.kind}, {"options", c.options}, {"handler", handler}}), prefix + c.reason)
        << c.kind << " " << c.options.dump();
  }
  // None of the refusals may leave a resource, not even for a menu whose fault lies in one of its
  // items.
  EXPECT_EQ(resources().size("main"), 0u);
}

TEST_F(MenuTest, KindAndHandlerArgumentsAreRead) {
  EXPECT_EQ(fails("new", {{"kind", "Toolbar"}, {"handler", handler}}),
            "invalid args `kind` for command `new`: unknown variant `Toolbar`, expected one of `Menu`, `MenuItem`, "
            "`Predefined`, `Submenu`, `Check`, `Icon`");
  // A Menu needs the channel too: inline items without a handler of their own send to it.
  EXPECT_EQ(fails("new", {{"kind", "Menu"}}),
            "invalid args `handler` for command `new`: command new missing required key handler");
  // The id must be decimal digits and fit 32 bits. 4294967296 is 2^32, one more than the largest
  // value that fits.
  for (const char* bad : {"__CHANNEL__:", "__CHANNEL__:x1", "CHANNEL:1", "__CHANNEL__:4294967296"}) {
    EXPECT_EQ(fails("new", {{"kind", "Menu"}, {"handler", bad}}),
              "invalid args `handler` for command `new`: invalid value: string \"" + std::string(bad) +
                  "\", expected a channel \"__CHANNEL__:<id>\"");
  }
  // Options may be left out: defaults for every kind but Predefined.
  const Json item = make("MenuItem", nullptr);
  // A null options value counts as left out, which gives an empty text and an enabled item.
  EXPECT_EQ(ok("text", {{"rid", rid(item)}, {"kind", "MenuItem"}}), "");
  EXPECT_EQ(ok("is_enabled", {{"rid", rid(item)}, {"kind", "MenuItem"}}), true);
}

TEST_F(MenuTest, IdsComeFromThePageOrTheHost) {
  const Json named = make("MenuItem", {{"id", "quit-app"}, {"text", "Quit"}});
  EXPECT_EQ(named[1], "quit-app");
  // Neither item names an id, so the host makes both. They are of different kinds to show that
  // made ids do not repeat from one kind to another.
  const Json a = make("MenuItem");
  const Json b = make("Check");
  EXPECT_TRUE(a[1].get<std::string>().starts_with("velix-item-"));
  EXPECT_NE(a[1], b[1]);
}

TEST_F(MenuTest, EachKindAnswersOnlyWhatItHas) {
  // The resources exist and are addressed with their right kind, so the first refusals are about
  // the property the kind lacks.
  const Json menu = make("Menu");
  const Json sep = make("Predefined", {{"item", "Separator"}});
  const Json item = make("MenuItem", {{"text", "a"}});
  const Json sub = make("Submenu", {{"text", "s"}});
  EXPECT_EQ(fails("text", {{"rid", rid(menu)}, {"kind", "Menu"}}), "a Menu has no text");
  EXPECT_EQ(fails("set_enabled", {{"rid", rid(sep)}, {"kind", "Predefined"}, {"enabled", false}}),
            "a Predefined item has no enabled state");
  EXPECT_EQ(fails("set_accelerator", {{"rid", rid(sub)}, {"kind", "Submenu"}, {"accelerator", "F2"}}),
            "a Submenu has no accelerator");
  EXPECT_EQ(fails("set_icon", {{"rid", rid(item)}, {"kind", "MenuItem"}, {"icon", "Add"}}), "a MenuItem has no icon");
  EXPECT_EQ(fails("items", {{"rid", rid(item)}, {"kind", "MenuItem"}}), "a MenuItem has no items");
  EXPECT_EQ(fails("append", {{"rid", rid(sep)}, {"kind", "Predefined"}, {"items", Json::array()}}),
            "a Predefined item has no items");
  // A rid asked for with another kind is not found.
  EXPECT_EQ(fails("is_checked", {{"rid", rid(item)}}), invalid_resource_text(rid(item)));
  EXPECT_EQ(fails("text", {{"rid", rid(item)}, {"kind", "Check"}}), invalid_resource_text(rid(item)));
  // The kind in an [rid, kind] pair has to match as well. The error names the item's rid, not that
  // of the menu being changed.
  EXPECT_EQ(fails("append", {{"rid", rid(menu)}, {"kind", "Menu"}, {"items", {{rid(item), "Icon"}}}}),
            invalid_resource_text(rid(item)));
}

TEST_F(MenuTest, ItemStateRoundTrips) {
  // Starts with checked on and enabled off, so each setter below has to change something to pass.
  const Json check = make("Check", {{"text", "Wrap"}, {"checked", true}, {"enabled", false}});
  EXPECT_EQ(ok("is_checked", {{"rid", rid(check)}}), true);
  EXPECT_EQ(ok("is_enabled", {{"rid", rid(check)}, {"kind", "Check"}}), false);
  ok("set_checked", {{"rid", rid(check)}, {"checked", false}});
  ok("set_enabled", {{"rid", rid(check)}, {"kind", "Check"}, {"enabled", true}});
  ok("set_text", {{"rid", rid(check)}, {"kind", "Check"}, {"text", "Word wrap"}});
  EXPECT_EQ(ok("is_checked", {{"rid", rid(check)}}), false);
  EXPECT_EQ(ok("is_enabled", {{"rid", rid(check)}, {"kind", "Check"}}), true);
  EXPECT_EQ(ok("text", {{"rid", rid(check)}, {"kind", "Check"}}), "Word wrap");
  // The number 1 is not taken for true.
  EXPECT_EQ(fails("set_checked", {{"rid", rid(check)}, {"checked", 1}}),
            "invalid args `checked` for command `set_checked`: invalid type: integer `1`, expected a boolean");
}

TEST_F(MenuTest, PredefinedItemsTakeTheirLinuxTextsAndAboutItsMetadata) {
  const Json copy = make("Predefined", {{"item", "Copy"}});
  EXPECT_EQ(ok("text", {{"rid", rid(copy)}, {"kind", "Predefined"}}), "Copy");
  // A variant without data may be written as a bare string or as an object with a null value; both
  // mean Copy. The given text replaces the default one.
  const Json renamed = make("Predefined", {{"item", {{"Copy", nullptr}}}, {"text", "Copy text"}});
  EXPECT_EQ(ok("text", {{"rid", rid(renamed)}, {"kind", "Predefined"}}), "Copy text");
  const Json about = make("Predefined", {{"item",
                                          {{"About",
                                            {{"name", "NUBO"},
                                             {"version", "0.1.0"},
                                             {"authors", {"Ada", "Grace"}},
                                             {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}}}}}});
  // No text was given, so the label is made from the metadata's name.
  EXPECT_EQ(ok("text", {{"rid", rid(about)}, {"kind", "Predefined"}}), "About NUBO");
  // The pair puts the existing item into the menu by reference instead of making a new one.
  const Json menu = make("Menu", {{"items", {{rid(about), "Predefined"}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  // The reference into the bar stays usable because no later command in this test changes the
  // menu.
  const MenuEntry& entry = bar()->entries.at(0);
  EXPECT_EQ(entry.action, MenuAction::about);
  ASSERT_TRUE(entry.about);
  EXPECT_EQ(entry.about->authors, (std::vector<std::string>{"Ada", "Grace"}));
  ASSERT_TRUE(entry.about->icon);
  EXPECT_EQ(entry.about->icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // A predefined item does its own job when picked and sends nothing.
  EXPECT_TRUE(platform.pick(*bar(), entry.id));
  EXPECT_EQ(platform.performed, (std::vector<MenuAction>{MenuAction::about}));
  // Calls the activation callback directly, past the fake's own handling of the action, to show
  // that the service itself sends nothing for a predefined item.
  bar()->on_activate(entry.id);
  EXPECT_TRUE(messages().empty());
}

TEST_F(MenuTest, TheAboutItemsWebsiteIsAnHttpOrHttpsUrl) {
  const auto about = [](std::string_view website) {
    return Json{{"item", {{"About", {{"name", "NUBO"}, {"website", website}}}}}};
  };
  // The second address has its scheme in capitals: the check ignores case.
  for (const char* website : {"https://nubo.example/about", "HTTP://nubo.example"}) {
    const Json item = make("Predefined", about(website));
    const Json menu = make("Menu", {{"items", {{rid(item), "Predefined"}}}});
    ok("set_as_window_menu", {{"rid", rid(menu)}});
    ASSERT_TRUE(bar()->entries.at(0).about && bar()->entries.at(0).about->website) << website;
    EXPECT_TRUE(bar()->entries.at(0).about->website->starts_with("http")) << website;
  }
  const std::string refusal =
      "invalid args `options` for command `new`: the About item's website must be an http: or https: URL";
  // Other schemes, an address without a scheme, plain words and an empty string get the same
  // refusal text.
  for (const char* website : {"file:///etc/passwd", "smb://server/share", "nubo-handler:run", "javascript:alert(1)",
                              "//nubo.example", "not a url", ""}) {
    EXPECT_EQ(fails("new", {{"kind", "Predefined"}, {"options", about(website)}, {"handler", handler}}), refusal)
        << website;
  }
  // Inline in a menu too, and nothing of the menu is made.
  const std::size_t before = resources().size("main");
  // Searches for part of the text, since the point here is that the check reaches an item two
  // levels down.
  EXPECT_NE(fails("new", {{"kind", "Menu"},
                          {"options", {{"items", {{{"text", "Help"}, {"items", {about("file:///etc/passwd")}}}}}}},
                          {"handler", handler}})
                .find("http: or https:"),
            std::string::npos);
  // The fault sits in the innermost item, yet neither the Menu nor its Help submenu was added.
  EXPECT_EQ(resources().size("main"), before);
}

TEST_F(MenuTest, DefaultMenuIsTheLinuxFileEditViewWindowHelp) {
  const Json menu = ok("create_default", Json::object());
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(texts(bar()->entries[1].children),
            (std::vector<std::string>{"Undo", "Redo", "", "Cut", "Copy", "Paste", "", "Select All"}));
  // The name in the label comes from the host, as the page passed no options.
  EXPECT_EQ(bar()->entries[4].children.at(0).state.text, "About NUBO");
  // Child 4 is Copy, after Undo, Redo, the empty entry and Cut.
  EXPECT_EQ(bar()->entries[1].children.at(4).state.accelerator,
            (platform::MenuAccelerator{platform::menu_modifier::ctrl, "C"}));
  // Every item is a resource of the window, reachable by the ids it answers.
  const Json edit = ok("items", {{"rid", rid(menu)}, {"kind", "Menu"}})[1];
  // Eight, the same number as the shown children: the two entries with empty text are resources
  // too.
  EXPECT_EQ(ok("items", {{"rid", edit[0]}, {"kind", "Submenu"}}).size(), 8u);
}

// ------------------------------------------------------------------------------------------ accelerators

TEST(MenuAccelerator, TheCommonFormIsReadWithoutRegardToCase) {
  // Pairs an input with its canonical text; null means refused. "Ctrl+Plus" and "Ctrl++" both name
  // the plus key, so both print as "Ctrl++". Alternative names fold into one: Return becomes
  // Enter, Meta becomes Super and, on this platform, CmdOrCtrl becomes Ctrl.
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl+Shift+S", "Ctrl+Shift+S"},
      {"commandorcontrol+q", "Ctrl+Q"},
      {"Control+Alt+Delete", "Ctrl+Alt+Delete"},
      {"SHIFT+f5", "Shift+F5"},
      {"F24", "F24"},
      {"Alt+Option+X", nullptr},
      {"Super+Space", "Super+Space"},
      {"Meta+ArrowUp", "Super+Up"},
      {"Ctrl+Plus", "Ctrl++"},
      {"Ctrl++", "Ctrl++"},
      {"Ctrl+-", "Ctrl+-"},
      {"Ctrl + Shift + 1", "Ctrl+Shift+1"},
      {"Ctrl+Return", "Ctrl+Enter"},
      {"Esc", "Escape"},
      {"Ctrl+,", "Ctrl+,"},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = builtin::menu::parse_accelerator(text);
    if (expected == nullptr) {
      EXPECT_FALSE(parsed) << text;
      continue;
    }
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    // Compares the printed form, which also pins capital letters and the names chosen for keys.
    EXPECT_EQ(builtin::menu::accelerator_text(*parsed), expected) << text;
  }
}

TEST(MenuAccelerator, AnythingElseIsRefusedNamingThePartAtFault) {
  // A plus sign both separates parts and can be a key. "Ctrl++" ends in the plus key, but in
  // "Ctrl++S" and "S+" the same sign leaves a part empty. Function keys run from F1 to F24, so F0
  // and F25 lie just outside. A repeated modifier is named as it was written: "Option" is the part
  // at fault in "Alt+Option+X".
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid accelerator \"\": it names no key, as \"CmdOrCtrl+Shift+S\" names S"},
      {"Ctrl+Shift", "invalid accelerator \"Ctrl+Shift\": it ends with the modifier \"Shift\" and names no key"},
      {"Ctrl+Foo", "invalid accelerator \"Ctrl+Foo\": unknown key \"Foo\""},
      {"Hyper+S", "invalid accelerator \"Hyper+S\": unknown modifier \"Hyper\""},
      {"Ctrl+A+B", "invalid accelerator \"Ctrl+A+B\": it names more than one key; only the last part may be a key"},
      {"Ctrl+Control+S", "invalid accelerator \"Ctrl+Control+S\": modifier \"Control\" is given twice"},
      {"Alt+Option+X", "invalid accelerator \"Alt+Option+X\": modifier \"Option\" is given twice"},
      {"Ctrl++S", "invalid accelerator \"Ctrl++S\": a part between \"+\" signs is empty"},
      {"S+", "invalid accelerator \"S+\": a part between \"+\" signs is empty"},
      {"F25", "invalid accelerator \"F25\": unknown key \"F25\""},
      {"F0", "invalid accelerator \"F0\": unknown key \"F0\""},
      {"Ctrl+é", "invalid accelerator \"Ctrl+é\": unknown key \"é\""},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = builtin::menu::parse_accelerator(text);
    // Has to end the test here on success, because error() may be read only from a failed parse.
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), expected);
  }
}

TEST_F(MenuTest, AcceleratorsReachTheShownItemAndBadOnesAreArgumentErrors) {
  EXPECT_EQ(fails("new", {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Foo"}}}, {"handler", handler}}),
            "invalid args `options` for command `new`: invalid accelerator \"Ctrl+Foo\": unknown key \"Foo\"");
  const Json item = make("MenuItem", {{"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}});
  const Json menu = make("Menu", {{"items", {{{"text", "File"}, {"items", {{rid(item), "MenuItem"}}}}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  // Looks the entry up anew at each call, so it sees the state after the latest command. An
  // entry's id on the platform is the item's rid, and the search goes into submenus.
  const auto shown = [&] { return platform.find_entry(*bar(), rid(item))->state.accelerator; };
  EXPECT_EQ(shown(), (platform::MenuAccelerator{platform::menu_modifier::ctrl, "S"}));
  ok("set_accelerator", {{"rid", rid(item)}, {"kind", "MenuItem"}, {"accelerator", "Shift+F2"}});
  EXPECT_EQ(shown(), (platform::MenuAccelerator{platform::menu_modifier::shift, "F2"}));
  // Null removes the accelerator; it is not an error and does not bring back an earlier one.
  ok("set_accelerator", {{"rid", rid(item)}, {"kind", "MenuItem"}, {"accelerator", nullptr}});
  EXPECT_EQ(shown(), std::nullopt);
  // "Ctrl+" has an empty last part. The plus key would need a second sign, as in "Ctrl++".
  EXPECT_EQ(fails("set_accelerator", {{"rid", rid(item)}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+"}}),
            "invalid args `accelerator` for command `set_accelerator`: invalid accelerator \"Ctrl+\": a part between "
            "\"+\" signs is empty");
}

// ------------------------------------------------------------------------------------------ icons

TEST_F(MenuTest, IconsOfEveryJsonType) {
  // The image is put into the table from the host side, standing in for one the page already
  // holds; its rid is used as an icon below.
  const std::uint32_t image =
      resources().add<builtin::Image>("main", std::make_shared<builtin::Image>(builtin::Image{{9, 8, 7, 6}, 1, 1}));
  const Json other = make("MenuItem");
  const Json icon_item = make("Icon", {{"text", "Pic"}});
  const Json menu = make("Menu", {{"items", {{rid(icon_item), "Icon"}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  const std::string untagged =
      "invalid args `icon` for command `set_icon`: data did not match any variant of "
      "untagged enum Icon";
  const std::string decoding =
      "icons from encoded image bytes need image decoding, which this build leaves out; "
      "give the icon as an image resource or as {rgba, width, height}";
  struct Case {
    Json icon;
    std::string error;   // empty: accepted
    std::string native;  // the shown native name
    std::vector<std::uint8_t> pixels;
  };
  // The JSON type picks the meaning. A string must be a known native name, and a whole number that
  // fits is a resource id, so 999 fails as an id while -1 and 1.5 match no form. An array of bytes
  // counts as an encoded image, even an empty one, but 300 is not a byte. An object needs rgba,
  // width and height, with 1 * 1 * 4 = 4 bytes for a single pixel. Width 0 needs no bytes, so its
  // empty data has the right length and a separate rule refuses it.
  const Case cases[] = {
      {nullptr, "", "", {}},
      {"Folder", "", "Folder", {}},
      {image, "", "", {9, 8, 7, 6}},
      {{{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}}, "", "", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"NotAnIcon", untagged, "", {}},
      {true, untagged, "", {}},
      {1.5, untagged, "", {}},
      {-1, untagged, "", {}},
      {{300}, untagged, "", {}},
      {Json::object(), untagged, "", {}},
      {{{"rgba", {1}}, {"width", "1"}, {"height", 1}}, untagged, "", {}},
      {{1, 2, 3}, decoding, "", {}},
      {Json::array(), decoding, "", {}},
      {999, "The resource id 999 is invalid.", "", {}},
      {rid(other), invalid_resource_text(rid(other)), "", {}},
      {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "the icon's rgba data has 3 bytes, but a 1 x 1 image needs 4",
       "",
       {}},
      {{{"rgba", Json::array()}, {"width", 0}, {"height", 1}}, "an icon needs at least one pixel", "", {}},
  };
  for (const auto& c : cases) {
    // Sets a known icon before each case. A refused icon must then leave "Add" in place, and a
    // null one must take it away.
    ok("set_icon", {{"rid", rid(icon_item)}, {"kind", "Icon"}, {"icon", "Add"}});
    const Answer answer = call("set_icon", {{"rid", rid(icon_item)}, {"kind", "Icon"}, {"icon", c.icon}});
    // Taken after the command, so it refers to the entry as now shown.
    const auto& shown = platform.find_entry(*bar(), rid(icon_item))->state.icon;
    if (!c.error.empty()) {
      EXPECT_FALSE(answer.ok) << c.icon.dump();
      EXPECT_EQ(answer.value, c.error) << c.icon.dump();
      ASSERT_TRUE(shown) << c.icon.dump();
      EXPECT_EQ(shown->native, "Add") << "a refused icon leaves the old one: " << c.icon.dump();
      continue;
    }
    EXPECT_TRUE(answer.ok) << c.icon.dump() << " → " << answer.value.dump();
    if (c.icon.is_null()) {
      EXPECT_FALSE(shown);
      continue;
    }
    ASSERT_TRUE(shown) << c.icon.dump();
    EXPECT_EQ(shown->native, c.native);
    // A native icon has no image, so it is compared as an empty list of pixels.
    EXPECT_EQ(shown->image ? shown->image->rgba : std::vector<std::uint8_t>{}, c.pixels) << c.icon.dump();
  }
  // The same reader in "new", inside the options text.
  EXPECT_EQ(fails("new", {{"kind", "Icon"}, {"options", {{"icon", false}}}, {"handler", handler}}),
            "invalid args `options` for command `new`: data did not match any variant of untagged enum Icon");
}

// ------------------------------------------------------------------------------------------ bad input and bounds

Json nested_submenus(int levels) {
  // Builds from the inside out with a loop. nested_submenus(2) is a Submenu holding a Submenu
  // holding the leaf, and 0 would give the leaf alone.
  Json inner = {{"text", "leaf"}};
  for (int i = 0; i < levels; ++i) {
    Json outer = {{"text", "level"}, {"items", Json::array()}};
    // Moved, because copying would duplicate the whole inner tree again at each level.
    outer["items"].push_back(std::move(inner));
    inner = std::move(outer);
  }
  return inner;
}

TEST_F(MenuTest, IconsMadeFromOneImageShareItsPixels) {
  const std::uint32_t image = resources().add<builtin::Image>(
      "main", std::make_shared<builtin::Image>(builtin::Image{std::vector<std::uint8_t>(64 * 64 * 4, 200), 64, 64}));
  Json items = Json::array();
  // These three get the image while the menu is made; the item after them gets it through
  // set_icon, so both ways are covered.
  for (int i = 0; i < 3; ++i) items.push_back({{"text", "Pic " + std::to_string(i)}, {"icon", image}});
  const Json later = make("Icon", {{"text", "Later"}});
  ok("set_icon", {{"rid", rid(later)}, {"kind", "Icon"}, {"icon", image}});
  items.push_back({rid(later), "Icon"});
  const Json menu = make("Menu", {{"items", items}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  ASSERT_EQ(bar()->entries.size(), 4u);
  // The address is kept, not the content: equal bytes would not show that the pixels are shared.
  const auto* pixels = bar()->entries[0].state.icon->image.get();
  ASSERT_NE(pixels, nullptr);
  for (const auto& entry : bar()->entries) EXPECT_EQ(entry.state.icon->image.get(), pixels) << entry.state.text;
  // The icons keep their pixels when the image goes, and a new image gets pixels of its own.
  ASSERT_TRUE(resources().close("main", image));
  // The image resource is closed by now, so the entry must hold the pixels itself: 64 * 64 * 4 =
  // 16384 bytes.
  EXPECT_EQ(bar()->entries[3].state.icon->image->rgba.size(), 64u * 64 * 4);
  const std::uint32_t other = resources().add<builtin::Image>(
      "main", std::make_shared<builtin::Image>(builtin::Image{std::vector<std::uint8_t>(4, 1), 1, 1}));
  ok("set_icon", {{"rid", rid(later)}, {"kind", "Icon"}, {"icon", other}});
  // The other three entries still hold the old pixels, so that address cannot have been reused and
  // a different pointer means a different image.
  EXPECT_NE(bar()->entries[3].state.icon->image.get(), pixels);
}

TEST_F(MenuTest, TextsAreBoundedInLength) {
  // One text exactly at the limit and one a byte over it. The limit counts bytes, so characters
  // outside ASCII use up more than one.
  const std::string longest(builtin::menu::max_text_bytes, 'x'), too_long = longest + "x";
  const std::string refusal = "a menu item's text is at most 1024 bytes long; this one has 1025";
  const Json item = make("MenuItem", {{"text", longest}});
  EXPECT_EQ(ok("text", {{"rid", rid(item)}, {"kind", "MenuItem"}}), longest);
  EXPECT_EQ(fails("new", {{"kind", "MenuItem"}, {"options", {{"text", too_long}}}, {"handler", handler}}),
            "invalid args `options` for command `new`: " + refusal);
  // The same limit applies to the text of an inline item, and the error is still about "options"
  // as a whole.
  EXPECT_EQ(fails("new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", too_long}}}}}}, {"handler", handler}}),
            "invalid args `options` for command `new`: " + refusal);
  EXPECT_EQ(fails("set_text", {{"rid", rid(item)}, {"kind", "MenuItem"}, {"text", too_long}}),
            "invalid args `text` for command `set_text`: " + refusal);
  // The refused set_text left the old text as it was.
  EXPECT_EQ(ok("text", {{"rid", rid(item)}, {"kind", "MenuItem"}}), longest);
}

TEST_F(MenuTest, DeepInlineNestingStopsAtTheBoundWithoutBuildingAnything) {
  // Within the bound: a Menu and 31 Submenus.
  EXPECT_TRUE(
      call("new", {{"kind", "Menu"}, {"options", {{"items", {nested_submenus(31)}}}}, {"handler", handler}}).ok);
  // The accepted menu stays in the table, so this count, not zero, is what the refusals below are
  // compared with.
  const std::size_t kept = resources().size("main");
  // The Menu is a level itself: 1 + 31 Submenus make 32 and pass, while 1 + 32 make 33. The leaf
  // does not count as a level.
  EXPECT_EQ(fails("new", {{"kind", "Menu"}, {"options", {{"items", {nested_submenus(32)}}}}, {"handler", handler}}),
            "menus nest at most 32 levels deep");
  EXPECT_EQ(resources().size("main"), kept);
  // A thousand levels never reach the service: the payload reader stops at its own nesting limit.
  Json options = {{"items", {nested_submenus(1000)}}};
  const Answer deep = call("new", {{"kind", "Menu"}, {"options", options}, {"handler", handler}});
  EXPECT_FALSE(deep.ok);
  // The text differs from the menu's own refusal, which shows that this payload was stopped
  // earlier.
  EXPECT_EQ(deep.value, "recursion limit exceeded");
  EXPECT_EQ(resources().size("main"), kept);
}

TEST_F(MenuTest, NestingByReferenceIsBoundedToo) {
  Json below = make("Submenu", {{"text", "1"}});
  // Wraps the previous Submenu again and again, so "1" ends up innermost, "32" outermost, and the
  // chain is exactly as deep as allowed.
  for (int level = 2; level <= 32; ++level)
    below = make("Submenu", {{"text", std::to_string(level)}, {"items", {{rid(below), "Submenu"}}}});
  EXPECT_EQ(
      fails("new", {{"kind", "Submenu"}, {"options", {{"items", {{rid(below), "Submenu"}}}}}, {"handler", handler}}),
      "menus nest at most 32 levels deep");
  const Json menu = make("Menu");
  // The empty Menu is one level and the chain brings 32, which makes 33.
  EXPECT_EQ(fails("append", {{"rid", rid(menu)}, {"kind", "Menu"}, {"items", {{rid(below), "Submenu"}}}}),
            "menus nest at most 32 levels deep");
  // Growing the bottom of a full chain is refused as well.
  const Json bottom = ok("items", {{"rid", rid(below)}, {"kind", "Submenu"}});
  // Starts at the outermost Submenu. The loop takes 31 steps, each to the single child, and ends
  // at the innermost one.
  Json leaf_holder = below;
  for (int level = 32; level > 1; --level)
    leaf_holder = ok("items", {{"rid", rid(leaf_holder)}, {"kind", "Submenu"}})[0];
  // The new element has "items", so it is a Submenu and would be level 33 although it is empty.
  // The Submenu being changed sits at the bottom, so the check must take the menus above it into
  // account too.
  EXPECT_EQ(fails("append", {{"rid", rid(leaf_holder)}, {"kind", "Submenu"}, {"items", {{{"items", Json::array()}}}}}),
            "menus nest at most 32 levels deep");
  // A plain item adds no level, so the same place still accepts one.
  EXPECT_TRUE(call("append", {{"rid", rid(leaf_holder)}, {"kind", "Submenu"}, {"items", {{{"text", "x"}}}}}).ok);
  (void)bottom;
}

TEST_F(MenuTest, CyclesAreRefused) {
  const Json outer = make("Submenu", {{"text", "outer"}});
  const Json inner = make("Submenu", {{"text", "inner"}});
  ok("append", {{"rid", rid(outer)}, {"kind", "Submenu"}, {"items", {{rid(inner), "Submenu"}}}});
  EXPECT_EQ(fails("append", {{"rid", rid(outer)}, {"kind", "Submenu"}, {"items", {{rid(outer), "Submenu"}}}}),
            "a menu cannot be an item of itself");
  // The outer menu already holds the inner one, so this would close a loop through two menus,
  // which a check for the same rid alone would miss.
  EXPECT_EQ(fails("prepend", {{"rid", rid(inner)}, {"kind", "Submenu"}, {"items", {{rid(outer), "Submenu"}}}}),
            "a menu cannot be an item of a menu inside it");
  const Json menu = make("Menu");
  EXPECT_EQ(fails("append", {{"rid", rid(outer)}, {"kind", "Submenu"}, {"items", {{rid(menu), "Menu"}}}}),
            "a Menu cannot be an item of another menu");
  // The refusal is about the kind, not about the menu holding itself: a Menu can only be the root.
  EXPECT_EQ(fails("append", {{"rid", rid(menu)}, {"kind", "Menu"}, {"items", {{rid(menu), "Menu"}}}}),
            "a Menu cannot be an item of another menu");
  // A refused element leaves the others of the call out too.
  const Json item = make("MenuItem");
  // The good item comes first, so adding elements one by one would have left it in the menu before
  // the second was refused.
  EXPECT_FALSE(
      call("append",
           {{"rid", rid(inner)}, {"kind", "Submenu"}, {"items", {{rid(item), "MenuItem"}, {rid(outer), "Submenu"}}}})
          .ok);
  EXPECT_EQ(ok("items", {{"rid", rid(inner)}, {"kind", "Submenu"}}), Json::array());
}

TEST_F(MenuTest, TenThousandItemsAreBuiltAndShown) {
  Json items = Json::array();
  for (int i = 0; i < 10000; ++i) items.push_back({{"id", "i" + std::to_string(i)}, {"text", std::to_string(i)}});
  const Json menu = make("Menu", {{"items", items}});
  // The items plus the Menu itself.
  EXPECT_EQ(resources().size("main"), 10001u);
  EXPECT_EQ(ok("items", {{"rid", rid(menu)}, {"kind", "Menu"}}).size(), 10000u);
  EXPECT_EQ(ok("get", {{"rid", rid(menu)}, {"kind", "Menu"}, {"id", "i9999"}})[1], "i9999");
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  EXPECT_EQ(bar()->entries.size(), 10000u);
}

TEST_F(MenuTest, SharedSubmenusCannotBlowUpWhatAMenuShows) {
  // Each level holds the one below twice: 2^20 places for the leaves of a menu of 21 small objects.
  Json level = make("Submenu", {{"items", {{{"text", "a"}}, {{"text", "b"}}}}});
  // Doubles the entries at each step: 2, 6, 14 and so on, 4 * 2^i - 2 after i steps. After 20
  // steps that is 4194302 entries, made from just 21 Submenus.
  for (int i = 0; i < 20; ++i) level = make("Submenu", {{"items", {{rid(level), "Submenu"}, {rid(level), "Submenu"}}}});
  const Json menu = make("Menu", {{"items", {{rid(level), "Submenu"}}}});
  const std::string refusal =
      "a menu shows at most 100000 entries, its submenus' entries counted at each place they appear; this one has "
      "more";
  // Making such a menu is allowed. The count is checked when it is to be shown, in a bar or as a
  // popup.
  EXPECT_EQ(fails("set_as_window_menu", {{"rid", rid(menu)}}), refusal);
  EXPECT_EQ(fails("popup", {{"rid", rid(menu)}, {"kind", "Menu"}}), refusal);
  // Growing a shown menu past the bound is refused and undone.
  const Json shown = make("Menu", {{"items", {{{"text", "x"}}}}});
  ok("set_as_window_menu", {{"rid", rid(shown)}});
  // Here the check runs on an edit: the menu is already in the bar, and the appended submenu would
  // carry it over the bound.
  EXPECT_EQ(fails("append", {{"rid", rid(shown)}, {"kind", "Menu"}, {"items", {{rid(level), "Submenu"}}}}), refusal);
  EXPECT_EQ(ok("items", {{"rid", rid(shown)}, {"kind", "Menu"}}).size(), 1u);
}

// ------------------------------------------------------------------------------------------ editing shown menus

TEST_F(MenuTest, EditsOfAShownMenuReachTheMenuBar) {
  const Json menu = make("Menu", {{"items", {{{"id", "a"}, {"text", "A"}}, {{"id", "b"}, {"text", "B"}}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  const Json target = {{"rid", rid(menu)}, {"kind", "Menu"}};
  // Copies the target and adds the extra keys to it, so target stays the same for the next call.
  const auto with = [&](Json extra) {
    Json args = target;
    args.update(extra);
    return args;
  };
  // The item goes in front of the one now at position 1, so it lands between A and B.
  ok("insert", with({{"items", {{{"id", "mid"}, {"text", "Mid"}}}}, {"position", 1}}));
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"A", "Mid", "B"}));
  // Two prepended items keep their given order. Putting them at the front one after another would
  // have reversed it.
  ok("prepend", with({{"items", {{{"text", "First"}}, {{"text", "Second"}}}}}));
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"First", "Second", "A", "Mid", "B"}));
  // Positions count from 0: First, Second, A, Mid, B puts Mid at 3. The answer has the item's rid,
  // id and kind.
  const Json removed = ok("remove_at", with({{"position", 3}}));
  EXPECT_EQ(removed[1], "mid");
  EXPECT_EQ(removed[2], "MenuItem");
  const Json a = ok("get", with({{"id", "a"}}));
  ok("remove", with({{"item", {a[0], "MenuItem"}}}));
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"First", "Second", "B"}));
  // The id of the shown entry serves as the rid, so the item can be addressed without asking the
  // service for it.
  ok("set_text", {{"rid", bar()->entries[2].id}, {"kind", "MenuItem"}, {"text", "Bee"}});
  ok("set_enabled", {{"rid", bar()->entries[2].id}, {"kind", "MenuItem"}, {"enabled", false}});
  EXPECT_EQ(bar()->entries[2].state.text, "Bee");
  EXPECT_FALSE(bar()->entries[2].state.enabled);

  // Positions and items the menu does not have.
  EXPECT_EQ(ok("remove_at", with({{"position", 3}})), nullptr);
  // With three items, position 3 is the end itself and 4 is the first one past it. Removing beyond
  // the items answers null instead, as shown just above.
  EXPECT_EQ(fails("insert", with({{"items", Json::array()}, {"position", 4}})),
            "position 4 is past the end of the menu, which has 3 items");
  // The rid is still valid, since removing an item from a menu does not close it, so the error is
  // about membership and not about the resource.
  EXPECT_EQ(fails("remove", with({{"item", {a[0], "MenuItem"}}})), "the item is not in this menu");
  // Stopped while the arguments are read, before the number of items matters.
  EXPECT_EQ(fails("insert", with({{"items", Json::array()}, {"position", -1}})),
            "invalid args `position` for command `insert`: invalid value: integer `-1`, expected u32");
}

TEST_F(MenuTest, AChangeInsideASubmenuBuildsThatSubmenuOnly) {
  const Json menu = make("Menu", {{"items",
                                   {{{"text", "File"}, {"items", {{{"id", "a"}, {"text", "A"}}}}},
                                    {{"text", "Edit"}, {"items", {{{"id", "b"}, {"text", "B"}}}}}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  // The baseline for counting how often the whole bar is built from here on.
  const std::size_t sets = platform.menu_bar_sets;
  const std::uint32_t file = bar()->entries[0].id;
  ok("append",
     {{"rid", file}, {"kind", "Submenu"}, {"items", {{{"id", "new"}, {"text", "New"}, {"handler", handler}}}}});
  // Position 0 is the old item A, so File keeps just the appended one.
  ok("remove_at", {{"rid", file}, {"kind", "Submenu"}, {"position", 0}});
  EXPECT_EQ(platform.menu_bar_sets, sets) << "the bar was built again for a change inside File";
  // File is listed twice, once for each of the two edits.
  EXPECT_EQ(platform.replaced_children, (std::vector<std::uint32_t>{file, file}));
  EXPECT_EQ(texts(bar()->entries[0].children), (std::vector<std::string>{"New"}));
  EXPECT_EQ(texts(bar()->entries[1].children), (std::vector<std::string>{"B"}));
  // The picked item was added after the bar was built, so its activation has to be wired up by the
  // replacement of the children as well.
  EXPECT_TRUE(platform.pick(*bar(), bar()->entries[0].children[0].id));
  EXPECT_EQ(messages(), (std::vector<std::string>{"77:0:new"}));
  // A change at the top builds the bar.
  ok("append", {{"rid", rid(menu)}, {"kind", "Menu"}, {"items", {{{"text", "Help"}}}}});
  EXPECT_EQ(platform.menu_bar_sets, sets + 1);
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"File", "Edit", "Help"}));
}

TEST_F(MenuTest, AnItemInTwoMenusIsUpdatedInBoth) {
  const Json item = make("MenuItem", {{"text", "Shared"}});
  // The item is placed twice, at the top and in an inline submenu. The popup below shows both
  // places again, so one set_text has several shown copies to update.
  const Json menu = make("Menu", {{"items", {{rid(item), "MenuItem"}, {{"items", {{rid(item), "MenuItem"}}}}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  ok("popup", {{"rid", rid(menu)}, {"kind", "Menu"}, {"at", nullptr}, {"window", nullptr}});
  ok("set_text", {{"rid", rid(item)}, {"kind", "MenuItem"}, {"text", "Renamed"}});
  EXPECT_EQ(bar()->entries[0].state.text, "Renamed");
  EXPECT_EQ(bar()->entries[1].children[0].state.text, "Renamed");
  EXPECT_EQ(platform.popups.back().menu.entries[0].state.text, "Renamed");
}

// ------------------------------------------------------------------------------------------ activations

TEST_F(MenuTest, CheckItemsToggleOnPickAndDisabledItemsSendNothing) {
  // Having "checked" at all, even as false, makes the first item a Check.
  const Json menu = make("Menu", {{"items",
                                   {{{"id", "wrap"}, {"text", "Wrap"}, {"checked", false}},
                                    {{"id", "off"}, {"text", "Off"}, {"enabled", false}}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  const std::uint32_t wrap = bar()->entries[0].id, off = bar()->entries[1].id;
  EXPECT_TRUE(platform.pick(*bar(), wrap));
  // The service's own state and the shown entry are both read, since the two have to agree after a
  // pick.
  EXPECT_EQ(ok("is_checked", {{"rid", wrap}}), true);
  EXPECT_TRUE(bar()->entries[0].state.checked);
  EXPECT_TRUE(platform.pick(*bar(), wrap));
  EXPECT_EQ(ok("is_checked", {{"rid", wrap}}), false);
  // The fake itself refuses the pick of a disabled item, so the next step calls the callback
  // directly.
  EXPECT_FALSE(platform.pick(*bar(), off));
  // The core does not trust the toolkit to hold back a disabled item's pick either.
  bar()->on_activate(off);
  EXPECT_EQ(messages(), (std::vector<std::string>{"77:0:wrap", "77:1:wrap"}));
  ok("set_enabled", {{"rid", off}, {"kind", "MenuItem"}, {"enabled", true}});
  EXPECT_TRUE(platform.pick(*bar(), off));
  // The index goes on with 2: the blocked activation used up no number in the channel's sequence.
  EXPECT_EQ(messages().back(), "77:2:off");
}

TEST_F(MenuTest, InlineItemsMayCarryTheirOwnChannel) {
  const Json menu = make(
      "Menu",
      {{"items",
        {{{"id", "own"}, {"text", "Own"}, {"handler", "__CHANNEL__:5"}}, {{"id", "shared"}, {"text", "Shared"}}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  // This item is made with a channel of its own and keeps it when put into a menu made with
  // another.
  const Json item = make("MenuItem", {{"id", "later"}}, "__CHANNEL__:6");
  // "append" is given no handler here, so the inline item "silent" has no channel and its pick
  // sends nothing. An inline item in "new" would have used that command's handler.
  ok("append", {{"rid", rid(menu)},
                {"kind", "Menu"},
                {"items", {{rid(item), "MenuItem"}, {{"id", "silent"}, {"text", "No channel"}}}}});
  // Goes over a copy of the entries, so a pick that changes the bar cannot disturb the loop.
  for (const auto& entry : std::vector<MenuEntry>(bar()->entries)) platform.pick(*bar(), entry.id);
  // Each of the three channels starts its own count at 0.
  EXPECT_EQ(messages(), (std::vector<std::string>{"5:0:own", "77:0:shared", "6:0:later"}));
}

TEST_F(MenuTest, PicksForADocumentThatWentAreDropped) {
  const Json menu = make("Menu", {{"items", {{{"id", "a"}, {"text", "A"}}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  webview().set_url(std::string(nubo::hosted_origin) + "/other");
  shell->on_document_replaced(webview());
  // Remembers how many scripts had run, so that only those started by the pick are looked at.
  const std::size_t before = webview().scripts.size();
  // The bar outlives the document and still accepts the pick. The message is dropped because
  // channel 77 belonged to the page that went.
  EXPECT_TRUE(platform.pick(*bar(), bar()->entries[0].id));
  EXPECT_TRUE(messages(before).empty());
}

TEST_F(MenuTest, PopupsAtThePointerOrAtAPointInLogicalPixels) {
  platform.window("main")->scale = 2;
  const Json menu = make("Menu", {{"items", {{{"id", "ctx"}, {"text", "Context"}}}}});
  const Json target = {{"rid", rid(menu)}, {"kind", "Menu"}};
  struct Case {
    Json at;
    std::optional<std::pair<double, double>> expected;
  };
  // The scale is 2, so a physical point is halved: 100 gives 50, and 51 gives 25.5, rounded to 26.
  // A logical point is not scaled, just rounded, so 10.5 becomes 11. Values too large for a 32-bit
  // integer are held at its ends. Null leaves the place to the pointer.
  const Case cases[] = {
      {nullptr, std::nullopt},
      {{{"Logical", {{"x", 10.5}, {"y", 20}}}}, std::pair{11.0, 20.0}},
      {{{"Physical", {{"x", 100}, {"y", 51}}}}, std::pair{50.0, 26.0}},
      {{{"Logical", {{"x", 1e12}, {"y", -1e12}}}}, std::pair{2147483647.0, -2147483648.0}},
  };
  for (const auto& c : cases) {
    Json args = target;
    args["at"] = c.at;
    ok("popup", args);
    const auto& shown = platform.popups.back();
    EXPECT_EQ(shown.window, "main");
    // Presence is compared first and ends the test on a mismatch, because the coordinates are read
    // from the optional next.
    ASSERT_EQ(shown.at.has_value(), c.expected.has_value()) << c.at.dump();
    if (c.expected) {
      EXPECT_EQ(shown.at->x, c.expected->first) << c.at.dump();
      EXPECT_EQ(shown.at->y, c.expected->second) << c.at.dump();
    }
  }
  EXPECT_EQ(fails("popup", {{"rid", rid(menu)}, {"kind", "Menu"}, {"at", {{"Somewhere", {{"x", 1}, {"y", 2}}}}}}),
            "invalid args `at` for command `popup`: unknown variant `Somewhere`, expected `Physical` or `Logical`");
  EXPECT_EQ(fails("popup", {{"rid", rid(menu)}, {"kind", "Menu"}, {"window", "nope"}}), "window \"nope\" not found");
  // The two refused calls opened nothing, so the last popup is still the one from the final case.
  EXPECT_TRUE(platform.pick(platform.popups.back().menu, platform.popups.back().menu.entries[0].id));
  EXPECT_EQ(messages(), (std::vector<std::string>{"77:0:ctx"}));
}

// ------------------------------------------------------------------------------------------ lifetime

TEST_F(MenuTest, AShownContextMenuOutlivesItsHandlesUntilDismissed) {
  const Json menu = make("Menu", {{"items", {{{"id", "ctx"}, {"text", "Context"}}}}});
  ok("popup", {{"rid", rid(menu)}, {"kind", "Menu"}, {"at", nullptr}, {"window", nullptr}});
  // The page cleans up at once: `await menu.popup(); await menu.close();`, its items too.
  const Json items = ok("items", {{"rid", rid(menu)}, {"kind", "Menu"}});
  // After these two calls the page holds neither the menu nor its item, so the shown popup has to
  // keep both alive for the pick.
  ASSERT_TRUE(resources().close("main", rid(menu)));
  ASSERT_TRUE(resources().close("main", items[0][0].get<std::uint32_t>()));
  auto& shown = platform.popups.back().menu;
  EXPECT_TRUE(platform.pick(shown, shown.entries[0].id));
  EXPECT_EQ(messages(), (std::vector<std::string>{"77:0:ctx"}));
}

TEST_F(MenuTest, AnAttachedMenuStaysAttachedWhenClosedUntilReplaced) {
  const Json app = make("Menu", {{"items", {{{"text", "App"}}}}});
  const Json own = make("Menu", {{"items", {{{"text", "Own"}}}}});
  ok("set_as_app_menu", {{"rid", rid(app)}});
  // A window without a menu of its own shows the app menu. The window menu set next takes its
  // place.
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"App"}));
  ok("set_as_window_menu", {{"rid", rid(own)}});
  // `await menu.setAsWindowMenu(); await menu.close();`: the handle goes, the bar stays.
  ASSERT_TRUE(resources().close("main", rid(own)));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"Own"}));
  // Closing takes the rid away from the page at once, even though the menu is still on screen.
  EXPECT_EQ(fails("items", {{"rid", rid(own)}, {"kind", "Menu"}}), invalid_resource_text(rid(own)));
  ASSERT_TRUE(resources().close("main", rid(app)));
  // Closing the app menu changes nothing visible either, as the window's own menu is in front of
  // it.
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"Own"}));
  // Replaced, the closed menu goes; the closed app menu is still attached and takes over.
  const Json next = make("Menu", {{"items", {{{"text", "Next"}}}}});
  // The predecessor is still reported with its old rid and id, although that rid no longer works.
  EXPECT_EQ(ok("set_as_window_menu", {{"rid", rid(next)}}), own) << "the closed menu was still attached";
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"Next"}));
  ASSERT_TRUE(resources().close("main", rid(next)));
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"Next"}));
  const Json last_app = make("Menu", {{"items", {{{"text", "Last"}}}}});
  EXPECT_EQ(ok("set_as_app_menu", {{"rid", rid(last_app)}}), app) << "the closed app menu was still attached";
  // A new app menu does not push aside the menu the window has for itself.
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"Next"}));
  // A closed item stays in the menus that hold it, but its rid is gone.
  const Json item = make("MenuItem", {{"text", "kept"}});
  const Json menu = make("Menu", {{"items", {{rid(item), "MenuItem"}}}});
  ASSERT_TRUE(resources().close("main", rid(item)));
  // The menu holds the item itself, so closing the item's handle does not shorten the list.
  EXPECT_EQ(ok("items", {{"rid", rid(menu)}, {"kind", "Menu"}}).size(), 1u);
  EXPECT_EQ(fails("text", {{"rid", rid(item)}, {"kind", "MenuItem"}}), invalid_resource_text(rid(item)));
}

TEST_F(MenuTest, ADocumentsResourcesGoWithItButForTheMenusAWindowShows) {
  const std::uint32_t image =
      resources().add<builtin::Image>("main", std::make_shared<builtin::Image>(builtin::Image{{1, 2, 3, 4}, 1, 1}));
  const Json shown = make("Menu", {{"items", {{{"text", "Shown"}, {"icon", image}}}}});
  const Json replaced = make("Menu", {{"items", {{{"text", "Replaced"}}}}});
  const Json unused = make("Menu", {{"items", {{{"text", "Unused"}}}}});
  ok("set_as_window_menu", {{"rid", rid(replaced)}});
  // Takes the bar over from the menu attached just before, which leaves that one as unattached as
  // the unused one.
  ok("set_as_window_menu", {{"rid", rid(shown)}});
  // The image and three menus with one item each: 1 + 3 * 2 = 7.
  EXPECT_EQ(resources().size("main"), 7u);

  webview().set_url(std::string(nubo::hosted_origin) + "/next");
  shell->on_document_replaced(webview());
  // The handle of the shown item goes too. The item itself stays because the menu holds it.
  EXPECT_EQ(resources().size("main"), 1u) << "only the shown menu is left";
  EXPECT_TRUE(resources().contains("main", rid(shown)));
  for (const std::uint32_t gone : {image, rid(replaced), rid(unused)}) EXPECT_FALSE(resources().contains("main", gone));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"Shown"}));
  // The image's resource is gone, but the icon holds its pixels on its own.
  EXPECT_TRUE(bar()->entries[0].state.icon->image);
  // Once replaced it goes with the next document too.
  const Json next = make("Menu", {{"items", {{{"text", "Next"}}}}});
  ok("set_as_window_menu", {{"rid", rid(next)}});
  // The earlier menu lost the bar to the new one, so this second change of document no longer
  // spares it.
  shell->on_document_replaced(webview());
  EXPECT_FALSE(resources().contains("main", rid(shown)));
  EXPECT_EQ(texts(bar()->entries), (std::vector<std::string>{"Next"}));
}

TEST_F(MenuTest, MenusGoWithTheirWindow) {
  const Json menu = make("Menu", {{"items", {{{"text", "A"}}}}});
  ok("set_as_window_menu", {{"rid", rid(menu)}});
  shell->on_window_event(*platform.window("main"), platform::window_event::Destroyed{});
  // Being attached saves a menu from a change of document, but not from the end of its window.
  EXPECT_EQ(resources().size("main"), 0u);
}

}  // namespace
}  // namespace velix::testing
