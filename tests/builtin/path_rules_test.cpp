// Tests of the path service's rules in both flavours: parsing, appending, the path commands and base directories.
#include "builtin/path_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velix::path_rules::BaseDirectory;
using velix::path_rules::Flavour;
using velix::path_rules::PrefixKind;
using Result = std::expected<std::string, std::string>;

constexpr Flavour win = Flavour::windows;
constexpr Flavour posix = Flavour::posix;

// Result uses std::string for its value and its error alike, so a plain string always becomes the
// value. This helper marks that choice in the tables.
Result ok(std::string text) { return text; }
// Wrapping the text in std::unexpected is what puts it on the error side; returned bare, the same
// string would be taken as an answer.
Result fail(std::string_view text) { return std::unexpected(std::string(text)); }

/// A readable form of a result for comparisons, so a failure shows both texts.
std::string show(const Result& result) {
  // The leading word keeps ok("x") and fail("x") apart although both hold the same text. The
  // backticks make an empty answer visible: ok("") is shown as answer followed by two backticks.
  return result ? "answer `" + *result + "`" : "error `" + result.error() + "`";
}

const char* name(Flavour flavour) { return flavour == win ? "windows" : "posix"; }

/// Copies `text` into a buffer of exactly its size so the sanitizers see any read past the end.
struct Exact {
  // A string literal or std::string has a NUL just past its last character, so reading one byte
  // too far would go unnoticed. The vector holds no terminator: "C:" becomes exactly two bytes,
  // and reading a third leaves its elements.
  explicit Exact(std::string_view text) : buffer(text.begin(), text.end()) {}
  // The view points into `buffer`, so the Exact must outlive it. In calls written as
  // `f(Exact(text).view())` the temporary lasts until the end of the full expression, which covers
  // the call.
  [[nodiscard]] std::string_view view() const { return {buffer.data(), buffer.size()}; }
  std::vector<char> buffer;
};

// A count of zero or less gives an empty string; repeat("../", 2) gives "../../".
std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Parsing

struct ParseCase {
  Flavour flavour;
  std::string path;
  // The prefix as spelled in the input: "//server/share" keeps its forward slashes and "c:" its
  // lower case.
  std::string prefix;
  PrefixKind kind;
  // True for a share, device or verbatim prefix even when no separator follows it, but for a drive
  // only when one does: "C:" has no root.
  bool root;
  // Parsing does not fold "..", so it stays in the list. A "." survives only at the front of a
  // path without a root: "./a/." gives "." and "a", while "/./a" gives just "a".
  std::vector<std::string> components;
};

// GoogleTest finds this through argument-dependent lookup and prints the flavour and path of a
// failing case; without it the struct would be dumped as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << name(c.flavour) << " `" << c.path << "`"; }

// Empty because the fixture only carries the parameter. Each ParseCase runs as a test of its own,
// so one can be filtered by its index.
class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, SplitsPrefixRootAndComponents) {
  const ParseCase& c = GetParam();
  // Kept in a named local rather than a temporary because `parts` is read in later statements, and
  // anything in it that refers to the input needs the buffer alive until then.
  const Exact path(c.path);
  const velix::path_rules::ParsedPath parts = velix::path_rules::parse(c.flavour, path.view());
  EXPECT_EQ(parts.prefix, c.prefix);
  EXPECT_EQ(parts.prefix_kind, c.kind);
  EXPECT_EQ(parts.root, c.root);
  // Building a vector of strings gives both sides the same type, whatever the component type is,
  // and lets a failure print the whole list.
  EXPECT_EQ(std::vector<std::string>(parts.components.begin(), parts.components.end()), c.components);
}

// Look at how the verbatim rows differ. In `\\?\C:\a/b\c` the slash is part of the name, so the
// components are "a/b" and "c". In `\\?\C:x` the colon is not followed by a separator, so this is
// no drive: the whole text becomes the prefix, with no components. In `\\?\C:\.\..\a` the "." is
// dropped, yet ".." stays as a component.
INSTANTIATE_TEST_SUITE_P(
    Cases, Parse,
    testing::Values(ParseCase{win, R"(C:\a\b)", "C:", PrefixKind::drive, true, {"a", "b"}},
                    ParseCase{win, "C:", "C:", PrefixKind::drive, false, {}},
                    ParseCase{win, "c:x/y", "c:", PrefixKind::drive, false, {"x", "y"}},
                    ParseCase{win, "C:./x", "C:", PrefixKind::drive, false, {".", "x"}},
                    ParseCase{win, R"(\\server\share\x)", R"(\\server\share)", PrefixKind::unc, true, {"x"}},
                    ParseCase{win, "//server/share/x", "//server/share", PrefixKind::unc, true, {"x"}},
                    // A share's top folder is implied: no written root needed.
                    ParseCase{win, R"(\\server\share)", R"(\\server\share)", PrefixKind::unc, true, {}},
                    ParseCase{win, R"(\\server)", R"(\\server)", PrefixKind::unc, true, {}},
                    // No server: a root with empty components.
                    ParseCase{win, R"(\\\x)", "", PrefixKind::none, true, {"x"}},
                    // Verbatim: only "\" separates.
                    ParseCase{win, R"(\\?\C:\a/b\c)", R"(\\?\C:)", PrefixKind::verbatim_drive, true, {"a/b", "c"}},
                    ParseCase{win, R"(\\?\UNC\srv\sh\x)", R"(\\?\UNC\srv\sh)", PrefixKind::verbatim_unc, true, {"x"}},
                    ParseCase{win, R"(\\?\Volume{1}\a)", R"(\\?\Volume{1})", PrefixKind::verbatim, true, {"a"}},
                    ParseCase{win, R"(\\?\C:x)", R"(\\?\C:x)", PrefixKind::verbatim, true, {}},
                    ParseCase{win, R"(\\?\C:\.\..\a)", R"(\\?\C:)", PrefixKind::verbatim_drive, true, {"..", "a"}},
                    ParseCase{win, R"(\\.\COM1\x)", R"(\\.\COM1)", PrefixKind::device, true, {"x"}},
                    // Only the exact `\\?\` skips parsing; other spellings name a device.
                    ParseCase{win, "//?/C:/x", "//?/C:", PrefixKind::device, true, {"x"}},
                    ParseCase{win, R"(\x)", "", PrefixKind::none, true, {"x"}},
                    ParseCase{win, "a/./b/../c//", "", PrefixKind::none, false, {"a", "b", "..", "c"}},
                    ParseCase{win, "./a", "", PrefixKind::none, false, {".", "a"}},
                    ParseCase{win, "/./a", "", PrefixKind::none, true, {"a"}},
                    ParseCase{win, "", "", PrefixKind::none, false, {}},
                    ParseCase{posix, "/a/b", "", PrefixKind::none, true, {"a", "b"}},
                    ParseCase{posix, R"(a\b)", "", PrefixKind::none, false, {R"(a\b)"}},
                    ParseCase{posix, "C:/x", "", PrefixKind::none, false, {"C:", "x"}},
                    ParseCase{posix, "//a/", "", PrefixKind::none, true, {"a"}},
                    ParseCase{posix, "./a/.", "", PrefixKind::none, false, {".", "a"}}));

struct AbsoluteCase {
  Flavour flavour;
  std::string_view path;
  bool absolute;
};

TEST(IsAbsolute, NeedsPrefixAndRootOnWindowsAndALeadingSlashOnPosix) {
  // "C:x" has a drive but no root and `\x` a root but no drive, so on Windows neither is absolute.
  // `\\srv\sh` passes with nothing after it because a share implies its root. On POSIX `C:\x` is
  // merely a relative name with odd characters.
  const AbsoluteCase cases[] = {
      {win, R"(C:\)", true},      {win, "C:/x", true},   {win, "C:", false},         {win, "C:x", false},
      {win, R"(\x)", false},      {win, "/x", false},    {win, R"(\\srv\sh)", true}, {win, R"(\\?\C:\x)", true},
      {win, R"(\\.\COM1)", true}, {win, "a", false},     {win, "", false},           {posix, "/", true},
      {posix, "/a", true},        {posix, "a/b", false}, {posix, R"(C:\x)", false},  {posix, "", false},
      {posix, R"(\x)", false},
  };
  for (const AbsoluteCase& c : cases) {
    // The case is named in the message because the whole table runs inside one test, and EXPECT_EQ
    // goes on to the next row after a failure.
    EXPECT_EQ(velix::path_rules::is_absolute(c.flavour, Exact(c.path).view()), c.absolute)
        << name(c.flavour) << " `" << c.path << "`";
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The path-append rule

struct AppendCase {
  Flavour flavour;
  std::string_view base;
  std::string_view path;
  // Compared as exact text: outside a verbatim base, append does not tidy separators, so "a" plus
  // "b/c" gives `a\b/c` on Windows.
  std::string_view expected;
};

TEST(Append, RelativeAddsAbsoluteReplacesRootAndDriveRelativeFollowWindows) {
  // The drive comparison ignores case and the base's spelling wins: `C:\base` plus "c:x" is
  // `C:\base\x`. A bare "C:" gets no separator before "x", since `C:\x` would be rooted and mean
  // another place. With the verbatim base `\\?\C:\base\` and `..\..\..\x`, the first ".." removes
  // "base", the other two stop at the root, and the result is `\\?\C:\x`.
  const AppendCase cases[] = {
      {win, R"(C:\base)", R"(a\b)", R"(C:\base\a\b)"},
      {win, R"(C:\base\)", "a", R"(C:\base\a)"},
      {win, "C:/base/", "a", "C:/base/a"},
      {win, "a", "b/c", R"(a\b/c)"},
      {win, "", "a", "a"},
      {win, R"(C:\base)", "", R"(C:\base)"},
      {win, R"(C:\base)", R"(D:\x)", R"(D:\x)"},
      {win, R"(C:\base)", R"(\\srv\sh)", R"(\\srv\sh)"},
      {win, R"(C:\base)", R"(\\?\D:\x)", R"(\\?\D:\x)"},
      // Root-relative: stays on the base's drive or share.
      {win, R"(C:\base\deep)", R"(\x)", R"(C:\x)"},
      {win, R"(\\srv\sh\base)", "/x", R"(\\srv\sh/x)"},
      {win, "rel", R"(\x)", R"(\x)"},
      // Drive-relative: the base is that drive's current folder when it is on the same drive.
      {win, R"(C:\base)", "c:x", R"(C:\base\x)"},
      {win, R"(C:\base)", "C:", R"(C:\base)"},
      {win, R"(C:\base)", "D:x", "D:x"},
      {win, "C:", "x", "C:x"},
      // Onto a verbatim base the added path is brought into final form.
      {win, R"(\\?\C:\base)", "a/./b/../c", R"(\\?\C:\base\a\c)"},
      {win, R"(\\?\C:\base\)", R"(..\..\..\x)", R"(\\?\C:\x)"},
      {win, R"(\\?\C:\base)", R"(\x/y)", R"(\\?\C:\x\y)"},
      {win, R"(\\?\C:\base)", "c:y", R"(\\?\C:\base\y)"},
      {win, R"(\\?\C:)", "x", R"(\\?\C:\x)"},
      {posix, "/base", "a/b", "/base/a/b"},
      {posix, "/base/", "a", "/base/a"},
      {posix, "/base", "/x", "/x"},
      {posix, "/base", "C:x", "/base/C:x"},
      {posix, "/base", R"(\x)", R"(/base/\x)"},
      {posix, "", "a", "a"},
  };
  for (const AppendCase& c : cases) {
    // Base and path each get a buffer of their own, so a read that runs off either one is caught
    // separately.
    EXPECT_EQ(velix::path_rules::append(c.flavour, Exact(c.base).view(), Exact(c.path).view()), c.expected)
        << name(c.flavour) << " `" << c.base << "` + `" << c.path << "`";
  }
}

// ---------------------------------------------------------------------------------------------------------------
// join, resolve, normalize

struct JoinCase {
  Flavour flavour;
  // Appended from left to right, so a later absolute entry throws away what came before it.
  std::vector<std::string> paths;
  std::string expected;
};

// The pieces go through the append rule before ".." is folded, so {"/a", "..", ".."} on POSIX
// climbs to "/" and stops there.
TEST(Join, AppendsThenNormalises) {
  // A result with nothing left is written ".", as for no paths at all or for {"a", ".."}. A
  // leading ".." has nothing to remove and disappears, so {"..", "a"} gives "a". On Windows {"a/",
  // "/b"} gives `\b`: the second path is root-relative, and the base has no drive to lend it.
  // Verbatim drive and share prefixes are rewritten to their ordinary form at the end.
  const JoinCase cases[] = {
      {win, {"a", "..", "b"}, "b"},
      {win, {}, "."},
      {win, {"a", ".."}, "."},
      {win, {"..", "a"}, "a"},
      {win, {R"(C:\a)", "..", ".."}, R"(C:\)"},
      {win, {"a/", "/b"}, R"(\b)"},
      {win, {"a\\", ""}, "a"},
      {win, {"C:", "x"}, "C:x"},
      {win, {R"(C:..\a)"}, "C:a"},
      {win, {R"(C:\a)", "D:b"}, "D:b"},
      {win, {"//srv/sh/a", "b"}, R"(\\srv\sh\a\b)"},
      {win, {R"(\\?\C:\a)", "b"}, R"(C:\a\b)"},
      {win, {R"(\\?\UNC\srv\sh)", "x"}, R"(\\srv\sh\x)"},
      // A verbatim path without a drive or share has no other form.
      {win, {R"(\\?\Volume{1}\)", "x"}, R"(\\?\Volume{1}\x)"},
      {posix, {"a", "..", "b"}, "b"},
      {posix, {}, "."},
      {posix, {"/a", "..", ".."}, "/"},
      {posix, {"a", "/b", "c"}, "/b/c"},
      {posix, {R"(a\b)", "c"}, R"(a\b/c)"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(velix::path_rules::join(c.flavour, c.paths), c.expected)
        << name(c.flavour) << " " << testing::PrintToString(c.paths);
  }
}

struct ResolveCase {
  Flavour flavour;
  // A Result because reading the current folder can itself fail. A plain string in this column is
  // a successful read; fail() stands for the system's error text.
  Result current_folder;
  std::vector<std::string> paths;
  // On failure the error is the current folder's own text behind "failed to read current dir: ",
  // so the system's wording stays visible.
  Result expected;
};

TEST(Resolve, StartsFromTheCurrentFolder) {
  // The current folder acts as the first path, and the rest are appended to it. From `C:\work`,
  // "a" leads to `C:\work\a`, then `..\b` to `C:\work\b`. Climbing three levels stops at `C:\`. An
  // absolute path replaces the current folder, and later paths build on it: `D:\x` then "y" gives
  // `D:\x\y`. A trailing separator is dropped: "../b/" ends as "/home/u/b".
  const ResolveCase cases[] = {
      {win, R"(C:\work)", {}, ok(R"(C:\work)")},
      {win, R"(C:\work)", {"a", R"(..\b)"}, ok(R"(C:\work\b)")},
      {win, R"(C:\work)", {"..", "..", ".."}, ok(R"(C:\)")},
      {win, R"(C:\work)", {R"(D:\x)", "y"}, ok(R"(D:\x\y)")},
      {win, R"(C:\work)", {R"(\x)"}, ok(R"(C:\x)")},
      {win, R"(C:\work)", {"c:x"}, ok(R"(C:\work\x)")},
      // Another drive's current folder is unknown: its root is taken.
      {win, R"(C:\work)", {"D:x"}, ok(R"(D:\x)")},
      {win, R"(C:\work)", {"D:"}, ok(R"(D:\)")},
      {win, R"(\\?\C:\work)", {"a"}, ok(R"(C:\work\a)")},
      {win, R"(\\srv\sh\w)", {R"(\x)"}, ok(R"(\\srv\sh\x)")},
      {win,
       fail("Access is denied. (os error 5)"),
       {"a"},
       fail("failed to read current dir: Access is denied. (os error 5)")},
      {posix, "/home/u", {}, ok("/home/u")},
      {posix, "/home/u", {"a", "../b/"}, ok("/home/u/b")},
      {posix, "/home/u", {"/x", "y"}, ok("/x/y")},
      {posix,
       fail("No such file or directory (os error 2)"),
       {},
       fail("failed to read current dir: No such file or directory (os error 2)")},
  };
  for (const ResolveCase& c : cases) {
    // Both sides pass through show, so a failure prints the full answer or error text, and a right
    // text on the wrong side still counts as a mismatch.
    EXPECT_EQ(show(velix::path_rules::resolve(c.flavour, c.current_folder, c.paths)), show(c.expected))
        << name(c.flavour) << " from " << show(c.current_folder) << " " << testing::PrintToString(c.paths);
  }
}

struct TextCase {
  Flavour flavour;
  std::string_view path;
  std::string_view expected;
};

// Unlike join, an empty result stays empty here: "a/.." gives "", not ".". A trailing separator is
// kept, and that is where the added "." comes from.
TEST(Normalize, KeepsTrailingSeparatorAndDotsWithoutMakingARoot) {
  // In "a/../" the folding leaves nothing but a trailing separator; written alone it would be the
  // root `\`, so the answer is `.\`. In "../t:../" the leading ".." vanishes and "t:.." remains,
  // which would read as drive "t:", so the answer is `.\t:..\`. In `\\?\C:\a/` the slash belongs
  // to the name "a/" and is kept while the verbatim prefix goes.
  const TextCase cases[] = {
      {win, R"(a\)", R"(a\)"},
      {win, "a/", R"(a\)"},
      {win, ".", "."},
      {win, "..", ".."},
      {win, R"(..\a)", "a"},
      {win, "", ""},
      {win, "a/b/../c", R"(a\c)"},
      {win, "a//b", R"(a\b)"},
      {win, "a/..", ""},
      {win, R"(C:\a\..\..\b)", R"(C:\b)"},
      {win, R"(C:\)", R"(C:\)"},
      {win, "/", R"(\)"},
      {win, "C:", "C:"},
      {win, "C:a", "C:a"},
      // A trailing separator after nothing (or a bare drive) must not turn the path into a root.
      {win, "./", R"(.\)"},
      {win, "a/../", R"(.\)"},
      {win, "C:./", R"(C:.\)"},
      {win, "//srv/sh", R"(\\srv\sh\)"},
      {win, R"(\\?\C:\a\..\b)", R"(C:\b)"},
      {win, R"(\\?\UNC\srv\sh\a)", R"(\\srv\sh\a)"},
      {win, R"(\\?\C:\a/)", R"(C:\a/)"},
      // A prefix with an empty device name keeps the root after it: "\\.\c" would name the device "c".
      {win, R"(\\.\\c)", R"(\\.\\c)"},
      {win, R"(//.//c/./d)", R"(\\.\\c\d)"},
      {win, R"(\\?\\c)", R"(\\?\\c)"},
      // A share prefix without its share keeps the empty share: "\\srv\c" would make "c" the share.
      {win, R"(\\srv\\c\.)", R"(\\srv\\c)"},
      {win, R"(\\?\UNC\srv\\c)", R"(\\srv\\c)"},
      {win, R"(\\srv\\c\..)", R"(\\srv\)"},
      // "//?/" spells a device: written as "\\?\" it would become a verbatim path.
      {win, "//?/UNC/./a", R"(//?/UNC\a)"},
      {win, R"(/\?\x\..\y)", R"(/\?\x\y)"},
      // A relative component that reads as a drive stays relative.
      {win, "./c:x", R"(.\c:x)"},
      {win, R"(a\..\c:\b)", R"(.\c:\b)"},
      {win, "../t:../", R"(.\t:..\)"},
      {posix, "a/", "a/"},
      {posix, ".", "."},
      {posix, "../a", "a"},
      {posix, "/", "/"},
      {posix, "//a//b/", "/a/b/"},
      {posix, "./", "./"},
      {posix, "/..", "/"},
      {posix, R"(a\b\)", R"(a\b\)"},
  };
  for (const TextCase& c : cases) {
    // The result is compared as exact text, so a lost or added trailing separator fails the case.
    EXPECT_EQ(velix::path_rules::normalize(c.flavour, Exact(c.path).view()), c.expected)
        << name(c.flavour) << " `" << c.path << "`";
  }
}

// ---------------------------------------------------------------------------------------------------------------
// dirname, extname, basename

struct PartCase {
  Flavour flavour;
  std::string_view path;
  // An empty answer and an error are different outcomes here: the dirname of "a" is the answer "",
  // while the dirname of "" is an error.
  Result expected;
};

TEST(Dirname, CutsTheLastComponentAndKeepsTheText) {
  // Expected when there is no component to cut: an empty path, a bare root, a bare drive or a
  // share alone.
  const Result no_parent = fail("path does not have a parent");
  // The cut works on the text and does not fold: "a/.." gives "a", because ".." counts as the last
  // component. Separators around the cut go too, so "C:/dir//file.txt/" gives "C:/dir" with its
  // slash style intact. The root's separator stays, as `C:\a` must give `C:\` and not the
  // drive-relative "C:". A verbatim drive prefix is simplified: `\\?\C:\a\b` gives `C:\a`.
  const PartCase cases[] = {
      {win, R"(C:\dir\file.txt)", ok(R"(C:\dir)")},
      {win, "C:/dir//file.txt/", ok("C:/dir")},
      {win, R"(C:\a)", ok(R"(C:\)")},
      {win, R"(C:\)", no_parent},
      {win, "C:", no_parent},
      {win, "", no_parent},
      {win, "/", no_parent},
      {win, "a", ok("")},
      {win, "C:a", ok("C:")},
      {win, R"(\a)", ok(R"(\)")},
      {win, "a/./b", ok("a")},
      {win, "./a", ok(".")},
      {win, ".", ok("")},
      {win, "a/..", ok("a")},
      {win, R"(\\srv\sh\a)", ok(R"(\\srv\sh\)")},
      {win, R"(\\srv\sh)", no_parent},
      {win, R"(\\?\C:\a\b)", ok(R"(C:\a)")},
      {win, R"(\\?\C:\a)", ok(R"(C:\)")},
      {posix, "/", no_parent},
      {posix, "", no_parent},
      {posix, "/a", ok("/")},
      {posix, "a", ok("")},
      {posix, "/a/b/", ok("/a")},
      {posix, R"(C:\a)", ok("")},
  };
  for (const PartCase& c : cases) {
    EXPECT_EQ(show(velix::path_rules::dirname(c.flavour, Exact(c.path).view())), show(c.expected))
        << name(c.flavour) << " `" << c.path << "`";
  }
}

// A dot that opens the name does not start an extension, so ".profile" has none. In "..a" the last
// dot has another dot before it, so the extension is "a".
TEST(Extname, TakesTextAfterTheLastDotOfTheLastComponent) {
  const Result none = fail("path does not have an extension");
  // "a." has an empty extension, which is an answer and not an error. Trailing separators and a
  // closing "." are skipped when finding the last component, so "a.b/." still gives "b". On POSIX
  // the backslash is part of the name, which makes `a.b\c` a single component with the extension
  // `b\c`.
  const PartCase cases[] = {
      {win, "archive.tar.gz", ok("gz")},
      {win, ".profile", none},
      {win, "/x/.bashrc", none},
      {win, "a", none},
      {win, "a.", ok("")},
      {win, "..a", ok("a")},
      {win, R"(dir.d\file)", none},
      {win, R"(C:\dir.d\f.txt)", ok("txt")},
      {win, "a.b/", ok("b")},
      {win, "..", none},
      {win, "a.b/.", ok("b")},
      {win, R"(C:\)", none},
      {win, "", none},
      {posix, "a/b.c", ok("c")},
      {posix, R"(a.b\c)", ok(R"(b\c)")},
      {posix, "/", none},
  };
  for (const PartCase& c : cases) {
    EXPECT_EQ(show(velix::path_rules::extname(c.flavour, Exact(c.path).view())), show(c.expected))
        << name(c.flavour) << " `" << c.path << "`";
  }
}

struct BasenameCase {
  Flavour flavour;
  std::string_view path;
  // Written with its dot, since it is matched against the end of the name as plain text. Both
  // nullopt and "" leave the name whole.
  std::optional<std::string_view> ext;
  Result expected;
};

TEST(Basename, TakesTheLastComponentLessAnExactEnding) {
  const Result none = fail("path does not have a basename");
  // The ending is compared with case, even on Windows: ".TXT" does not shorten "a.txt". It may
  // take the whole name, so "file.txt" less "file.txt" is the answer "" and not an error. A path
  // ending in ".." has no basename, although dirname does count that ".." as a component to cut.
  const BasenameCase cases[] = {
      {win, R"(C:\dir\file.txt)", ".txt", ok("file")},
      {win, R"(C:\dir\file.txt)", ".md", ok("file.txt")},
      {win, R"(C:\dir\file.txt)", std::nullopt, ok("file.txt")},
      {win, "file.txt", "file.txt", ok("")},
      {win, "a.txt", ".TXT", ok("a.txt")},
      {win, "a", "", ok("a")},
      {win, "a/b/", std::nullopt, ok("b")},
      {win, R"(C:\)", std::nullopt, none},
      {win, "C:", std::nullopt, none},
      {win, R"(\\srv\sh)", std::nullopt, none},
      {win, "..", std::nullopt, none},
      {win, "a/..", std::nullopt, none},
      {win, "", ".txt", none},
      {posix, "/a/b.txt", ".txt", ok("b")},
      {posix, R"(a\b)", std::nullopt, ok(R"(a\b)")},
      {posix, "/", std::nullopt, none},
  };
  for (const BasenameCase& c : cases) {
    const std::optional<std::string_view> ext = c.ext;
    // The path is read through an exact-size buffer, while `ext` still points at its literal.
    EXPECT_EQ(show(velix::path_rules::basename(c.flavour, Exact(c.path).view(), ext)), show(c.expected))
        << name(c.flavour) << " `" << c.path << "` ext " << (c.ext ? *c.ext : "(none)");
  }
}

// ---------------------------------------------------------------------------------------------------------------
// resolve_directory's appending

struct DirectoryCase {
  Flavour flavour;
  BaseDirectory directory;
  std::string_view folder;
  // nullopt means no path was given, and the folder comes back unchanged.
  std::optional<std::string_view> path;
  std::string_view expected;
};

// The directory decides the rule: for app_data an absolute path replaces the folder, while for
// resource everything is placed under it.
TEST(ResolveDirectory, AppendsAndKeepsResourcePathsInsideTheFolder) {
  constexpr std::string_view exe = R"(C:\Program Files\NUBO)";
  constexpr std::string_view app_data = R"(C:\Users\u\AppData\Roaming\in.nubo.desktop)";
  // For resource paths each ".." becomes "_up_", a root becomes "_root_" and the drive or share is
  // dropped, so `\\srv\sh\x` ends in `_root_\x` and "C:x" in plain `x`. The verbatim row parses as
  // one component, "a/../../x", which has to be split again at "/" to give "a", "_up_", "_up_" and
  // "x". The name "..." turns into "_up_" on Windows but is kept on POSIX, where it is an ordinary
  // name.
  const DirectoryCase cases[] = {
      {win, BaseDirectory::app_data, app_data, std::nullopt, app_data},
      {win, BaseDirectory::app_data, app_data, R"(a\b)", R"(C:\Users\u\AppData\Roaming\in.nubo.desktop\a\b)"},
      {win, BaseDirectory::app_data, app_data, R"(C:\x)", R"(C:\x)"},
      {win, BaseDirectory::app_data, app_data, R"(\x)", R"(C:\x)"},
      {win, BaseDirectory::resource, exe, std::nullopt, exe},
      {win, BaseDirectory::resource, exe, "", exe},
      {win, BaseDirectory::resource, exe, R"(..\x)", R"(C:\Program Files\NUBO\_up_\x)"},
      {win, BaseDirectory::resource, exe, R"(C:\x)", R"(C:\Program Files\NUBO\_root_\x)"},
      {win, BaseDirectory::resource, exe, "C:x", R"(C:\Program Files\NUBO\x)"},
      {win, BaseDirectory::resource, exe, "./a/./b", R"(C:\Program Files\NUBO\a\b)"},
      {win, BaseDirectory::resource, exe, R"(\\srv\sh\x)", R"(C:\Program Files\NUBO\_root_\x)"},
      // A verbatim path hides "/" from parsing, but the folder it lands in is not verbatim.
      {win, BaseDirectory::resource, exe, R"(\\?\C:\a/../../x)", R"(C:\Program Files\NUBO\_root_\a\_up_\_up_\x)"},
      // Windows trims trailing dots and spaces, so these could climb as well.
      {win, BaseDirectory::resource, exe, R"(a\.. \...\b)", R"(C:\Program Files\NUBO\a\_up_\_up_\b)"},
      {posix, BaseDirectory::app_data, "/home/u/.local/share/in.nubo.desktop", "/x", "/x"},
      {posix, BaseDirectory::app_data, "/home/u/.local/share/in.nubo.desktop", "a/b",
       "/home/u/.local/share/in.nubo.desktop/a/b"},
      {posix, BaseDirectory::resource, "/opt/nubo", "../x", "/opt/nubo/_up_/x"},
      {posix, BaseDirectory::resource, "/opt/nubo", "/etc/passwd", "/opt/nubo/_root_/etc/passwd"},
      {posix, BaseDirectory::resource, "/opt/nubo", "a/.../b", "/opt/nubo/a/.../b"},
      {posix, BaseDirectory::resource, "/opt/nubo", R"(a\..\b)", R"(/opt/nubo/a\..\b)"},
      {posix, BaseDirectory::resource, "/opt/nubo", "./.", "/opt/nubo"},
  };
  for (const DirectoryCase& c : cases) {
    const std::optional<std::string_view> path = c.path;
    // The directory is printed by its number, so a failing row can be told from others with the
    // same path.
    EXPECT_EQ(velix::path_rules::resolve_directory(c.flavour, c.directory, c.folder, path), c.expected)
        << name(c.flavour) << " " << static_cast<int>(c.directory) << " `" << c.path.value_or("(none)") << "`";
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Bytes: invalid UTF-8, NUL, very long paths

TEST(Bytes, InvalidUtf8BecomesReplacementCharacters) {
  // The byte 0xFF never occurs in valid UTF-8, so it cannot be taken for the start of a longer
  // sequence.
  const std::vector<std::string> with_bad_byte{"a\xFF", "b"};
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The one bad byte grows to
  // three, so the output can be longer than the input.
  EXPECT_EQ(velix::path_rules::join(win, with_bad_byte), "a\xEF\xBF\xBD\\b");
  // A cut-off sequence before a separator is one replacement; the separator still separates.
  EXPECT_EQ(velix::path_rules::dirname(posix, "/\xE2\x82/x"), ok("/\xEF\xBF\xBD"));
  // C3 opens a two-byte sequence, but "(" cannot continue it. Just the C3 is replaced, and the "("
  // must not be swallowed with it.
  EXPECT_EQ(velix::path_rules::basename(win, "C:\\\xC3(", std::nullopt), ok("\xEF\xBF\xBD("));
  // The current folder is converted as well as the paths appended to it.
  EXPECT_EQ(velix::path_rules::resolve(posix, "/home/\xC3", std::vector<std::string>{"x"}), ok("/home/\xEF\xBF\xBD/x"));
  // ED A0 80 would encode a surrogate, which UTF-8 forbids. No part of it is a valid beginning, so
  // each of the three bytes gets its own replacement, unlike the cut-off E2 82 above, which gets
  // one for both bytes.
  EXPECT_EQ(velix::path_rules::resolve_directory(posix, BaseDirectory::home, "/home/\xED\xA0\x80", std::nullopt),
            "/home/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Bytes, NulIsAnOrdinaryCharacter) {
  using namespace std::string_literals;
  // The s suffix keeps the full length; a view made from the plain literal would end at the first
  // NUL. Here "a\0b" is one component that ".." removes, and "c\0" keeps its NUL and its trailing
  // slash.
  EXPECT_EQ(velix::path_rules::normalize(posix, "a\0b/../c\0/"s), "c\0/"s);
  EXPECT_EQ(velix::path_rules::basename(win, "dir\\x\0y.txt"s, ".txt"), ok("x\0y"s));
  EXPECT_EQ(velix::path_rules::extname(win, "x.t\0t"s), ok("t\0t"s));
  // The NUL is a whole component by itself here, so it remains as the parent's last name.
  EXPECT_EQ(velix::path_rules::dirname(win, "C:\\\0\\x"s), ok("C:\\\0"s));
  // A component holding nothing but a NUL is neither empty nor "..", so it is kept, and the ".."
  // after it still becomes "_up_".
  EXPECT_EQ(velix::path_rules::resolve_directory(win, BaseDirectory::resource, "C:\\r", "\0\\..\\x"s),
            "C:\\r\\\0\\_up_\\x"s);
}

// Long inputs show that the rules hold without a length limit or a recursion depth that grows too
// far.
TEST(Bytes, TenThousandComponents) {
  constexpr int count = 10'000;
  for (const Flavour flavour : {win, posix}) {
    const std::string sep = flavour == win ? "\\" : "/";
    // The 10,000 names are cancelled by as many "..", leaving "z" alone. One step too few or too
    // many in the folding would show in the result.
    const std::string up_and_down = repeat("a/", count) + repeat("../", count) + "z";
    EXPECT_EQ(velix::path_rules::normalize(flavour, up_and_down), "z") << name(flavour);

    const std::string deep = "/" + repeat("d/", count) + "leaf";
    // The input has 10,000 "d" components before "leaf". The parent keeps them all but loses the
    // last slash, hence count - 1 pieces of "d/" and a closing "d". The slashes stay forward on
    // Windows too, as dirname keeps the text.
    EXPECT_EQ(velix::path_rules::dirname(flavour, deep), ok("/" + repeat("d/", count - 1) + "d")) << name(flavour);
    EXPECT_EQ(velix::path_rules::basename(flavour, deep, std::nullopt), ok("leaf")) << name(flavour);
    // The path starts with "/" and has no drive, which is absolute on POSIX but just root-relative
    // on Windows.
    EXPECT_EQ(velix::path_rules::is_absolute(flavour, deep), flavour == posix);

    const std::vector<std::string> many(count, "d");
    const std::string joined = velix::path_rules::join(flavour, many);
    // 10,000 one-letter names with 9,999 separators between them make 19,999 characters.
    EXPECT_EQ(joined.size(), 2U * count - 1) << name(flavour);
    EXPECT_EQ(joined.substr(0, 4), "d" + sep + "d" + sep) << name(flavour);

    const std::string climbing = repeat("../", count) + "x";
    // Each ".." yields its own "_up_" and none cancels another, so the output has 10,000 of them
    // between "r" and "x".
    EXPECT_EQ(velix::path_rules::resolve_directory(flavour, BaseDirectory::resource, "r", climbing),
              "r" + repeat(sep + "_up_", count) + sep + "x")
        << name(flavour);
  }
  // Many root-relative and verbatim appends, each against the head kept so far.
  std::vector<std::string> pushes{R"(\\?\C:\r)"};
  // Each pair appends "a/b" and then "..", which removes the "b" again, for a net gain of one "a".
  // The 10,000 pushes therefore leave 5,000 of them under `C:\r`.
  for (int i = 0; i < count; ++i) pushes.emplace_back(i % 2 == 0 ? "a/b" : "..");
  EXPECT_EQ(velix::path_rules::join(win, pushes), R"(C:\r)" + repeat(R"(\a)", count / 2));
  // Every `\x` goes back to the drive's root, so the path does not grow and the last one alone
  // decides the result.
  std::vector<std::string> rooted(count, R"(\x)");
  EXPECT_EQ(velix::path_rules::resolve(win, R"(C:\w)", rooted), ok(R"(C:\x)"));
}

// ---------------------------------------------------------------------------------------------------------------
// Base directories

TEST(BaseDirectoryNumbers, OneToTwentyThree) {
  // Both ends of the range and one number from its middle.
  const std::int64_t valid[] = {1, 11, 23};
  // Zero and 24 lie just outside the range. 256 and 257 would turn into 0 and 1 if the number were
  // narrowed to eight bits before the check, and 257 would then pass as valid. The two limits test
  // the extremes of the 64-bit input.
  const std::int64_t invalid[] = {
      0, 24, -1, 256, 257, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t number : valid) {
    EXPECT_TRUE(velix::path_rules::is_base_directory(number)) << number;
    // ASSERT rather than EXPECT: it leaves the test here, before the next line would dereference
    // an empty optional.
    ASSERT_TRUE(velix::path_rules::base_directory(number).has_value()) << number;
    // The enum's underlying value has to equal the number that selected it.
    EXPECT_EQ(static_cast<std::int64_t>(*velix::path_rules::base_directory(number)), number);
  }
  for (const std::int64_t number : invalid) {
    EXPECT_FALSE(velix::path_rules::is_base_directory(number)) << number;
    EXPECT_FALSE(velix::path_rules::base_directory(number).has_value()) << number;
  }
}

/// A throwaway user: home, environment and user-dirs.dirs text, as the Linux edition would read them.
velix::path_rules::LinuxFolders throwaway_linux_user() {
  // Static, so the lambda below can use it without a capture and it outlives this function, as the
  // returned folders still call the lambda. std::less<> allows a lookup by string_view without
  // building a std::string.
  static const std::map<std::string, std::string, std::less<>> environment{
      {"XDG_CACHE_HOME", "/var/cache/u"},
      {"XDG_CONFIG_HOME", "relative/config"},  // relative: ignored
      {"XDG_DATA_HOME", ""},                   // empty: the default
      {"XDG_RUNTIME_DIR", "/run/user/1000"},
  };
  velix::path_rules::LinuxFolders folders;
  // An unset variable gives nullopt while one set to nothing gives an empty string. Both cases
  // reach the rules this way, and each has to lead to the default.
  folders.environment = [](std::string_view variable) -> std::optional<std::string> {
    const auto it = environment.find(variable);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
  folders.home = "/tmp/home-u";
  // The second music line is not an absolute or home-based value, so the first one stands. The
  // pictures line has spaces around "=", a trailing slash and a CRLF ending, and still counts.
  // There is no videos line, which is why Video is expected to be unknown.
  folders.user_dirs =
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Down loads\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/\"\n"
      "XDG_PUBLICSHARE_DIR=\"/srv/public\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Docs \\\"quoted\\\"\"\n"
      "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
      "XDG_MUSIC_DIR=\"relative/ignored\"\n"
      "  XDG_PICTURES_DIR = \"$HOME/Pictures/\"\r\n";
  folders.executable_folder = "/opt/nubo";
  folders.temp_folder = "/tmp";
  // Forms the last part of the app folders, with "logs" below it for AppLog.
  folders.identifier = "in.nubo.desktop";
  return folders;
}

velix::path_rules::WindowsFolders windows_user() {
  velix::path_rules::WindowsFolders folders;
  // A made-up lookup that echoes the requested name, so the expected path shows which known folder
  // was asked for.
  folders.known_folder = [](std::string_view known) -> std::optional<std::string> {
    if (known == "FOLDERID_Downloads") return std::nullopt;  // a failed lookup
    // Cuts off the "FOLDERID_" part: "FOLDERID_Music" becomes `C:\K\Music`. A name shorter than
    // that part would make substr throw.
    return R"(C:\K\)" + std::string(known.substr(std::string_view("FOLDERID_").size()));
  };
  folders.executable_folder = R"(C:\Program Files\NUBO)";
  // Ends in a separator on purpose of the Temp row, which expects the text back unchanged.
  folders.temp_folder = R"(C:\Users\u\AppData\Local\Temp\)";
  folders.identifier = "in.nubo.desktop";
  return folders;
}

struct FolderCase {
  int number;
  // The name that entry() must report for this number.
  std::string_view page_name;
  Result windows;
  Result linux_xdg;
};

TEST(BaseFolders, EachNumberOnWindowsAndLinux) {
  const Result unknown = fail("unknown path");
  // The relative XDG_CONFIG_HOME and the empty XDG_DATA_HOME fall back to ".config" and
  // ".local/share" under home, while the absolute XDG_CACHE_HOME is used as it is. Several numbers
  // share a folder: Config and Data are both RoamingAppData on Windows, and Data and LocalData are
  // the same on Linux. Download is unknown on Windows because the lookup above fails for it.
  const FolderCase cases[] = {
      {1, "Audio", ok(R"(C:\K\Music)"), ok("/tmp/home-u/Music")},
      {2, "Cache", ok(R"(C:\K\LocalAppData)"), ok("/var/cache/u")},
      {3, "Config", ok(R"(C:\K\RoamingAppData)"), ok("/tmp/home-u/.config")},
      {4, "Data", ok(R"(C:\K\RoamingAppData)"), ok("/tmp/home-u/.local/share")},
      {5, "LocalData", ok(R"(C:\K\LocalAppData)"), ok("/tmp/home-u/.local/share")},
      {6, "Document", ok(R"(C:\K\Documents)"), ok("/tmp/home-u/Docs \"quoted\"")},
      {7, "Download", unknown, ok("/tmp/home-u/Down loads")},
      {8, "Picture", ok(R"(C:\K\Pictures)"), ok("/tmp/home-u/Pictures")},
      {9, "Public", ok(R"(C:\K\Public)"), ok("/srv/public")},
      {10, "Video", ok(R"(C:\K\Videos)"), unknown},
      {11, "Resource", ok(R"(C:\Program Files\NUBO)"), ok("/opt/nubo")},
      {12, "Temp", ok(R"(C:\Users\u\AppData\Local\Temp\)"), ok("/tmp")},
      {13, "AppConfig", ok(R"(C:\K\RoamingAppData\in.nubo.desktop)"), ok("/tmp/home-u/.config/in.nubo.desktop")},
      {14, "AppData", ok(R"(C:\K\RoamingAppData\in.nubo.desktop)"), ok("/tmp/home-u/.local/share/in.nubo.desktop")},
      {15, "AppLocalData", ok(R"(C:\K\LocalAppData\in.nubo.desktop)"), ok("/tmp/home-u/.local/share/in.nubo.desktop")},
      {16, "AppCache", ok(R"(C:\K\LocalAppData\in.nubo.desktop)"), ok("/var/cache/u/in.nubo.desktop")},
      {17, "AppLog", ok(R"(C:\K\LocalAppData\in.nubo.desktop\logs)"),
       ok("/tmp/home-u/.local/share/in.nubo.desktop/logs")},
      {18, "Desktop", ok(R"(C:\K\Desktop)"), ok("/tmp/home-u/Desktop")},
      {19, "Executable", unknown, ok("/tmp/home-u/.local/bin")},
      {20, "Font", unknown, ok("/tmp/home-u/.local/share/fonts")},
      {21, "Home", ok(R"(C:\K\Profile)"), ok("/tmp/home-u")},
      {22, "Runtime", unknown, ok("/run/user/1000")},
      {23, "Template", ok(R"(C:\K\Templates)"), unknown},  // "$HOME/": disabled
  };
  const velix::path_rules::LinuxFolders linux_user = throwaway_linux_user();
  const velix::path_rules::WindowsFolders windows = windows_user();
  for (const FolderCase& c : cases) {
    const std::optional<BaseDirectory> directory = velix::path_rules::base_directory(c.number);
    // Stops the test before the empty optional would be dereferenced in the lines below.
    ASSERT_TRUE(directory.has_value()) << c.number;
    EXPECT_EQ(velix::path_rules::entry(*directory).page_name, c.page_name) << c.number;
    // The type of the second argument picks the platform's rules, so both can be checked in one
    // run on any system.
    EXPECT_EQ(show(velix::path_rules::base_folder(*directory, windows)), show(c.windows)) << c.page_name;
    EXPECT_EQ(show(velix::path_rules::base_folder(*directory, linux_user)), show(c.linux_xdg)) << c.page_name;
  }
}

TEST(BaseFolders, UnknownSourcesGiveUnknownPath) {
  velix::path_rules::LinuxFolders nobody;  // no environment, no home, no user-dirs.dirs
  // The choice covers different sources: home itself, folders derived from it, the runtime
  // variable, user-dirs.dirs and the executable's folder. app_log shows that a missing base is
  // reported, not turned into a path made of just the identifier and "logs".
  for (const BaseDirectory directory : {BaseDirectory::home, BaseDirectory::cache, BaseDirectory::app_log,
                                        BaseDirectory::runtime, BaseDirectory::desktop, BaseDirectory::resource}) {
    EXPECT_EQ(show(velix::path_rules::base_folder(directory, nobody)), show(fail("unknown path")))
        << static_cast<int>(directory);
  }
  velix::path_rules::LinuxFolders relative_runtime = throwaway_linux_user();
  // Assigning replaces the whole lookup, so variables other than these two now count as unset.
  relative_runtime.environment = [](std::string_view variable) -> std::optional<std::string> {
    if (variable == "XDG_RUNTIME_DIR") return "run/user/1000";
    if (variable == "XDG_BIN_HOME") return "/opt/bin";
    return std::nullopt;
  };
  // A relative value is ignored, and the runtime folder has no default under home to fall back on,
  // unlike the config folder.
  EXPECT_EQ(show(velix::path_rules::base_folder(BaseDirectory::runtime, relative_runtime)), show(fail("unknown path")));
  // XDG_BIN_HOME takes precedence over the ".local/bin" default seen in the table above.
  EXPECT_EQ(show(velix::path_rules::base_folder(BaseDirectory::executable, relative_runtime)), show(ok("/opt/bin")));

  velix::path_rules::WindowsFolders no_lookup;  // every OS query failed
  // One directory for each source: audio needs a known folder, resource the executable's folder
  // and temp the temp folder.
  for (const BaseDirectory directory : {BaseDirectory::audio, BaseDirectory::resource, BaseDirectory::temp}) {
    EXPECT_EQ(show(velix::path_rules::base_folder(directory, no_lookup)), show(fail("unknown path")))
        << static_cast<int>(directory);
  }
}

TEST(UserDirs, FileLivesInTheConfigHome) {
  velix::path_rules::LinuxFolders folders = throwaway_linux_user();
  // The throwaway user's XDG_CONFIG_HOME is relative, so the file is looked for under the default
  // ".config" in home.
  EXPECT_EQ(velix::path_rules::user_dirs_file(folders), "/tmp/home-u/.config/user-dirs.dirs");
  // Answers "/cfg/" for every variable; its trailing slash must not lead to a double one before
  // the file name.
  folders.environment = [](std::string_view) -> std::optional<std::string> { return "/cfg/"; };
  EXPECT_EQ(velix::path_rules::user_dirs_file(folders), "/cfg/user-dirs.dirs");
  // With neither a config variable nor a home there is no place to look, so the result is empty
  // and not a relative path.
  EXPECT_EQ(velix::path_rules::user_dirs_file(velix::path_rules::LinuxFolders{}), std::nullopt);
}

struct UserDirCase {
  std::string_view text;
  // Replaces "$HOME" in a value. When it is empty such values give nothing, but absolute ones
  // still work.
  std::string_view home;
  // nullopt covers a folder that is switched off, one that is not listed and a line that does not
  // fit the format.
  std::optional<std::string> expected;
};

TEST(UserDirs, OnlyQuotedHomeRelativeOrAbsoluteValues) {
  // The last well-formed line wins: a later "$HOME" switches off an earlier "$HOME/a", but a later
  // malformed "a" leaves it in force. Backslash escapes are undone, so the file text
  // `$HOME/a\\b\$c` with home "/h" gives `/h/a\b$c`. Trailing slashes go, except that "/" stays
  // "/". Text after the closing quote is ignored, whereas a missing closing quote spoils the line.
  const UserDirCase cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/a\"", "/h", "/h/a"},
      {"XDG_DESKTOP_DIR=\"$HOME/a\"\r\n", "/h", "/h/a"},
      {"\t XDG_DESKTOP_DIR=\"$HOME/a/b//\"", "/h", "/h/a/b"},
      {"XDG_DESKTOP_DIR=\"/abs/x\"", "", "/abs/x"},
      {"XDG_DESKTOP_DIR=\"/\"", "/h", "/"},
      {"XDG_DESKTOP_DIR=\"$HOME/a\\\\b\\$c\"", "/h", "/h/a\\b$c"},
      {"XDG_DESKTOP_DIR=\"$HOME/a\" # note", "/h", "/h/a"},
      // Pointing at home is how a folder is switched off.
      {"XDG_DESKTOP_DIR=\"$HOME\"", "/h", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/\"", "/h/", std::nullopt},
      {"XDG_DESKTOP_DIR=\"/h/\"", "/h", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME\"", "/h", std::nullopt},
      // Not the format: skipped.
      {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"a\"", "/h", "/h/a"},
      {"XDG_DESKTOP_DIR=\"$HOMEX/a\"", "/h", std::nullopt},
      {"XDG_DESKTOP_DIR=$HOME/a", "/h", std::nullopt},
      {"XDG_DESKTOP_DIR='/a'", "/h", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/a", "/h", std::nullopt},
      {"#XDG_DESKTOP_DIR=\"$HOME/a\"", "/h", std::nullopt},
      {"XDG_DESKTOP_DIR2=\"$HOME/a\"", "/h", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/a\"", "", std::nullopt},
      {"", "/h", std::nullopt},
  };
  for (const UserDirCase& c : cases) {
    // The key is the same for all rows, so the XDG_DESKTOP_DIR2 row checks that a longer name is
    // not accepted for merely starting with it.
    EXPECT_EQ(velix::path_rules::user_dir(Exact(c.text).view(), "XDG_DESKTOP_DIR", c.home), c.expected)
        << "`" << c.text << "` home `" << c.home << "`";
  }
}

}  // namespace
