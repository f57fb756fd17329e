#!/usr/bin/env python3
"""Checks the library layering against what the source files include.

Reads the graph CMake wrote at configure time (one line per library:
"<name> <folder> <uses,...>", in declaration order) and fails when
  - a file includes a header of another library's folder that its own
    library does not declare,
  - a file includes a header of a folder that is no library,
  - a library declares a project library none of its files includes,
  - a library uses one declared after it, or the declared graph has a cycle,
  - a class declared in a src/app header has member definitions
    ("Class::member(") in more than three .cpp files (each wiring concern is
    its own function or class, not one more file of a shared class).
A library's sub-folders are libraries of their own, except in src/app, whose
sub-folders are groups of the one application library (check_app_folders.py
keeps them).
Usage: check_layering.py <source root> <folder-graph.txt>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+(["<])([^">]+)[">]', re.M)


def read_graph(path):
    libraries = []
    for line in open(path, encoding="utf-8"):
        parts = line.split()
        if not parts:
            continue
        name, folder = parts[0], parts[1]
        uses = [u for u in (parts[2].split(",") if len(parts) > 2 else []) if u]
        libraries.append((name, folder, uses))
    return libraries


APP_FOLDER = "src/app"


def include_folder(include):
    folder = os.path.dirname(include)
    if not folder:
        return None
    folder = folder if folder.startswith(("shared-client", "tools")) else "src/" + folder
    # The application's group folders are one library.
    return APP_FOLDER if folder.startswith(APP_FOLDER + "/") else folder


def library_files(root, folder):
    """The library's .h and .cpp files, relative to its folder: those directly
    in it, and for src/app those of its group folders too."""
    directory = os.path.join(root, folder)
    if folder != APP_FOLDER:
        return [e for e in sorted(os.listdir(directory)) if e.endswith((".h", ".cpp"))]
    found = []
    for current, folders, names in os.walk(directory):
        folders.sort()
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                found.append(os.path.relpath(os.path.join(current, name), directory).replace(os.sep, "/"))
    return found


def find_cycle(uses):
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in uses.get(node, []):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in uses:
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(root, graph_path):
    libraries = read_graph(graph_path)
    by_folder = {folder: name for name, folder, _ in libraries}
    position = {name: i for i, (name, _, _) in enumerate(libraries)}
    declared = {name: set(uses) for name, _, uses in libraries}
    errors = []

    for name, folder, uses in libraries:
        for used in uses:
            if used not in position:
                errors.append(f"{name}: declares unknown library {used}")
            elif position[used] > position[name]:
                errors.append(f"{name}: uses {used}, which is declared after it")
        included = set()
        directory = os.path.join(root, folder)
        for entry in library_files(root, folder):
            relative = f"{folder}/{entry}"
            text = open(os.path.join(directory, entry), encoding="utf-8", errors="replace").read()
            for quote, include in INCLUDE.findall(text):
                target_folder = include_folder(include)
                if target_folder is None or target_folder == folder:
                    continue
                # <...> names a project header only where such a folder exists here.
                if quote == "<" and not os.path.isdir(os.path.join(root, target_folder)):
                    continue
                target = by_folder.get(target_folder)
                if target is None:
                    errors.append(f"{relative}: includes {include}, whose folder is no library")
                    continue
                included.add(target)
                if target not in declared[name]:
                    errors.append(f"{relative}: includes {include}, but {name} does not declare {target}")
        for used in sorted(declared[name] - included):
            errors.append(f"{name}: declares {used}, but none of its files includes it")

    cycle = find_cycle({name: sorted(uses) for name, uses in declared.items()})
    if cycle:
        errors.append("cycle: " + " -> ".join(cycle))
    errors.extend(check_app_class_spread(root))
    return errors


MAX_FILES_PER_APP_CLASS = 3
CLASS_DECLARATION = re.compile(r'^\s*(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\s*(?:final\s*)?[:{]', re.M)


def check_app_class_spread(root):
    """Each class declared in a src/app header defines its members in at most
    three of the folder's .cpp files."""
    directory = os.path.join(root, APP_FOLDER)
    classes = set()
    sources = {}
    for entry in library_files(root, APP_FOLDER):
        text = open(os.path.join(directory, entry), encoding="utf-8", errors="replace").read()
        if entry.endswith(".h"):
            classes.update(CLASS_DECLARATION.findall(text))
        elif entry.endswith(".cpp"):
            sources[entry] = text
    errors = []
    for name in sorted(classes):
        # A definition starts its line: an optional return type, then
        # "Class::member(" (a call inside a body is indented or follows "=").
        member = re.compile(r'^(?:[\w:<>,*&]+[\s*&]+)*' + re.escape(name) + r'::~?\w+\s*\(', re.M)
        files = [entry for entry, text in sources.items() if member.search(text)]
        if len(files) > MAX_FILES_PER_APP_CLASS:
            errors.append(f"{APP_FOLDER}: {name} has member definitions in {len(files)} .cpp files "
                          f"(at most {MAX_FILES_PER_APP_CLASS}): {', '.join(files)}")
    return errors


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    errors = check(sys.argv[1], sys.argv[2])
    for error in errors:
        print(error)
    if errors:
        print(f"{len(errors)} layering error(s)")
        return 1
    print("layering: every include is declared, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
