#!/usr/bin/env python3
"""Fails where a button, check box, tab, group box or menu entry is given text with a lone "&".

Those widgets, and the entries, sections and titles of menus, take "&" as
the mark of a keyboard mnemonic and draw it as an underline under the next
character ("Apply & Reconnect" reads "Apply _Reconnect"; a recent show
"Hamlet Tech & Co" reads "Hamlet Tech _Co"). The views use no mnemonics: a
text with "&" goes through the kit's plainButtonText, which doubles it.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
folders = ["src", "shared-client"]
comment = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
call = re.compile(r"(new\s+Q(?:PushButton|CheckBox|RadioButton|ToolButton|GroupBox|Action|Menu)\s*\(|"
                  r"\b(?:addTab|insertTab|setTabText|addAction|addMenu|insertMenu|addSection|insertSection)\s*\()")
lone_ampersand = re.compile(r'"(?:[^"\\]|\\.)*(?<!&)&(?!&)(?:[^"\\]|\\.)*"')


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


def unwrapped(arguments):
    """The arguments with every plainButtonText(...) call taken out."""
    out, i = "", 0
    while True:
        at = arguments.find("plainButtonText(", i)
        if at < 0:
            return out + arguments[i:]
        out += arguments[i:at]
        i = closing(arguments, at + len("plainButtonText")) + 1


faults = []
for folder in folders:
    for path in sorted((root / folder).rglob("*.cpp")):
        text = comment.sub(lambda m: " " * len(m.group(0)), path.read_text(encoding="utf-8"))
        for match in call.finditer(text):
            open_at = match.end() - 1
            arguments = text[open_at + 1:closing(text, open_at)]
            for found in lone_ampersand.finditer(unwrapped(arguments)):
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{path.relative_to(root)}:{line}: {found.group(0)} shows its '&' as an underline; "
                              "wrap the text in plainButtonText")
if faults:
    print("\n".join(faults))
    sys.exit(1)
print("button and menu texts: no lone '&'")
