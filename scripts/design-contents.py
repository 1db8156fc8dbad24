#!/usr/bin/env python3
"""Writes the contents of docs/DESIGN.md from its "## " headings.

    scripts/design-contents.py [--check] [FILE]

The list sits between the markers <!-- contents --> and <!-- /contents -->
near the top; the links are the anchors the repository's web view gives the
headings. With --check nothing is written: the status is 1, with a line
saying so, when the list no longer matches the headings.
"""
import re
import sys
from pathlib import Path

BEGIN = "<!-- contents -->"
END = "<!-- /contents -->"


def anchor(title, seen):
    # Lower case, punctuation dropped (letters, digits, "_" and "-" stay),
    # spaces made hyphens; a repeated heading gets -1, -2, ...
    slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
    count = seen.get(slug, 0)
    seen[slug] = count + 1
    return slug if count == 0 else f"{slug}-{count}"


def contents(lines):
    seen = {}
    entries = []
    fenced = False
    for line in lines:
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        match = re.match(r"(#{1,6}) (.*\S)\s*$", line)
        if not match:
            continue
        title = match.group(2)
        slug = anchor(title.replace("`", ""), seen)
        if len(match.group(1)) == 2:
            entries.append(f"- [{title}](#{slug})")
    return entries


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    path = Path(args[0]) if args else Path(__file__).resolve().parent.parent / "docs" / "DESIGN.md"
    text = path.read_text(encoding="utf-8")
    lines = text.split("\n")
    try:
        begin = lines.index(BEGIN)
        end = lines.index(END, begin)
    except ValueError:
        print(f"{path}: no {BEGIN} ... {END} markers", file=sys.stderr)
        return 1
    wanted = contents(lines[end + 1:])
    if lines[begin + 1:end] == wanted:
        return 0
    if check:
        print(f"{path}: the contents do not match the headings; run scripts/design-contents.py",
              file=sys.stderr)
        return 1
    path.write_text("\n".join(lines[:begin + 1] + wanted + lines[end:]), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
