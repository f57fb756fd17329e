#!/usr/bin/env python3
"""Keeps src/app in its group folders (managers, delegate, wiring, live,
menus, windows, quit, links; main.cpp on top). Fails when
  - a file other than main.cpp (and CMakeLists.txt) lies directly in src/app,
  - a file that wires is outside src/app/wiring: a wiring file is one whose
    name starts with "AppWiring", or a .cpp that defines a namespace-scope
    function named wire<Something>( (a member "Class::wire...(" is not one),
  - a file includes the delegate's header (AppDelegate.h) although it is
    neither main.cpp nor one of the delegate's own files (src/app/delegate).
Usage: check_app_folders.py <source root>
"""
import os
import re
import sys

APP = "src/app"
TOP_LEVEL = {"main.cpp", "CMakeLists.txt"}
WIRING = "wiring"
DELEGATE = "delegate"
INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([^">]+)[">]', re.M)
# A definition starts its line: a return type, then the name (not after "::"),
# and the line does not end a declaration.
WIRE_DEFINITION = re.compile(r'^(?:[\w:<>,*&]+[\s*&]+)+(?<![:\w])(wire[A-Z]\w*)\s*\((?![^\n]*;\s*$)', re.M)


def check(root):
    base = os.path.join(root, APP)
    errors = []
    for entry in sorted(os.listdir(base)):
        if os.path.isfile(os.path.join(base, entry)) and entry not in TOP_LEVEL:
            errors.append(f"{APP}/{entry}: lies directly in {APP}; put it in the folder of its group")
    for directory, folders, names in os.walk(base):
        folders.sort()
        group = os.path.relpath(directory, base).split(os.sep)[0]
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            relative = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
            text = open(os.path.join(directory, name), encoding="utf-8", errors="replace").read()
            if group != WIRING:
                if name.startswith("AppWiring"):
                    errors.append(f"{relative}: a wiring file belongs in {APP}/{WIRING}")
                elif name.endswith(".cpp") and group != DELEGATE and name not in TOP_LEVEL:
                    for found in WIRE_DEFINITION.finditer(text):
                        line = text.count("\n", 0, found.start()) + 1
                        errors.append(f"{relative}:{line}: defines {found.group(1)}(), a wiring function: "
                                      f"it belongs in {APP}/{WIRING}")
            if group == DELEGATE or relative == f"{APP}/main.cpp":
                continue
            for include in INCLUDE.findall(text):
                if os.path.basename(include) == "AppDelegate.h":
                    errors.append(f"{relative}: includes {include}; only main.cpp and the delegate's own files "
                                  "may: take what is needed through a small interface or the managers")
    return errors


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    errors = check(sys.argv[1])
    for error in errors:
        print(error)
    if errors:
        print(f"{len(errors)} application folder error(s)")
        return 1
    print("app folders: every file in its group, wiring in wiring/, the delegate included by main.cpp only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
