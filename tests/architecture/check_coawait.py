#!/usr/bin/env python3
"""Fails when a co_await expression builds a lambda or a braced object in place.

GCC 12 destroys such temporaries of a co_await expression twice (a lambda's
captures, an aggregate's members), which corrupts the heap at run time. Build
the object into a named local first and await that.
"""
import pathlib
import re
import sys

from code_files import code_files, line_of

root = pathlib.Path(sys.argv[1])
folders = ["src", "shared-client", "tests", "bench", "tools", "fuzz"]
# A lambda introducer, or a type name followed directly by a brace.
suspicious = re.compile(r"\[[^\]]*\]\s*(\(|\{|mutable|->)|\b[A-Z]\w*(::\w+)*\s*\{")
failures = []
for path, text in code_files(root, folders):
    for match in re.finditer(r"\bco_await\b", text):
        end = text.find(";", match.end())
        expression = text[match.end():end if end >= 0 else len(text)]
        if suspicious.search(expression):
            failures.append(f"{path.relative_to(root)}:{line_of(text, match.start())}: co_await of an in-place lambda "
                            "or braced object; await a named local instead")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
