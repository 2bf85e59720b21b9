#!/usr/bin/env bash
# Fails when the tree breaks its layering:
#  - a product file includes a header from a layer above its own, or from a
#    folder of the same rank other than its own (siblings stay independent);
#  - a product file includes anything from sandbox/ or tests/;
#  - a stand-in (sandbox/) includes anything outside iface/, its own folder
#    and sandbox/common/;
#  - a stand-in's CMake compiles a source from outside sandbox/ or links a
#    product library;
#  - a page library (pages/CMakeLists.txt) compiles sources of two page
#    folders or links another page's library.
# Ranks, lowest first; a file may include its own folder and lower ranks.
# Files of a deeper folder belong to the nearest folder listed.
#   0 platform
#   1 iface                                  (interfaces shared across modules)
#   2 module/errors module/formats module/system
#   3 module/trust
#   4 module/suite
#   5 module/config
#   6 engine
#   7 ui/framework                           (skinned windows, fonts, drawing)
#   8 ui/weave                               (UI-engine bindings; draw with the framework's fonts)
#   9 boottime                               (boot data and its view)
#  10 history                                (uses the boot data)
#  11 extras                                 (tips over boot data and history)
#  12 pages/<each page>
#  13 module/entry                           (makes the DLL)
# tests/, bench/, tools/ and resources/ may include anything and are not
# checked. Usage: scripts/check-layers.sh [root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec python3 - "$root" <<'PY'
import os, re, sys

root = sys.argv[1]
RANKS = [
    ("platform", 0), ("iface", 1),
    ("module/errors", 2), ("module/formats", 2), ("module/system", 2),
    ("module/trust", 3), ("module/suite", 4), ("module/config", 5),
    ("engine", 6),
    ("ui/framework", 7), ("ui/weave", 8),
    ("boottime", 9), ("history", 10), ("extras", 11), ("pages/*", 12),
    ("module/entry", 13),
]
PRODUCT_TOPS = {"platform", "iface", "module", "engine", "ui", "pages", "boottime", "history", "extras"}
SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

def group_of(rel):
    """The folder a path belongs to and its rank, or (None, None)."""
    parts = rel.split("/")
    best = (None, None, -1)
    for pattern, rank in RANKS:
        pp = pattern.split("/")
        if len(parts) <= len(pp):
            continue
        if all(a == b or b == "*" for a, b in zip(parts, pp)) and len(pp) > best[2]:
            best = ("/".join(parts[:len(pp)]), rank, len(pp))
    return best[0], best[1]

def sources(top):
    base = os.path.join(root, top)
    for d, dirs, files in os.walk(base):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(SOURCE_EXT):
                yield os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")

def includes(rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as fh:
        text = fh.read()
    for m in INCLUDE.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        yield line, m.group(1)

errors = []

for top in sorted(PRODUCT_TOPS):
    for rel in sources(top):
        group, rank = group_of(rel)
        if group is None:
            errors.append(f"{rel}: folder has no layer rank (add it to scripts/check-layers.sh)")
            continue
        for line, inc in includes(rel):
            first = inc.split("/")[0]
            if first in ("sandbox", "tests"):
                errors.append(f"{rel}:{line}: product code includes {inc}")
                continue
            if first not in PRODUCT_TOPS or not os.path.exists(os.path.join(root, inc)):
                continue  # system, generated or folder-relative header
            igroup, irank = group_of(inc)
            if igroup is None:
                errors.append(f"{rel}:{line}: {inc} is in a folder without a layer rank")
            elif igroup != group and irank >= rank:
                errors.append(f"{rel}:{line}: {group} (rank {rank}) includes {inc} from {igroup} (rank {irank})")

for rel in sources("sandbox"):
    parts = rel.split("/")
    own = "/".join(parts[:2]) if len(parts) > 2 else "sandbox"
    for line, inc in includes(rel):
        first = inc.split("/")[0]
        if first == "iface":
            continue
        if first == "sandbox":
            if inc.startswith(own + "/") or inc.startswith("sandbox/common/"):
                continue
            errors.append(f"{rel}:{line}: stand-in includes another stand-in's {inc} (share it through sandbox/common/)")
        elif first in PRODUCT_TOPS or first in ("tests", "bench", "tools", "resources"):
            errors.append(f"{rel}:{line}: stand-in includes product header {inc}")
        elif "/" in inc or inc.startswith(".."):
            errors.append(f"{rel}:{line}: stand-in includes {inc}, outside iface/ and sandbox/")

# Stand-in build files: sources from sandbox/ only, no product libraries.
PRODUCT_LIB = re.compile(r"\bvelox_(?!sandbox_)(?!sign_module\b)[a-z0-9_]+")
# third_party/ holds outside code built into a stand-in (SQLite), never ours.
OUTSIDE = re.compile(r"\$\{CMAKE_SOURCE_DIR\}/(?!sandbox/|third_party/)[^\s)\"]+|\.\./")
for d, dirs, files in os.walk(os.path.join(root, "sandbox")):
    for f in files:
        if f != "CMakeLists.txt" and not f.endswith(".cmake"):
            continue
        rel = os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
        with open(os.path.join(d, f), encoding="utf-8") as fh:
            for n, text in enumerate(fh, 1):
                code = text.split("#", 1)[0]
                for m in OUTSIDE.finditer(code):
                    errors.append(f"{rel}:{n}: stand-in build uses {m.group(0)} from outside sandbox/")
                for m in PRODUCT_LIB.finditer(code):
                    errors.append(f"{rel}:{n}: stand-in build links product library {m.group(0)}")

# Page libraries: each compiles one page folder and links no sibling page.
def cmake_calls(text, command):
    """(line, name, items) of each command(name items...) call, comments cut."""
    code = "\n".join(l.split("#", 1)[0] for l in text.split("\n"))
    for m in re.finditer(r"\b%s\s*\(([^)]*)\)" % command, code):
        words = m.group(1).split()
        if words:
            yield code.count("\n", 0, m.start()) + 1, words[0], words[1:]

pages_cmake = os.path.join(root, "pages", "CMakeLists.txt")
if os.path.exists(pages_cmake):
    with open(pages_cmake, encoding="utf-8") as fh:
        text = fh.read()
    variables = {name: items for _, name, items in cmake_calls(text, "set")}
    def expand(items):
        out = []
        for item in items:
            v = re.fullmatch(r"\$\{(\w+)\}", item)
            out.extend(expand(variables.get(v.group(1), [])) if v else [item])
        return out
    page_of = {}  # library -> the page folder it compiles
    for line, name, items in cmake_calls(text, "add_library"):
        folders = {i.split("/")[0] for i in items if i.endswith(SOURCE_EXT)}
        if len(folders) > 1:
            errors.append(f"pages/CMakeLists.txt:{line}: {name} compiles sources of {', '.join(sorted(folders))}")
        elif folders:
            page_of[name] = folders.pop()
    for line, name, items in cmake_calls(text, "target_link_libraries"):
        if name not in page_of:
            continue
        for item in expand(items):
            if item in page_of and item != name or item == "velox_pages":
                errors.append(f"pages/CMakeLists.txt:{line}: page library {name} ({page_of[name]}) links {item}")

if errors:
    print("check-layers: %d violation(s)" % len(errors))
    for e in errors:
        print("  " + e)
    sys.exit(1)
print("check-layers: ok")
PY
