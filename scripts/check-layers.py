#!/usr/bin/env python3
"""Fails when an #include runs upward between layers, reaches into another
library's Internal/ headers, or closes a cycle between folders; or when a
hand-written CFRelease call sits in a file that docs/CONTRIBUTING.md does
not list under "References released by hand" (or a listed file has none).

The layer map is LAYERS below, bottom first: a library may include its own
headers and those of libraries on lower lines, never those of a library on
its own line or above. Tests and benchmarks sit on top of everything and are
not checked. Usage: scripts/check-layers.py [source root]
"""
import argparse
import os
import re
import sys

LAYERS = [
    ["Platform/Posix", "Common/ZVWire", "Platform/ACL"],
    ["Platform/CommonCrypto", "Platform/CoreFoundation",
     "VNT.LibraryLogger", "VNT.Cancellation", "VNT.ObjectMapping"],
    ["Platform/CFNetwork", "Platform/IOKit", "Platform/SystemConfiguration", "Platform/Security",
     "Platform/AppKit"],
    ["Common/ZVCore/Base"],
    ["Common/ZVCore/Text"],
    ["Common/ZVCore/Trace"],
    ["Common/ZVCore/Parameters"],
    ["Common/ZVCore/IO"],
    ["Common/ZVCore/Http"],
    ["Common/ZVCore/Tls"],
    ["Common/ZVCore/Kumiro"],
    ["Common/ZVCore/ZVKumiroClient"],
    ["VNT.ZVCore"],
    ["VNT.ClientSideCommunications"],
    ["Common/ZVCore/ZVServiceGateway"],
    ["Common/ZVCore/ZVKumiroClient/Selection"],
    ["Common/ZVCore/VNT"],
    ["Macintosh/Client/Common"],
    ["Macintosh/Client/Common/Backend", "Macintosh/Client/Common/Cocoa"],
    ["Macintosh/Client/Common/Protocol"],
    ["Macintosh/Client/Common/Pipe"],
    ["VOK/VOKCommon"],
    ["Macintosh/Client/ZarvelinLoginController", "Macintosh/Client/ZarvelinPrinterUtility",
     "Unix/Sources/ZVOffice/common", "Unix/Sources/ZVOffice/portmon", "VNT.SecClientConfig"],
    ["Unix/Sources/ZVOffice", "Macintosh/Client/zvtrans"],
]
SKIPPED = ("tests/", "bench/", "build")  # "build" also covers build-asan/ and the like
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# A call, not the declaration or definition ("void CFRelease(") nor a longer
# name such as zvCFReleaseCallBack.
HAND_RELEASE = re.compile(r'(?<!void )(?<![\w.])CFRelease\s*\(')
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.DOTALL)
CONTRIBUTING = os.path.join("docs", "CONTRIBUTING.md")
RELEASE_HEADING = "### References released by hand"
LISTED_PATH = re.compile(r'`([\w./-]+\.(?:h|hpp|cpp|cc|c))`')

RANK = {folder: rank for rank, line in enumerate(LAYERS) for folder in line}


def component_of(path):
    """The layer folder a file belongs to: the longest one that holds it."""
    best = None
    for folder in RANK:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def project_sources(root):
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        dirs[:] = [d for d in dirs if not d.startswith(".")
                   and not (os.path.normpath(os.path.join(rel_top, d)) + "/").startswith(SKIPPED)]
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_top, name))


def resolve(including, target, headers_by_name, headers):
    """The project header an include names, or None for a system header."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target))
    if beside in headers:
        return beside
    if "/" in target:
        matches = [h for h in headers if h.endswith("/" + target)]
    else:
        matches = headers_by_name.get(target, [])
    return matches[0] if len(matches) == 1 else None


def include_edges(root, sources):
    headers = {s for s in sources if s.endswith((".h", ".hpp"))}
    by_name = {}
    for h in headers:
        by_name.setdefault(os.path.basename(h), []).append(h)
    for source in sources:
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            header = resolve(source, target, by_name, headers)
            if header:
                yield source, header


def layer_faults(edges):
    for source, header in edges:
        here, there = component_of(source), component_of(header)
        if here is None:
            yield f"{source}: its folder is not in the layer map ({__file__})"
        elif there is None:
            yield f"{source}: includes {header}, whose folder is not in the layer map"
        elif "/Internal/" in "/" + header and here != there:
            yield f"{source}: includes {header}, private to {there}"
        elif here != there and RANK[there] >= RANK[here]:
            yield f"{source}: includes {header}, which is not below {here}"


def folder_of(path):
    """A file's folder, counting an Internal/ folder as part of its parent."""
    folder = os.path.dirname(path)
    return folder[: -len("/Internal")] if folder.endswith("/Internal") else folder


def folder_cycles(edges):
    graph = {}
    for source, header in edges:
        a, b = folder_of(source), folder_of(header)
        if a != b:
            graph.setdefault(a, set()).add(b)
    return [c for c in strongly_connected(graph) if len(c) > 1]


def strongly_connected(graph):
    """Tarjan's algorithm, iterative so that deep graphs cannot overflow."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    nodes = set(graph) | {b for bs in graph.values() for b in bs}
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = len(index)
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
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
                found.append(sorted(component))
    return found


def listed_hand_releases(root):
    """The files CONTRIBUTING names in its section on hand releases."""
    with open(os.path.join(root, CONTRIBUTING), encoding="utf-8") as f:
        text = f.read()
    start = text.find(RELEASE_HEADING)
    if start < 0:
        return None
    end = text.find("\n#", start + len(RELEASE_HEADING))
    section = text[start:end if end >= 0 else len(text)]
    return {path for path in LISTED_PATH.findall(section) if "/" in path}


def hand_release_faults(root, sources):
    listed = listed_hand_releases(root)
    if listed is None:
        return [f"{CONTRIBUTING}: no section \"{RELEASE_HEADING[4:]}\""]
    faults = []
    for source in sources:
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            calls = HAND_RELEASE.findall(COMMENT.sub("", f.read()))
        if calls and source not in listed:
            faults.append(f"{source}: releases a reference by hand; hold it in zvCFRef "
                          f"or list the file and why in {CONTRIBUTING}")
        elif not calls and source in listed:
            faults.append(f"{CONTRIBUTING}: lists {source}, which releases nothing by hand")
    faults += [f"{CONTRIBUTING}: lists {path}, which is not a source file"
               for path in sorted(listed - set(sources))]
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0].replace("\n", " "))
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."),
                        help="the source tree to check (default: this one)")
    root = parser.parse_args().root
    if not os.path.isdir(root):
        parser.error(f"{root} is not a folder")
    sources = sorted(project_sources(root))
    edges = list(include_edges(root, sources))
    faults = list(layer_faults(edges))
    faults += [f"folders include each other: {' <-> '.join(c)}" for c in folder_cycles(edges)]
    faults += hand_release_faults(root, sources)
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"layers: {len(sources)} files, {len(edges)} project includes, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
