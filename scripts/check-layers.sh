#!/usr/bin/env bash
# Fails when a file includes a header of a layer it may not use, or lies in no layer. The
# layers and what each may use are the table between the "layers" markers in
# docs/ARCHITECTURE.md: each row names folders (a file belongs to the row of the longest
# folder that holds it) and the folders whose headers its files may include. Tests,
# benchmarks and fuzz targets put the layers together and are not checked.
#
# An include is found as the compiler finds it: beside the including file, then in the
# include folders the build gives that file (compile_commands.json of the build folder; a
# header takes those of the sources in its folder, or the nearest folder above that has
# some). The build folder is configured first when it has no compile_commands.json, after
# ./headunit setup has installed what is missing.
set -euo pipefail

usage() {
  cat <<TXT
usage: scripts/check-layers.sh [--build DIR] [SOURCE_DIR]

Checks every source file of SOURCE_DIR (default: the project this script is in) against
the layer table of its docs/ARCHITECTURE.md. Fails (exit 1) on an include of a header the
file's layer may not use and on a source file in no row of the table.

  --build DIR   the build folder whose compile_commands.json gives the include folders
                (default: SOURCE_DIR/build; configured with cmake when it has none)
  --help        this text
TXT
}

BUILD=""
SRC=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --build) [ $# -ge 2 ] || { usage >&2; exit 2; }; BUILD="$(realpath -m "$2")"; shift 2 ;;
    -*) echo "check-layers: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) [ -z "$SRC" ] || { usage >&2; exit 2; }; SRC="$1"; shift ;;
  esac
done
HERE="$(cd "${SRC:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)"
cd "$HERE"
BUILD="${BUILD:-build}"
# What the configure needs (cmake, the libraries' development packages) and python3 are
# installed first, as ./headunit test does: on a fresh machine CMake stopped at the first
# package it looked for.
if [ -x ./headunit ] && { [ ! -f "$BUILD/compile_commands.json" ] || ! command -v python3 >/dev/null; }; then
  ./headunit setup
fi
command -v python3 >/dev/null || { echo "check-layers: needs python3" >&2; exit 2; }
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "check-layers: configuring $BUILD for its include folders" >&2
  cmake -S . -B "$BUILD" -G Ninja >/dev/null
fi

git ls-files -z --cached --others --exclude-standard | python3 -c '
import json, os, re, shlex, sys

root = os.getcwd()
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

build = os.path.realpath(sys.argv[1])

def project_path(path):
    """path relative to the project, or None when it lies outside (system, build folder)."""
    real = os.path.realpath(path)
    rel = os.path.relpath(real, root)
    if rel.startswith("..") or real == build or real.startswith(build + os.sep):
        return None
    return rel

# The include folders of each compiled file, in the order the compiler searches them.
search = {}
for e in json.load(open(os.path.join(build, "compile_commands.json"), encoding="utf-8")):
    args = e.get("arguments") or shlex.split(e["command"])
    dirs, i = [], 0
    while i < len(args):
        a = args[i]
        for flag in ("-iquote", "-I", "-isystem"):
            if a == flag and i + 1 < len(args):
                dirs.append(args[i + 1]); i += 1
            elif a.startswith(flag) and len(a) > len(flag):
                dirs.append(a[len(flag):])
        i += 1
    dirs = [os.path.normpath(os.path.join(e["directory"], d)) for d in dirs]
    f = project_path(os.path.join(e["directory"], e["file"]))
    if f is not None:
        search.setdefault(f, [])
        search[f] += [d for d in dirs if d not in search[f]]
def includes_of(f, cache={}):
    """(line number, name, quoted) of each #include of f."""
    if f not in cache:
        cache[f] = []
        for n, line in enumerate(open(f, encoding="utf-8", errors="replace"), 1):
            inc = re.match(r"\s*#\s*include\s*([\"<])([^\">]+)[\">]", line)
            if inc:
                cache[f].append((n, inc.group(2), inc.group(1) == "\""))
    return cache[f]

def find(including, name, quoted, dirs):
    """The project file an include names, or None for a header from outside the project."""
    here = [os.path.dirname(os.path.join(root, including))] if quoted else []
    for d in here + dirs:
        p = os.path.join(d, name)
        if os.path.isfile(p):
            return project_path(p)
    return None

# A header is compiled with the include folders of every file that reaches it.
queue = list(search)
while queue:
    f = queue.pop()
    if not os.path.isfile(f):
        continue
    for _, name, quoted in includes_of(f):
        h = find(f, name, quoted, search[f])
        if h is None:
            continue
        have = search.setdefault(h, [])
        more = [d for d in search[f] if d not in have]
        if more:
            have += more
            queue.append(h)
# A header nothing compiled reaches takes the folders of the sources nearest to it.
by_folder = {}
for f, dirs in search.items():
    have = by_folder.setdefault(os.path.dirname(f), [])
    have += [d for d in dirs if d not in have]

def include_dirs(f):
    if f in search:
        return search[f]
    d = os.path.dirname(f)
    while d:
        if d in by_folder:
            return by_folder[d]
        d = os.path.dirname(d)
    return None

by_tail = {}
for f in files:
    parts = f.split("/")
    for i in range(len(parts)):
        by_tail.setdefault("/".join(parts[i:]), []).append(f)

def guess(including, name):
    """A file the build does not know: the one project file of that name, else the one in
    the same top folder; None when there is none or several."""
    cands = [c for c in by_tail.get(name, []) if not harness.search(c)]
    if len(cands) > 1:
        top = including.split("/")[0] + "/"
        cands = [c for c in cands if c.startswith(top)]
    return cands[0] if len(cands) == 1 else None

sources = [f for f in files if re.search(r"\.(h|hpp|c|cc|cpp)$", f) and not harness.search(f)
           and os.path.isfile(f)]
bad = 0
for f in sources:
    own = row_of(f)
    if own is None:
        print(f"{f}: lies in no row of the layer table")
        bad += 1
        continue
    for n, name, quoted in includes_of(f):
        dirs = include_dirs(f)
        target = find(f, name, quoted, dirs or [])
        if target is None and dirs is None:
            target = guess(f, name)
        if target is None or harness.search(target):
            continue
        if not any(target.startswith(a) for a in own[1]):
            theirs = row_of(target)
            print(f"{f}:{n}: includes {name} ({target}), a header of {theirs[0] if theirs else target}, "
                  f"which {own[0]} may not use")
            bad += 1
if bad:
    print(f"check-layers: {bad} file(s) or include(s) against the layer table in docs/ARCHITECTURE.md")
    sys.exit(1)
print(f"check-layers: {len(sources)} files keep their layers")
' "$BUILD"
