#!/usr/bin/env python3
"""Fails when a QFuture continuation is bound to a context object.

Qt 6.4's QFuture::then(context, ...) tests the context on the thread that
finished the work and then posts to it: a context the main thread destroys
at that moment is posted to after it is freed, and the process falls over.
Hand the result over with thenOnMain() (foundation/FutureOnMain.h), which
tests the context on the main thread only.
"""
import pathlib
import re
import sys

from code_files import code_files, line_of

root = pathlib.Path(sys.argv[1])
folders = ["src", "shared-client", "tests", "bench", "tools", "fuzz"]
# `.then(` whose first argument is neither a lambda nor a launch policy.
bound = re.compile(r"\.then\(\s*(?!\[|QtFuture::Launch)[^,()]+(\([^()]*\))?\s*,")
failures = []
for path, text in code_files(root, folders):
    for match in bound.finditer(text):
        failures.append(f"{path.relative_to(root)}:{line_of(text, match.start())}: a future's continuation bound to "
                        "a context object; hand the result over with thenOnMain()")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
