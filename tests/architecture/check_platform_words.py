#!/usr/bin/env python3
"""Fails where a text a person sees names another platform.

This is a Linux application: its window is Settings, a shortcut says Ctrl
and Shift, the machine it runs on is "this computer" (or the host's name),
the system's name comes from the system, and the views draw no emoji (a
Linux desktop need not have an emoji font). Every string literal in src/ and
shared-client/ (with its \\u escapes read) and the visible text of the pages
in resources/ (text between tags, attribute values, script strings) is
searched for the words below. A literal that must keep such a word, such as
a wire key peers read, is listed under `allowed` with the reason.
Usage: check_platform_words.py <source root>
"""
import pathlib
import re
import sys

# (pattern, what to say instead, whether only prose counts). A prose-only
# word is passed over in a literal without a space: a key, a path or a name
# ("ui/preferences/", "corvallet.preferences") is nothing a person reads.
words = [
    (re.compile(r"\bMacs?\b"), "say \"this computer\" or the host's name", False),
    # In capitals too (a heading); "MAC" alone stays free for a network address.
    (re.compile(r"(?i)\b(this|your|the|a|each|every|other|another) macs?\b"), "say \"this computer\" or the host's name", False),
    (re.compile(r"(?i)\bmac ?os"), "name the system from the system (QSysInfo::prettyProductName)", False),
    (re.compile(r"\biPhones?\b|\biPads?\b"), "name the device as Linux sees it", False),
    (re.compile(r"\bPreferences\b"), "the window is Settings", False),
    (re.compile(r"\bpreferences\b"), "the window is Settings: say settings", True),
    (re.compile("[\u2318\u21e7\u2325\u2303]"), "shortcuts say Ctrl, Shift and Alt", False),
    (re.compile(r"\bCmd\b"), "shortcuts say Ctrl", False),
    # Another platform's camera programming words, in the log too.
    (re.compile(r"\b(sessionPreset|activeFormat)\b"), "say what the camera does in plain words", False),
]

# Characters drawn as emoji by default (Unicode's Emoji_Presentation): only an
# emoji font has them, and a desktop without one draws a box. The views
# (src/ui, src/app) draw their symbols with SymbolIcon instead.
emoji = re.compile(
    "[\U0001F000-\U0001FAFF\u231A\u231B\u23E9-\u23EC\u23F0\u23F3\u23F8-\u23FA\u25FD\u25FE\u2614\u2615"
    "\u2648-\u2653\u267F\u2693\u26A1\u26AA\u26AB\u26BD\u26BE\u26C4\u26C5\u26CE\u26D4\u26EA\u26F2\u26F3"
    "\u26F5\u26FA\u26FD\u2705\u270A\u270B\u2728\u274C\u274E\u2753-\u2755\u2757\u2795-\u2797\u27B0\u27BF"
    "\u2B1B\u2B1C\u2B50\u2B55]")
emoji_folders = ("src/ui/", "src/app/")
emoji_advice = "an emoji shows as a box where no emoji font is installed: draw the symbol with SymbolIcon"

# (file, the literal's text) -> why that literal keeps the word.
allowed = {
    ("src/ui/feedback/SupportRequestSheet.cpp", "macos"):
        "the support desk's channel field: the service files requests of this application under it",
    ("src/ui/feedback/SupportRequestSheet.cpp", "macosVersion"):
        "the support request's field for the system's version, read by the support desk",
    ("src/ui/feedback/AlphaFeedbackSheet.cpp", "macosVersion"):
        "the feedback form's field for the system's version, read by the feedback service",
    ("src/account/CrashReportUpload.cpp", "macosVersion"):
        "the crash upload's field for the system's version, read by the crash service",
    ("src/platform/crash/CrashCapture.cpp", "macos"):
        "the crash record's member for the system's version: records go to the crash service as written",
    ("src/ui/chat/ChatRow.cpp", "\U0001F44D"): "a chat reaction: peers send and show the character itself",
    ("src/ui/chat/ChatRow.cpp", "\U0001F440"): "a chat reaction: peers send and show the character itself",
    ("src/ui/chat/ChatRow.cpp", "\u2753"): "a chat reaction: peers send and show the character itself",
    ("src/ui/chat/ChatRow.cpp", "\U0001F525"): "a chat reaction: peers send and show the character itself",
}

source_folders = ["src", "shared-client"]
page_suffixes = {".html", ".htm", ".js"}


def unescape(body):
    """The text of a C++ literal's body with its \\u, \\U and simple escapes read."""
    def one(m):
        s = m.group(0)
        if s[1] in "uU":
            return chr(int(s[2:], 16))
        return {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'"}.get(s[1], s[1:])
    return re.sub(r"\\u[0-9a-fA-F]{4}|\\U[0-9a-fA-F]{8}|\\.", one, body)


def cpp_literals(text):
    """(line, text) of every string literal, comments and character literals skipped."""
    i, line, n = 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and not (i and (text[i - 1].isalnum() or text[i - 1] == "_") and text[i - 1] not in "uU8L"):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            end = n if end < 0 else end
            yield line, text[open_paren + 1:end]
            line += text.count("\n", i, end)
            i = end + len(delim) + 2
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            yield line, unescape(text[i + 1:j])
            i = j + 1
        elif c == "'":
            # A character literal, or a digit separator (1'000).
            if i and text[i - 1].isalnum() and not re.match(r"[uUL8]", text[i - 1]):
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != "'" and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        else:
            i += 1


def page_texts(text):
    """(line, text) of what a page can show: text between tags, attribute values, script strings."""
    def line_of(offset):
        return text.count("\n", 0, offset) + 1
    blanked = re.sub(r"<!--.*?-->", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    scripts = []
    for m in re.finditer(r"<(script|style)\b[^>]*>(.*?)</\1\s*>", blanked, re.S | re.I):
        if m.group(1).lower() == "script":
            scripts.append((m.start(2), m.group(2)))
    outside = re.sub(r"<(script|style)\b[^>]*>.*?</\1\s*>", lambda m: re.sub(r"[^\n]", " ", m.group(0)),
                     blanked, flags=re.S | re.I)
    for m in re.finditer(r">([^<]+)<", outside):
        yield line_of(m.start(1)), m.group(1)
    for m in re.finditer(r"""\b[\w-]+\s*=\s*("([^"]*)"|'([^']*)')""", outside):
        yield line_of(m.start(1)), m.group(2) or m.group(3) or ""
    for start, body in scripts:
        yield from ((line_of(start) + line - 1, s) for line, s in script_strings(body))


def script_strings(text):
    """(line, text) of a script's string and template literals, comments skipped."""
    for m in re.finditer(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'|`(?:\\.|[^`\\])*`", text, re.S):
        s = m.group(0)
        if s[0] in "\"'`":
            yield text.count("\n", 0, m.start()) + 1, unescape(s[1:-1])


used = set()


def findings(name, texts):
    for line, s in texts:
        if name.startswith(emoji_folders) and (m := emoji.search(s)):
            if (name, s) in allowed:
                used.add((name, s))
            else:
                yield f"{name}:{line}: \"{m.group(0)}\" in \"{s.strip()[:90]}\": {emoji_advice}"
            continue
        for pattern, advice, prose_only in words:
            m = pattern.search(s)
            if not m or (prose_only and not re.search(r"\s", s.strip())):
                continue
            if (name, s) in allowed:
                used.add((name, s))
                break
            yield f"{name}:{line}: \"{m.group(0)}\" in \"{s.strip()[:90]}\": {advice}"
            break


def check(root):
    errors = []
    for folder in source_folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".qml"):
                continue
            name = path.relative_to(root).as_posix()
            text = path.read_text(encoding="utf-8", errors="ignore")
            errors += findings(name, script_strings(text) if path.suffix == ".qml" else cpp_literals(text))
    for path in sorted((root / "resources").rglob("*")):
        if path.suffix not in page_suffixes:
            continue
        name = path.relative_to(root).as_posix()
        text = path.read_text(encoding="utf-8", errors="ignore")
        errors += findings(name, script_strings(text) if path.suffix == ".js" else page_texts(text))
    for name, text in sorted(set(allowed) - used):
        errors.append(f"{name}: the allowed literal \"{text}\" is no longer there: drop it from the table")
    return errors


def main():
    root = pathlib.Path(sys.argv[1])
    errors = check(root)
    for error in errors:
        print(error)
    if errors:
        print(f"{len(errors)} text(s) name another platform")
        return 1
    print("platform words: every text a person sees is a Linux text")
    return 0


if __name__ == "__main__":
    sys.exit(main())
