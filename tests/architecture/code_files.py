"""The C++ sources the architecture checks read, with their comments blanked.

Comments are replaced by spaces, newlines kept, so offsets into the text still
give the line a finding is on.
"""
import re

_comment = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def blank_comments(text):
    return _comment.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def code_files(root, folders):
    """Yields (path, text) for every .cpp and .h below the folders, in order, build trees skipped."""
    for folder in folders:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".cpp", ".h") or "build" in path.parts:
                continue
            yield path, blank_comments(path.read_text(errors="ignore"))


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1
