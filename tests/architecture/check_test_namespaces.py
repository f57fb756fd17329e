#!/usr/bin/env python3
"""Fails when a test file defines something outside its own namespace.

The test programs compile in unity batches: several test files become one
translation unit. Each file therefore keeps everything after its includes in
a namespace named for the file (FooTest.cpp: FooTest_cpp), directly or
nested in a named namespace block, so that two files' helpers, fixtures and
`using namespace` lines never meet. scripts/wrap-test-namespaces puts a
file's definitions there; this check uses the same reading of the file.
"""
import importlib.machinery
import importlib.util
import pathlib
import sys

root = pathlib.Path(sys.argv[1])
tool = root / "scripts" / "wrap-test-namespaces"
loader = importlib.machinery.SourceFileLoader("wrap_test_namespaces", str(tool))
spec = importlib.util.spec_from_loader(loader.name, loader)
wrapper = importlib.util.module_from_spec(spec)
loader.exec_module(wrapper)

failures = []
for relative in wrapper.test_files(str(root)):
    path = root / relative
    try:
        found = wrapper.problems(relative, path.read_text(encoding="utf-8"))
    except ValueError as error:
        failures.append(f"{relative}: cannot read its top-level structure ({error})")
        continue
    for line, message in found:
        failures.append(f"{relative}:{line}: definition {message}")
if failures:
    for failure in failures:
        print(failure)
    print("Test files compile in unity batches: run scripts/wrap-test-namespaces on the files above "
          "to put their definitions in the namespace named for each file.")
sys.exit(1 if failures else 0)
