#!/usr/bin/env python3
"""Fails when the folders of one tree include each other in a circle.

Usage: folder_include_cycles.py [ROOT [TREE]]; TREE is OstrevoApp (the application) unless core (the engine)
or another folder of ROOT is named. Each top-level folder of the tree is a node; a quoted #include of a file in
another folder is an edge. Every circle is printed with the include lines that make it, so the fix is plain to
see.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_edges(app):
    folders = sorted(d for d in os.listdir(app) if os.path.isdir(os.path.join(app, d)))
    owner = {}
    for folder in folders:
        for directory, _, files in os.walk(os.path.join(app, folder)):
            for name in files:
                owner[os.path.relpath(os.path.join(directory, name), app)] = folder
    edges = {folder: {} for folder in folders}
    for path, folder in owner.items():
        with open(os.path.join(app, path), errors="replace") as source:
            for line in source:
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
                other = owner.get(beside) or owner.get(os.path.normpath(target))
                if other and other != folder:
                    edges[folder].setdefault(other, []).append(f"{path}: #include \"{target}\"")
    return edges


def circles(edges):
    """Strongly connected components of more than one folder (Tarjan, iterative)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = 0
    for root in edges:
        if root in index:
            continue
        work = [(root, iter(edges[root]))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(edges[child])))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    tree = sys.argv[2] if len(sys.argv) > 2 else "OstrevoApp"
    edges = folder_edges(os.path.join(root, tree))
    found = circles(edges)
    for component in found:
        print("Folders including each other: " + ", ".join(component))
        for folder in component:
            for other in sorted(edges[folder]):
                if other in component:
                    for line in edges[folder][other]:
                        print(f"  {folder} -> {other}  {line}")
    if not found:
        print(f"No folder circle among {len(edges)} folders of {tree}/.")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
