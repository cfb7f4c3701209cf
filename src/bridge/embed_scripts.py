# Writes the page scripts into a C++ source as string views: embed_scripts.py OUTPUT NAME=FILE...
import sys

DELIMITER = "velixjs"


def strip_header_comment(text: str) -> str:
    """Drops the file's leading comment lines and the final line break: every byte is sent to the engine, often
    once per call, and comments only cost parse time there."""
    lines = text.split("\n")
    while lines and lines[0].lstrip().startswith("//"):
        lines.pop(0)
    return "\n".join(lines).rstrip("\n")


def main() -> int:
    output = sys.argv[1]
    lines = [
        "// Generated from page_scripts/ by src/bridge/embed_scripts.py; do not edit.",
        '#include "bridge/page_scripts.hpp"',
        "",
        "namespace velix::page_scripts::detail {",
    ]
    for entry in sys.argv[2:]:
        name, path = entry.split("=", 1)
        with open(path, encoding="utf-8") as handle:
            text = strip_header_comment(handle.read())
        if ")" + DELIMITER + '"' in text:
            sys.exit(f"{path} contains the raw-string delimiter")
        lines.append(f'extern const std::string_view {name} = R"{DELIMITER}({text}){DELIMITER}";')
    lines.append("}  // namespace velix::page_scripts::detail")
    with open(output, "w", encoding="utf-8") as handle:
        handle.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
