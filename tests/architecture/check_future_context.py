#!/usr/bin/env python3
"""Fails when a QFuture continuation is added with QFuture::then().

Qt 6.4 runs a continuation twice when it is added in the moment between the
work marking its future finished and the work running what waits on it; the
second run finds its promise moved away, and the process falls over. And
then(context, ...) tests the context on the thread that finished the work,
where the main thread may be freeing it. Hand the result over with
thenOnMain() (foundation/FutureOnMain.h), which takes the finish through a
watcher of the main thread and tests the context there.
"""
import pathlib
import re
import sys

from code_files import code_files, line_of

root = pathlib.Path(sys.argv[1])
folders = ["src", "shared-client", "tests", "bench", "tools", "fuzz"]
continuation = re.compile(r"\.then\(")
failures = []
for path, text in code_files(root, folders):
    for match in continuation.finditer(text):
        failures.append(f"{path.relative_to(root)}:{line_of(text, match.start())}: a future's continuation added "
                        "with then(); hand the result over with thenOnMain()")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
