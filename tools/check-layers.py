#!/usr/bin/env python3
"""The game's folders under src/ stand in layers: a folder may include its own headers,
the engine's and those of the layers below it, never one above. Every #include "X/..."
of src/ is checked; a back edge not listed below fails with its file and include, and a
listed one that is gone fails too, so the list only shrinks.

Usage: tools/check-layers.py [SRC_DIR]
"""

import pathlib
import re
import sys

# Bottom to top. Folders on one line share a layer and may include each other.
LAYERS = [
    ["platform"],
    ["replay"],
    ["fighter"],
    ["combat"],
    ["motion"],
    ["hud"],
    ["profile", "home"],
    ["match"],
    ["scenes"],
    ["app"],
]

# Known back edges: (file, included header) -> why it is still there.
KNOWN: dict = {
    # Empty: the folder graph has no back edge. Add one only with a reason, to remove.
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    rank = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
    found = set()
    errors = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = path.relative_to(src).as_posix()
        folder = rel.split("/", 1)[0]
        if folder not in rank:
            if "/" in rel:
                errors.append(f"{rel}: folder '{folder}' has no layer in tools/check-layers.py")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if m is None or m.group(1) not in rank:
                continue
            target = m.group(1)
            if rank[target] <= rank[folder]:
                continue
            header = f"{target}/{m.group(2)}"
            if (rel, header) in KNOWN:
                found.add((rel, header))
                continue
            errors.append(f"{rel}:{number}: includes {header} ({target} is above {folder})")
    for gone in sorted(set(KNOWN) - found):
        errors.append(f"{gone[0]}: no longer includes {gone[1]}: remove it from KNOWN in tools/check-layers.py")
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        return 1
    print(f"layers: {len(KNOWN)} known back edges, no new ones")
    return 0


if __name__ == "__main__":
    sys.exit(main())
