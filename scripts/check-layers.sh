#!/usr/bin/env bash
# Fails when a file includes a header of a layer it may not use. The layers and what each
# may use are the table between the "layers" markers in docs/ARCHITECTURE.md: each row names
# folders (a file belongs to the row of the longest folder that holds it) and the folders
# whose headers its files may include. Tests, benchmarks and fuzz targets put the layers
# together and are not checked.
#
# usage: scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
HERE="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)"
cd "$HERE"
command -v python3 >/dev/null || { echo "check-layers: needs python3" >&2; exit 2; }

git ls-files -z --cached --others --exclude-standard | python3 -c '
import os, re, sys

files = [f for f in sys.stdin.read().split("\0") if f]
doc = open("docs/ARCHITECTURE.md", encoding="utf-8").read()
m = re.search(r"<!-- layers -->(.*?)<!-- /layers -->", doc, re.S)
if not m:
    sys.exit("check-layers: no layer table in docs/ARCHITECTURE.md")
rows = []  # (folders, allowed)
for line in m.group(1).splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) < 4 or not cells[2].startswith("`"):
        continue
    folders = re.findall(r"`([^`]+/)`", cells[2])
    allowed = re.findall(r"`([^`]+/)`", cells[3])
    rows.append((folders, allowed))
if not rows:
    sys.exit("check-layers: the layer table has no rows")

def row_of(path):
    best, length = None, -1
    for folders, allowed in rows:
        for f in folders:
            if path.startswith(f) and len(f) > length:
                best, length = (f, allowed), len(f)
    return best

harness = re.compile(r"(^|/)(tests|bench|fuzz)/")
sources = [f for f in files if re.search(r"\.(h|hpp|c|cc|cpp)$", f)]
by_tail = {}
for f in sources:
    parts = f.split("/")
    for i in range(len(parts)):
        by_tail.setdefault("/".join(parts[i:]), []).append(f)

def resolve(including, name):
    """The project file an include names: beside the file, else the one file of that name
    in the same top folder, else the one in the project; None for a system header."""
    here = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if here in by_tail.get(os.path.basename(name), []):
        return here
    cands = by_tail.get(name, [])
    if len(cands) == 1:
        return cands[0]
    top = including.split("/")[0] + "/"
    same = [c for c in cands if c.startswith(top)]
    return same[0] if len(same) == 1 else (cands[0] if cands else None)

bad = 0
for f in sources:
    if harness.search(f):
        continue
    own = row_of(f)
    if own is None:
        continue
    for n, line in enumerate(open(f, encoding="utf-8", errors="replace"), 1):
        inc = re.match(r"\s*#\s*include\s*\"([^\"]+)\"", line)
        if not inc:
            continue
        target = resolve(f, inc.group(1))
        if target is None or harness.search(target):
            continue
        if not any(target.startswith(a) for a in own[1]):
            theirs = row_of(target)
            print(f"{f}:{n}: includes {inc.group(1)} ({target}), a header of {theirs[0] if theirs else target}, "
                  f"which {own[0]} may not use")
            bad += 1
if bad:
    print(f"check-layers: {bad} include(s) against the layer table in docs/ARCHITECTURE.md")
    sys.exit(1)
print(f"check-layers: {len([s for s in sources if not harness.search(s)])} files keep their layers")
'
