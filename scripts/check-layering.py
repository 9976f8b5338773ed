#!/usr/bin/env python3
"""Fails when a library includes a header of a folder it does not depend on.

The dependencies are the ones the CMake files give each library
(tarvex_module(NAME DEPS ...) and target_link_libraries of tarvex_NAME),
followed transitively as PUBLIC linking makes them available. A library
whose dependencies never reach the toolkit must not include its headers.
Usage: check-layering.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)

deps = {}
toolkit = set()
for cmake in root.glob("*/CMakeLists.txt"):
    text = cmake.read_text()
    calls = [(m.group(1), m.group(2)) for m in re.finditer(r"tarvex_module\((\w+)\s+DEPS([^)]*)\)", text)]
    calls += [(m.group(1), m.group(2)) for m in re.finditer(r"target_link_libraries\(tarvex_(\w+)([^)]*)\)", text)]
    for name, arguments in calls:
        deps.setdefault(name, set()).update(re.findall(r"\btarvex_(\w+)", arguments))
        if "wxWidgets" in arguments:
            toolkit.add(name)


def closure(name):
    seen, stack = set(), [name]
    while stack:
        for d in deps.get(stack.pop(), ()):
            if d not in seen:
                seen.add(d)
                stack.append(d)
    return seen


problems = []
for name in sorted(deps):
    allowed = closure(name) | {name}
    uses_toolkit = bool(allowed & toolkit)
    for source in sorted((root / name).glob("*.[ch]*")):
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            m = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
            if not m:
                continue
            path = m.group(2)
            folder = path.split("/")[0] if "/" in path else None
            where = f"{source.relative_to(root)}:{number}"
            if m.group(1) == '"' and folder in deps and folder not in allowed:
                problems.append(f"{where}: {name}/ includes {path}, but tarvex_{name} does not depend on {folder}/")
            if m.group(1) == "<" and path.startswith("wx/") and not uses_toolkit:
                problems.append(f"{where}: {name}/ is core code and includes the toolkit header {path}")

for p in problems:
    print(p)
print(f"Layering: {len(deps)} libraries checked, {len(problems)} includes against their dependencies")
sys.exit(1 if problems else 0)
