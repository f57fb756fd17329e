#!/usr/bin/env python3
"""Fails where a settings key is spelled outside its library's keys header.

Every "corvallet.*" key the user defaults hold is one constant in the
<Library>SettingsKeys.h header of the lowest library that reads it; every
other file names the constant. A "corvallet." string in src/ outside those
headers is a retyped key unless it names something else: a queue, thread,
D-Bus connection, Qt property or logging category (recognised by what the
line does with it), or one of the few other names listed below.
Usage: check_settings_keys.py <source root>
"""
import pathlib
import re
import sys

# "corvallet." names that are no settings key, with what they are.
allowed = {
    "corvallet.app": "the product's web address printed on handouts and reports",
    "corvallet.take": "the error domain of a take's companion files",
    "corvallet.symbol": "the icon engine's key",
    "corvallet.cancelled": "the error text of a cancelled task",
}
# Lines that use a "corvallet." name for a queue, thread, D-Bus connection,
# Qt property or logging category.
not_a_key = re.compile(r"SerialQueue|setProperty|property\(|Q_LOGGING_CATEGORY|connectionName|queue\(|threadLabel")
key_literal = re.compile(r'"(corvallet\.[^"\s]*)"')
comment = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)


def without_comments(text):
    # Keeps string literals (and the line count) and blanks comments.
    return comment.sub(lambda m: m.group(0) if m.group(0).startswith('"')
                       else re.sub(r"[^\n]", " ", m.group(0)), text)


def check(root):
    errors = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.name.endswith("SettingsKeys.h"):
            continue
        text = without_comments(path.read_text(encoding="utf-8"))
        for number, line in enumerate(text.split("\n"), 1):
            for match in key_literal.finditer(line):
                if match.group(1) in allowed or not_a_key.search(line):
                    continue
                errors.append(f"{path.relative_to(root)}:{number}: settings key {match.group(0)} spelled outside "
                              "a *SettingsKeys.h header; name its constant instead")
    return errors


def main():
    root = pathlib.Path(sys.argv[1])
    errors = check(root)
    for error in errors:
        print(error)
    if errors:
        print(f"{len(errors)} settings key(s) spelled outside their header")
        return 1
    print("settings keys: every key is named through its library's header")
    return 0


if __name__ == "__main__":
    sys.exit(main())
