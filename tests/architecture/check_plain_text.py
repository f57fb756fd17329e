#!/usr/bin/env python3
"""Fails where a view could show outside text as markup.

Names, cue labels, notes and messages come from files, consoles, phones and
the cloud. Qt guesses that label and tooltip text looking like HTML is rich
text (and loads any picture it names), so every label is the kit's
PlainLabel (or a kit helper that makes one), and every tooltip that is not a
fixed literal goes through plainToolTip. A label that must be rich is listed
below with the reason it is safe.
"""
import pathlib
import re
import sys

from code_files import code_files

root = pathlib.Path(sys.argv[1])
folders = ["src", "shared-client"]
kit = {"src/ui/kit/PlainLabel.h", "src/ui/kit/PlainLabel.cpp", "src/ui/kit/PlainToolTip.cpp"}
# Rich labels whose every outside text is escaped before it is shown.
rich_allowed = {
    "src/ui/preferences/PreferenceWidgets.cpp": "help text is escaped, then only ** spans become bold",
    "src/ui/chat/ChatRow.cpp": "the chat body is ChatMarkdown::inlineHtml of the sender's escaped text; its document's HTML is shown",
    "src/ui/projectsettings/ShowSettingsTab.cpp": "only the logo footnote is rich: a fixed literal with one bold word, no outside text",
}
# Documents given HTML that the project made itself from escaped text.
html_allowed = {
    "src/ui/chat/ChatRow.cpp": "the body's HTML is ChatMarkdown::inlineHtml: the sender's text escaped, only b, i, s, code, a (http, https, mailto) and br made",
}
# Tooltips shown from a function that already answers through plainToolTip.
tooltip_allowed = {
    "src/ui/timeshift/ScrubMarkerStrip.cpp": "toolTipAt answers through plainToolTip",
}
literal = re.compile(r'^\s*(plainToolTip\(|QStringLiteral\("[^"]*"\)\s*$|tr\("[^"]*"\)\s*$|QString\(\)\s*$|"[^"]*"\s*$|\{\}\s*$|$)')


def closing(text, start):
    """The index of the parenthesis that closes the one at `start`."""
    depth, i, in_string = 0, start, False
    while i < len(text):
        c = text[i]
        if in_string:
            if c == "\\":
                i += 2
                continue
            if c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(text)


def arguments(text, start):
    """The top-level arguments of the call whose parenthesis is at `start`."""
    end = closing(text, start)
    body, parts, depth, current, in_string = text[start + 1:end], [], 0, "", False
    for i, c in enumerate(body):
        if in_string:
            current += c
            if c == '"' and body[i - 1] != "\\":
                in_string = False
            continue
        if c == '"':
            in_string = True
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(current)
            current = ""
            continue
        current += c
    parts.append(current)
    return parts


failures = []
for path, text in code_files(root, folders):
    name = path.relative_to(root).as_posix()
    if name in kit:
        continue

    def fail(offset, why):
        failures.append(f"{name}:{text.count(chr(10), 0, offset) + 1}: {why}")

    for m in re.finditer(r"\bnew\s+QLabel\b|\bpublic\s+QLabel\b|\bQLabel\s+\w+\s*[({;]", text):
        fail(m.start(), "a QLabel guesses rich text: use PlainLabel (ui/kit/PlainLabel.h)")
    for m in re.finditer(r"\bQMessageBox\b|\bsetHtml\s*\(", text):
        if m.group(0).startswith("setHtml") and name in html_allowed:
            continue
        fail(m.start(), "message boxes and HTML go through the kit's alert and escaped text")
    for m in re.finditer(r"setTextFormat\s*\(\s*Qt::(RichText|AutoText|MarkdownText)", text):
        if name not in rich_allowed:
            fail(m.start(), "a rich label must escape outside text and be listed in check_plain_text.py")
    for m in re.finditer(r"\bsetToolTip\s*\(", text):
        args = arguments(text, m.end() - 1)
        if not literal.match(args[0]):
            fail(m.start(), "a tooltip that is not a fixed literal goes through plainToolTip")
    for m in re.finditer(r"QToolTip::showText\s*\(", text):
        args = arguments(text, m.end() - 1)
        if len(args) > 1 and not literal.match(args[1]) and name not in tooltip_allowed:
            fail(m.start(), "a tooltip that is not a fixed literal goes through plainToolTip")
    for m in re.finditer(r"Qt::ToolTipRole\s*:?\s*return\b([^;]*);", text):
        if "plainToolTip" not in m.group(1) and m.group(1).strip() not in ("QVariant()", "{}"):
            fail(m.start(), "a tooltip role answers through plainToolTip")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
