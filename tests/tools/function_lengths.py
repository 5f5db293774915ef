#!/usr/bin/env python3
"""Lists C++ functions longer than a limit, and source files longer than another.

Usage: function_lengths.py [--max-lines N] [--max-file-lines M] [ROOT] [FOLDER...]
ROOT is the checkout (the folder above this script's by default); FOLDERs default to the app, the engine, the
matchers, the codecs and the tests. A brace scan, not a parser: comments, strings and preprocessor lines are
blanked, then a brace that follows a closing parenthesis (and its qualifiers or a constructor's initialiser
list) outside any other function opens a function body. A function's length runs from the first line of its
signature to its closing brace. Data tables are exempt: a brace block holding no statement (an initialiser
list of constants) is not counted in the function around it, and one outside any function is no function.
Prints one line per long function or file, longest first; exits 1 when any is found.
"""
import os
import re
import sys

DEFAULT_FOLDERS = ["OstrevoApp", "core", "rulematch", "codec", "tests"]
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hpp", ".mm")

CONTAINER = re.compile(r'\b(namespace|class|struct|union|enum)\b[^(){};=]*$|\bextern\s*$|^\s*extern\s+""\s*$')
QUALIFIERS = r'(?:\s|const\b|noexcept\b(?:\s*\([^()]*\))?|override\b|final\b|mutable\b|&&?|->\s*[\w:<>,\s*&]+)*'
FUNCTION_HEAD = re.compile(r'\)' + QUALIFIERS + r'$')
INITIALISER_LIST = re.compile(r'\)' + QUALIFIERS + r':(?!:)')


def blank_source(text):
    """The text with comments, string and character literals and preprocessor lines turned to spaces;
    newlines are kept so line numbers still hold."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A directive runs to the end of the line and on over backslash continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        line_start = False
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('"', i + 1) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")
                                                          or text[i - 1] in "uUL8"):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append("R" + re.sub(r"[^\n]", " ", text[i + 1:end]))
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Block:
    def __init__(self, kind, line, head_line=None):
        self.kind = kind          # container, function, init (a member's brace initialiser), other
        self.line = line
        self.head_line = head_line if head_line is not None else line
        self.has_statement = False
        self.table_lines = 0      # lines of data tables nested directly in this block's function


def long_functions(path, limit):
    with open(path, errors="replace") as source:
        text = blank_source(source.read())
    found = []
    stack = []
    head = []            # characters since the last statement or block boundary outside functions
    head_line = None     # the line where that head started
    line = 1

    def in_function():
        return any(block.kind == "function" for block in stack)

    for c in text:
        if c == "\n":
            line += 1
            if head:
                head.append(" ")
            continue
        if c == "{":
            if in_function():
                stack.append(Block("other", line))
                continue
            text_before = "".join(head).strip()
            if CONTAINER.search(text_before):
                kind = "container"
            elif FUNCTION_HEAD.search(text_before):
                kind = "function"
            elif INITIALISER_LIST.search(text_before) and "=" not in text_before:
                kind = "init"
            else:
                kind = "other"
            stack.append(Block(kind, line, head_line))
            if kind != "init":
                head, head_line = [], None
            continue
        if c == "}":
            if not stack:
                continue
            block = stack.pop()
            span = line - block.line + 1
            if block.kind == "function":
                length = line - block.head_line + 1
                counted = length - block.table_lines
                if counted > limit:
                    found.append((counted, block.head_line, length))
            elif block.kind == "other" and in_function():
                function = next(b for b in reversed(stack) if b.kind == "function")
                if not block.has_statement and span >= 3 and stack[-1] is function:
                    function.table_lines += span
                # A statement inside marks every block around it up to the function as code.
                if block.has_statement:
                    for outer in reversed(stack):
                        if outer.kind == "function":
                            break
                        outer.has_statement = True
            if block.kind == "init":
                head.append("{}")
            elif not in_function():
                head, head_line = [], None
            continue
        if c == ";":
            if stack and stack[-1].kind == "other":
                stack[-1].has_statement = True
            if not in_function():
                head, head_line = [], None
            continue
        if in_function():
            continue
        if c == ":" and head and "".join(head).rstrip().endswith(("public", "private", "protected", "signals",
                                                                   "slots")):
            head, head_line = [], None
            continue
        if not c.isspace() and head_line is None:
            head_line = line
        head.append(c)
    return found


def source_files(root, folders):
    for folder in folders:
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders[:] = sorted(d for d in subfolders if d not in ("build", ".git"))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(directory, name)


def main(argv):
    limit, file_limit = 120, 600
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--max-lines":
            limit = int(argv[i + 1])
            i += 2
        elif argv[i] == "--max-file-lines":
            file_limit = int(argv[i + 1])
            i += 2
        else:
            args.append(argv[i])
            i += 1
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    folders = args[1:] or DEFAULT_FOLDERS
    functions, files = [], []
    for path in source_files(root, folders):
        relative = os.path.relpath(path, root)
        with open(path, errors="replace") as source:
            lines = source.read().count("\n")
        if lines > file_limit:
            files.append((lines, relative))
        for counted, start, length in long_functions(path, limit):
            note = f" ({length} with its data tables)" if length != counted else ""
            functions.append((counted, f"{relative}:{start}{note}"))
    for counted, where in sorted(functions, reverse=True):
        print(f"function {counted:5d} lines  {where}")
    for lines, relative in sorted(files, reverse=True):
        print(f"file     {lines:5d} lines  {relative}")
    return 1 if functions or files else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
