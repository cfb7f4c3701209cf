// The "path" service through the shell in both path flavours: base directories from the (fake) desktop, path
// arithmetic, argument errors and the answers' UTF-8.
#include <gtest/gtest.h>

#include <map>

#include "builtin_fixture.hpp"

namespace velix::testing {
namespace {

// Runs tables of command, arguments and expected answer against the path service through the whole
// shell. A test first calls start_linux, start_windows or plain start, which fixes the path
// flavour and the fake desktop, and then hands its rows to check. The expected field is read as
// the command's value when ok is true and as the error text otherwise. Some tests go on to change
// the same fake desktop after the table, to show that the running service sees the new state.
struct PathCase {
  std::string_view command;
  Json args;
  bool ok;
  Json expected;
};

class PathService : public BuiltinFixture {
 protected:
  /// A Linux desktop with its own XDG folders and user-dirs.dirs.
  void start_linux() {
    // XDG_CACHE_HOME and XDG_DATA_HOME stay unset, so the cache and data answers must come from
    // the defaults under home, /home/ada/.cache and /home/ada/.local/share.
    auto& d = desktop();
    d.home = "/home/ada";
    d.env = {{"XDG_CONFIG_HOME", "/home/ada/conf"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
    // The file lies in the folder that XDG_CONFIG_HOME names, not in ~/.config, so finding it
    // proves the variable is followed. Its lines cover a comment, a folder relative to $HOME, an
    // absolute folder and one that is home itself.
    d.files["/home/ada/conf/user-dirs.dirs"] =
        "# written by xdg-user-dirs-update\n"
        "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
        "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/\"\n";
    start();
  }

  /// A Windows desktop: known folders through the service's lookup, the rest from the desktop services.
  void start_windows() {
    auto& d = desktop();
    d.executable = std::string(R"(C:\Program Files\NUBO)");
    d.temp = R"(C:\Users\ada\AppData\Local\Temp\)";
    d.current = std::string(R"(C:\Users\ada\work)");
    Builder builder;
    // The lookup is injected, so known folders can be answered by name without a real Windows. An
    // unlisted name gives nullopt, which reaches the page as "unknown path".
    builder.register_builtin(builtin::path_service({[](std::string_view name) -> std::optional<std::string> {
      // Keys and values view string literals, which outlive the map, so the lambda may keep them
      // as views; the answer is copied into its own string.
      static const std::map<std::string_view, std::string_view> folders{
          {"FOLDERID_LocalAppData", R"(C:\Users\ada\AppData\Local)"},
          {"FOLDERID_RoamingAppData", R"(C:\Users\ada\AppData\Roaming)"},
          {"FOLDERID_Profile", R"(\\?\C:\Users\ada)"},
          {"FOLDERID_Documents", R"(D:\Docs)"},
      };
      const auto found = folders.find(name);
      if (found == folders.end()) return std::nullopt;  // the lookup failed
      return std::string(found->second);
    }}));
    start(PlatformForm::windows_form(), std::move(builder));
  }

  // The branch follows c.ok, not outcome.ok, so a row with the wrong outcome fails on both lines.
  // EXPECT lets the remaining rows run, and the streamed command and arguments tell which row
  // failed.
  void check(const PathCase& c) {
    const Outcome outcome = call("plugin:path|" + std::string(c.command), c.args);
    EXPECT_EQ(outcome.ok, c.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(c.ok ? outcome.value : Json(outcome.error), c.expected) << c.command << " " << c.args.dump();
  }
};

// Leaves the path key out altogether, which is a different input from a path of null; a row that
// needs null spells out its own arguments.
Json dir(int number) { return {{"directory", number}}; }
Json dir(int number, std::string_view path) { return {{"directory", number}, {"path", path}}; }

TEST_F(PathService, LinuxBaseDirectories) {
  start_linux();
  // Number 1 finds the XDG_MUSIC_DIR line and expands "$HOME/Musik" to /home/ada/Musik. A path is
  // joined to its base, and under 14 an absolute one replaces it, so "/x" stays "/x". Under 11 a
  // ".." turns into "_up_" and a leading root into "_root_", while "." is dropped: "/etc/./passwd"
  // ends as _root_/etc/passwd below the base.
  const PathCase cases[] = {
      {"resolve_directory", dir(1), true, "/home/ada/Musik"},
      {"resolve_directory", dir(2), true, "/home/ada/.cache"},
      {"resolve_directory", dir(3), true, "/home/ada/conf"},
      {"resolve_directory", dir(4), true, "/home/ada/.local/share"},
      {"resolve_directory", dir(6), true, "/srv/docs"},
      // No line for it, or a line that points at home (a removed folder).
      {"resolve_directory", dir(7), false, "unknown path"},
      {"resolve_directory", dir(18), false, "unknown path"},
      {"resolve_directory", dir(11), true, "/opt/nubo"},
      {"resolve_directory", dir(12), true, "/tmp"},
      {"resolve_directory", dir(13), true, "/home/ada/conf/in.nubo.desktop"},
      {"resolve_directory", dir(16), true, "/home/ada/.cache/in.nubo.desktop"},
      {"resolve_directory", dir(17), true, "/home/ada/.local/share/in.nubo.desktop/logs"},
      {"resolve_directory", dir(19), true, "/home/ada/.local/bin"},
      {"resolve_directory", dir(20), true, "/home/ada/.local/share/fonts"},
      {"resolve_directory", dir(21), true, "/home/ada"},
      {"resolve_directory", dir(22), true, "/run/user/1000"},
      {"resolve_directory", dir(14, "a/b"), true, "/home/ada/.local/share/in.nubo.desktop/a/b"},
      {"resolve_directory", dir(14, "/x"), true, "/x"},
      {"resolve_directory", {{"directory", 14}, {"path", nullptr}}, true, "/home/ada/.local/share/in.nubo.desktop"},
      // Under Resource nothing leaves the executable's folder.
      {"resolve_directory", dir(11, "../x"), true, "/opt/nubo/_up_/x"},
      {"resolve_directory", dir(11, "/etc/./passwd"), true, "/opt/nubo/_root_/etc/passwd"},
  };
  for (const auto& c : cases) check(c);
  // The file is read at each call: an edit shows at once.
  desktop().files["/home/ada/conf/user-dirs.dirs"] = "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  // Number 7 failed in the table because the file had no download line; the new content has one,
  // so the same running service now answers.
  check({"resolve_directory", dir(7), true, "/home/ada/Downloads"});
  // The runtime folder has no default to fall back on: without the variable the answer is an
  // error, unlike cache and data.
  desktop().env.erase("XDG_RUNTIME_DIR");
  check({"resolve_directory", dir(22), false, "unknown path"});
}

TEST_F(PathService, WindowsBaseDirectories) {
  start_windows();
  const PathCase cases[] = {
      {"resolve_directory", dir(17), true, R"(C:\Users\ada\AppData\Local\in.nubo.desktop\logs)"},
      {"resolve_directory", dir(14, R"(a\b)"), true, R"(C:\Users\ada\AppData\Roaming\in.nubo.desktop\a\b)"},
      {"resolve_directory", dir(14, "a/b"), true, R"(C:\Users\ada\AppData\Roaming\in.nubo.desktop\a/b)"},
      {"resolve_directory", dir(14, R"(C:\x)"), true, R"(C:\x)"},
      {"resolve_directory", dir(11, R"(..\x)"), true, R"(C:\Program Files\NUBO\_up_\x)"},
      {"resolve_directory", dir(11, R"(D:\secret)"), true, R"(C:\Program Files\NUBO\_root_\secret)"},
      {"resolve_directory", dir(12), true, R"(C:\Users\ada\AppData\Local\Temp\)"},
      {"resolve_directory", dir(6), true, R"(D:\Docs)"},
      {"resolve_directory", dir(21), true, R"(\\?\C:\Users\ada)"},
      {"resolve_directory", dir(1), false, "unknown path"},  // failed lookup
      {"resolve_directory", dir(19), false, "unknown path"},
      {"resolve_directory", dir(20), false, "unknown path"},
      {"resolve_directory", dir(22), false, "unknown path"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(PathService, WindowsArithmetic) {
  start_windows();
  // A ".." with nothing before it is dropped, so "..\a" normalizes to "a", and a trailing
  // separator survives. Both "\x" and "C:x" count as relative, as one lacks a drive and the other
  // a root. Resolving "\x" therefore borrows the drive of the current folder and gives C:\x, then
  // "y" is appended. A basename loses its extension just when ext matches the end.
  const PathCase cases[] = {
      {"join", {{"paths", {"a", "..", "b"}}}, true, "b"},
      {"join", {{"paths", Json::array()}}, true, "."},
      {"join", {{"paths", {"a", R"(C:\x)", "y"}}}, true, R"(C:\x\y)"},
      {"normalize", {{"path", R"(a\)"}}, true, R"(a\)"},
      {"normalize", {{"path", "."}}, true, "."},
      {"normalize", {{"path", R"(..\a)"}}, true, "a"},
      {"normalize", {{"path", R"(\\?\C:\a\..\b)"}}, true, R"(C:\b)"},
      {"extname", {{"path", "archive.tar.gz"}}, true, "gz"},
      {"extname", {{"path", ".profile"}}, false, "path does not have an extension"},
      {"basename", {{"path", R"(C:\dir\file.txt)"}, {"ext", ".txt"}}, true, "file"},
      {"basename", {{"path", R"(C:\dir\file.txt)"}, {"ext", ".md"}}, true, "file.txt"},
      {"basename", {{"path", R"(C:\dir\file.txt)"}, {"ext", nullptr}}, true, "file.txt"},
      {"basename", {{"path", R"(C:\)"}}, false, "path does not have a basename"},
      {"dirname", {{"path", R"(C:\)"}}, false, "path does not have a parent"},
      {"dirname", {{"path", "file"}}, true, ""},
      {"dirname", {{"path", R"(C:\dir\file.txt)"}}, true, R"(C:\dir)"},
      {"is_absolute", {{"path", R"(C:\x)"}}, true, true},
      {"is_absolute", {{"path", R"(\x)"}}, true, false},
      {"is_absolute", {{"path", "C:x"}}, true, false},
      {"resolve", {{"paths", {"a", R"(..\b)"}}}, true, R"(C:\Users\ada\work\b)"},
      {"resolve", {{"paths", {R"(\x)", "y"}}}, true, R"(C:\x\y)"},
  };
  for (const auto& c : cases) check(c);
  // Set after the table because its resolve rows need a working current folder. The system's
  // message must come through unchanged behind the service's own prefix.
  desktop().current = std::unexpected(std::string("Access is denied. (os error 5)"));
  check({"resolve", {{"paths", {"a"}}}, false, "failed to read current dir: Access is denied. (os error 5)"});
}

TEST_F(PathService, PosixArithmetic) {
  start_linux();
  // Relative paths start from /home/ada/work: "../b" climbs to /home/ada and enters b, then "c"
  // follows, giving /home/ada/b/c. Strings holding NUL are built with an explicit length, since a
  // bare literal would end at the NUL and the row would test a shorter text. In the last row the 7
  // characters lose "/" and ".txt", leaving "x" and the NUL.
  const PathCase cases[] = {
      {"join", {{"paths", {"a", "..", "b"}}}, true, "b"},
      {"join", {{"paths", Json::array()}}, true, "."},
      {"join", {{"paths", {"a", "/x", "y"}}}, true, "/x/y"},
      // "\" is an ordinary character here.
      {"join", {{"paths", {R"(a\b)", "c"}}}, true, R"(a\b/c)"},
      {"normalize", {{"path", "a/"}}, true, "a/"},
      {"normalize", {{"path", "/a/./b/../c"}}, true, "/a/c"},
      {"extname", {{"path", "/x/archive.tar.gz"}}, true, "gz"},
      {"extname", {{"path", "/"}}, false, "path does not have an extension"},
      {"basename", {{"path", "/x/file.txt"}, {"ext", ".txt"}}, true, "file"},
      {"basename", {{"path", "/"}}, false, "path does not have a basename"},
      {"dirname", {{"path", "/"}}, false, "path does not have a parent"},
      {"dirname", {{"path", "/x/y"}}, true, "/x"},
      {"is_absolute", {{"path", "/x"}}, true, true},
      {"is_absolute", {{"path", R"(C:\x)"}}, true, false},
      {"resolve", {{"paths", Json::array()}}, true, "/home/ada/work"},
      {"resolve", {{"paths", {"../b", "c"}}}, true, "/home/ada/b/c"},
      // NUL is an ordinary character of a path text.
      {"join", {{"paths", {std::string("a\0b", 3), "c"}}}, true, std::string("a\0b/c", 5)},
      {"basename", {{"path", std::string("/x\0.txt", 7)}, {"ext", ".txt"}}, true, std::string("x\0", 2)},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(PathService, TenThousandComponents) {
  start_linux();
  // Large enough to show up handling that recurses per component or is limited to a fixed path
  // length.
  std::vector<std::string> parts(10000, "a");
  std::string joined = "a";
  // Counts from 1 because joined already holds the first "a": the result is 10000 letters and 9999
  // slashes.
  for (int i = 1; i < 10000; ++i) joined += "/a";
  check({"join", {{"paths", parts}}, true, joined});
  std::string climb;
  for (int i = 0; i < 10000; ++i) climb += "../";
  // The current folder is three levels deep, so nearly all of the climbs happen at the root, where
  // they have no effect, and "/x" remains.
  check({"resolve", {{"paths", {climb + "x"}}}, true, "/x"});
  // The 10000 climbs cancel exactly the 10000 components before them, which leaves "b" alone.
  check({"normalize", {{"path", joined + "/" + climb + "b"}}, true, "b"});
  // Cutting two characters removes the last "/a".
  check({"dirname", {{"path", joined}}, true, joined.substr(0, joined.size() - 2)});
}

TEST_F(PathService, ArgumentErrors) {
  start_linux();
  const std::string directory = "invalid args `directory` for command `resolve_directory`: ";
  const std::string expected_dir = ", expected a base directory number from 1 to 23";
  // 0 and 24 are the nearest values outside the range. 18446744073709551615 is the largest
  // unsigned 64-bit number and must be printed as such, not wrapped to -1. An absent key gets the
  // same prefix but its own text, without the expected range. Null is refused for the path of
  // dirname, although the optional path and ext arguments accept it in the other tests.
  const PathCase cases[] = {
      {"resolve_directory", dir(24), false, directory + "invalid value: integer `24`" + expected_dir},
      {"resolve_directory", dir(0), false, directory + "invalid value: integer `0`" + expected_dir},
      {"resolve_directory", dir(-1), false, directory + "invalid value: integer `-1`" + expected_dir},
      {"resolve_directory",
       {{"directory", 18446744073709551615u}},
       false,
       directory + "invalid value: integer `18446744073709551615`" + expected_dir},
      {"resolve_directory",
       {{"directory", 1.5}},
       false,
       directory + "invalid type: floating point `1.5`" + expected_dir},
      {"resolve_directory", {{"directory", "1"}}, false, directory + "invalid type: string \"1\"" + expected_dir},
      {"resolve_directory", Json::object(), false,
       directory + "command resolve_directory missing required key directory"},
      {"resolve_directory",
       {{"directory", 1}, {"path", 5}},
       false,
       "invalid args `path` for command `resolve_directory`: invalid type: integer `5`, expected a borrowed string"},
      {"join",
       {{"paths", "a"}},
       false,
       "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence"},
      {"resolve",
       {{"paths", {"a", 1}}},
       false,
       "invalid args `paths` for command `resolve`: invalid type: integer `1`, expected a string"},
      {"normalize", Json::object(), false,
       "invalid args `path` for command `normalize`: command normalize missing required key path"},
      {"dirname",
       {{"path", nullptr}},
       false,
       "invalid args `path` for command `dirname`: invalid type: null, expected a borrowed string"},
      {"basename",
       {{"path", "a"}, {"ext", false}},
       false,
       "invalid args `ext` for command `basename`: invalid type: boolean `false`, expected a borrowed string"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(PathService, AnswersAreUtf8) {
  // Plain start is used here so that these broken bytes, rather than the values of start_linux,
  // form the desktop.
  desktop().env = {{"XDG_CACHE_HOME", "/var/cache/\xff\xfe"}};
  desktop().home = "/home/\xc3";
  desktop().current = std::string("/w/\xe2\x82");
  start();
  // Invalid bytes are replaced by U+FFFD, written here as ef bf bd. The bytes ff and fe can't
  // begin a sequence, so they give two replacements. A lone lead byte c3 gives one, and so does e2
  // 82, the truncated start of a single three-byte character.
  const PathCase cases[] = {
      {"resolve_directory", dir(2), true, "/var/cache/\xef\xbf\xbd\xef\xbf\xbd"},
      {"resolve_directory", dir(21, "x"), true, "/home/\xef\xbf\xbd/x"},
      {"resolve", {{"paths", {"y"}}}, true, "/w/\xef\xbf\xbd/y"},
  };
  for (const auto& c : cases) check(c);
  // A page cannot send invalid UTF-8 at all: the JSON reader refuses the body.
  const Outcome outcome = call_text("plugin:path|normalize", "{\"path\":\"a\xff\"}");
  // The body goes in as raw text, so the bad byte reaches the reader as it stands.
  EXPECT_FALSE(outcome.ok);
  // Looks just for the mention of UTF-8, so the reader's exact wording may change.
  EXPECT_NE(outcome.error.find("UTF-8"), std::string::npos) << outcome.error;
}

}  // namespace
}  // namespace velix::testing
