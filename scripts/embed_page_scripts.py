# Writes the page scripts into a C++ header and source as string views:
#   embed_page_scripts.py HEADER SOURCE NAME=FILE[:verbatim|:library]...
# Each file opens with comment lines saying what it is for; they are dropped. A plain entry also loses its final
# line break (every byte is sent to the engine, often once per call); a ":verbatim" entry keeps every byte after
# the header comment, for scripts whose exact bytes are part of the contract. A ":library" entry is a plain one
# that is also a module of the script library: `library_modules` lists those in the order given.
import sys

DELIMITER = "velixjs"


def strip_header_comment(text: str) -> str:
    lines = text.split("\n")
    while lines and lines[0].lstrip().startswith("//"):
        lines.pop(0)
    return "\n".join(lines)


def main() -> int:
    header_path, source_path = sys.argv[1], sys.argv[2]
    names = []
    bodies = []
    library = []
    for entry in sys.argv[3:]:
        name, spec = entry.split("=", 1)
        path, _, kind = spec.rpartition(":") if spec.endswith((":verbatim", ":library")) else (spec, "", "")
        verbatim = kind == "verbatim"
        if kind == "library":
            library.append(name)
        with open(path, encoding="utf-8", newline="") as handle:
            text = strip_header_comment(handle.read())
        if not verbatim:
            text = text.rstrip("\n")
        if ")" + DELIMITER + '"' in text:
            sys.exit(f"{path} contains the raw-string delimiter")
        names.append(name)
        bodies.append(f'extern const std::string_view {name} = R"{DELIMITER}({text}){DELIMITER}";')
    header = [
        "// Generated from page_scripts/ by scripts/embed_page_scripts.py; do not edit.",
        "#pragma once",
        "",
        "#include <array>",
        "#include <string_view>",
        "",
        "namespace velix::page_scripts::embedded {",
        *[f"extern const std::string_view {name};" for name in names],
        "/// The script library's modules in the order they run.",
        f"extern const std::array<std::string_view, {len(library)}> library_modules;",
        "}  // namespace velix::page_scripts::embedded",
    ]
    source = [
        "// Generated from page_scripts/ by scripts/embed_page_scripts.py; do not edit.",
        '#include "page_scripts/embedded.hpp"',
        "",
        "namespace velix::page_scripts::embedded {",
        *bodies,
        f"extern const std::array<std::string_view, {len(library)}> library_modules{{{', '.join(library)}}};",
        "}  // namespace velix::page_scripts::embedded",
    ]
    for path, lines in ((header_path, header), (source_path, source)):
        with open(path, "w", encoding="utf-8") as handle:
            handle.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
