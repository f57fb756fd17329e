#!/usr/bin/env python3
"""A class announces what happened through signals and keeps the services it
asks its owner for as private members set through setters: no class in src/
declares a public or protected std::function data member. Structs of
callbacks handed to a constructor are the small-interface form and are not
checked."""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')

def tokens(aliases):
    # A field's type is std::function or a name the header declares for one
    # (`using Handler = std::function<...>;`).
    field = r'std::function<' + ''.join('|' + re.escape(a) + r'\b' for a in sorted(aliases))
    return re.compile(
        r'\b(class|struct|union)\s+(?:\w+_EXPORT\s+)?(\w+)(?:\s+final)?\s*(?::[^;{()]*)?\{'  # a class head
        r'|\{|\}'
        r'|\b(public|private|protected|signals|Q_SIGNALS)\b(?:\s+(?:slots|Q_SLOTS))?\s*:(?!:)'
        r'|^[ \t]*(?:(?:static|inline|mutable)\s+)*(?:' + field + ')', re.M)


def strip(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def after_template(text, i):
    depth = 0
    while i < len(text):
        if text[i] == '<':
            depth += 1
        elif text[i] == '>':
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def fields(text):
    aliases = set(re.findall(r'\busing\s+(\w+)\s*=\s*std::function\b', text))
    stack = []  # [kind, name, access, depth]
    depth = 0
    for m in tokens(aliases).finditer(text):
        token = m.group(0)
        if m.group(1):
            depth += 1
            stack.append([m.group(1), m.group(2), 'public' if m.group(1) != 'class' else 'private', depth])
        elif token == '{':
            depth += 1
        elif token == '}':
            if stack and stack[-1][3] == depth:
                stack.pop()
            depth -= 1
        elif m.group(3):
            if stack and stack[-1][3] == depth:
                stack[-1][2] = m.group(3)
        else:
            if not stack or stack[-1][3] != depth or stack[-1][0] != 'class' or stack[-1][2] in ('private', 'signals', 'Q_SIGNALS'):
                continue
            # A parameter of a declaration broken over lines follows '(' or ','.
            before = text[:m.start()].rstrip()
            if before and before[-1] in '(,':
                continue
            end = after_template(text, m.end() - 1) if token.endswith('<') else m.end()
            name = re.match(r'\s*(\w+)\s*[;={]', text[end:])
            if name:
                yield stack[-1][1], name.group(1), text.count('\n', 0, m.start()) + 1


failures = []
for dirpath, _, names in sorted(os.walk(os.path.join(root, 'src'))):
    for name in sorted(names):
        if name.endswith('.h'):
            path = os.path.join(dirpath, name)
            text = strip(open(path, encoding='utf-8', errors='replace').read())
            for cls, field, line in fields(text):
                failures.append(f'{os.path.relpath(path, root)}:{line}: {cls}::{field} is a public std::function '
                                'field: announce through a signal, or keep it private and set it through a setter')
for failure in failures:
    print(failure)
print(f'{len(failures)} public hook fields' if failures else 'no public hook fields')
sys.exit(1 if failures else 0)
