#!/usr/bin/env python3
"""Finds include circles among the sources.

A unit is a source path without its extension, so foo.h and foo.cpp are one unit; each
`#include "..."` is an edge from the including unit to the included one. Prints every strongly
connected set of more than one unit, and exits 1 when there is any.
"""

import argparse
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(path, root):
    return path.relative_to(root).with_suffix("").as_posix()


def read_graph(root):
    files = [p for p in root.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES]
    known = {p.relative_to(root).as_posix() for p in files}
    graph = {unit_of(p, root): set() for p in files}
    for path in files:
        unit = unit_of(path, root)
        text = path.read_text(encoding="utf-8", errors="replace")
        for name in INCLUDE.findall(text):
            # Quoted includes are looked up beside the file first, then from the source root.
            beside = (path.parent / name).resolve()
            if beside.is_file() and beside.is_relative_to(root):
                target = beside.relative_to(root).as_posix()
            elif name in known:
                target = name
            else:
                continue  # generated or outside the tree
            target_unit = str(pathlib.PurePosixPath(target).with_suffix(""))
            if target_unit != unit:
                graph[unit].add(target_unit)
    return graph


def strongly_connected_sets(graph):
    """Tarjan's algorithm, without recursion so deep chains cannot overflow the stack."""
    index_of = {}
    low = {}
    on_stack = set()
    stack = []
    found = []
    counter = 0
    for start in sorted(graph):
        if start in index_of:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index_of[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for next_node in edges:
                if next_node not in index_of:
                    index_of[next_node] = low[next_node] = counter
                    counter += 1
                    stack.append(next_node)
                    on_stack.add(next_node)
                    work.append((next_node, iter(sorted(graph[next_node]))))
                    advanced = True
                    break
                if next_node in on_stack:
                    low[node] = min(low[node], index_of[next_node])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index_of[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                found.append(sorted(members))
    return [members for members in found if len(members) > 1]


def main():
    here = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=here / "src", type=pathlib.Path)
    root = parser.parse_args().root.resolve()
    graph = read_graph(root)
    sets = sorted(strongly_connected_sets(graph))
    for members in sets:
        print(f"include circle of {len(members)} units:")
        for member in members:
            inside = sorted(graph[member] & set(members))
            print(f"  {member} -> {', '.join(inside)}")
    if not sets:
        print(f"no include circles among {len(graph)} units")
    return 1 if sets else 0


if __name__ == "__main__":
    sys.exit(main())
