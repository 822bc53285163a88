#!/usr/bin/env python3
"""Checks the layers of the code: which module may include which.

Every module is one directory and one library. A module's files (its tests
too) may include only its own headers and those of the modules listed for it
below, and the library must link each module its own sources include (the
build writes the libraries' link lists to the file given with --deps; tests
are linked into binaries that hold every module). A new module is one line in
MODULES.

  check_layers.py --root DIR [--deps FILE]   check the tree; exit 1 on faults
  check_layers.py --self-test                 show that faults are found
"""
import argparse
import os
import re
import sys
import tempfile

# module directory -> the modules its files may include. Lower layers first:
# base <- version <- config, ui, emoji, term <- api, render
#      <- media, device, e2e, archive, fonts <- app
# and on the server: media (which shares the client's render) <- store <- http;
# demo stands on store and media.
CLIENT_BASE = ["src/base", "src/version"]
LOW = CLIENT_BASE + ["src/config", "src/ui", "src/emoji", "src/term"]
MIDDLE = LOW + ["src/api", "src/render"]
HIGH = MIDDLE + ["src/media", "src/device", "src/e2e", "src/archive", "src/fonts"]
MODULES = {
    "src/base": [],
    "src/version": ["src/base"],
    "src/config": CLIENT_BASE,
    "src/ui": CLIENT_BASE,
    "src/emoji": CLIENT_BASE,
    "src/term": CLIENT_BASE,
    "src/api": LOW,
    "src/render": LOW,
    "src/media": MIDDLE,
    "src/device": MIDDLE,
    "src/e2e": MIDDLE,
    "src/archive": MIDDLE,
    "src/fonts": MIDDLE,
    "src/app": HIGH,
    "server/media": ["src/base", "src/render"],
    # The server derives message-key fingerprints and checks post signatures
    # exactly as the client does.
    "server/store": CLIENT_BASE + ["server/media", "src/e2e", "src/device"],
    "server/http": CLIENT_BASE + ["server/store"],
    "server/demo": CLIENT_BASE + ["server/store", "server/media"],
}

# Include roots: "store/db.h" is found under server/ by files of the server,
# "base/text.h" under src/, "server/media/media.h" under the top directory.
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def library(module):
    """The CMake library of a module directory."""
    area, name = module.split("/")
    return "quoll_" + name if area == "src" else "quoll_server_" + name


def module_of(path, including_module):
    """The module an include path names, or None when it names no module."""
    parts = path.split("/")
    candidates = []
    if len(parts) >= 3:
        candidates.append("/".join(parts[:2]))  # server/media/media.h
    if including_module.startswith("server/"):
        candidates.append("server/" + parts[0])  # store/db.h
    candidates.append("src/" + parts[0])  # base/text.h
    for c in candidates:
        if c in MODULES:
            return c
    return None


def acyclic():
    """Faults of the table itself: a module that may include itself through others."""
    faults = []
    for start in MODULES:
        seen, stack = set(), list(MODULES[start])
        while stack:
            m = stack.pop()
            if m == start:
                faults.append(f"the table lets {start} include itself through {m}")
                break
            if m in seen:
                continue
            seen.add(m)
            stack.extend(MODULES.get(m, []))
    return faults


def read_deps(path):
    """library -> the libraries it links, from the file the build writes."""
    deps = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, _, libs = line.strip().partition(":")
            if name:
                deps[name] = set(x for x in re.split(r"[;\s]+", libs) if x)
    return deps


def check(root, deps=None):
    faults = acyclic()
    for module in sorted(MODULES):
        directory = os.path.join(root, module)
        if not os.path.isdir(directory):
            continue  # a module that does not exist yet
        allowed = set(MODULES[module])
        linked = deps.get(library(module)) if deps is not None else None
        for dirpath, _, files in os.walk(directory):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".cc", ".hpp")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                rel = os.path.relpath(path, root)
                # Tests and their header-only helpers are built into the test
                # binaries, which link every module: only the layers apply.
                testing = name.endswith(("_test.cpp", "_testing.h"))
                for m in INCLUDE.finditer(text):
                    target = module_of(m.group(1), module)
                    if target is None or target == module:
                        continue
                    line = text.count("\n", 0, m.start()) + 1
                    if target not in allowed:
                        faults.append(f"{rel}:{line}: {module} may not include {m.group(1)} ({target})")
                    elif linked is not None and not testing and library(target) not in linked:
                        faults.append(
                            f"{rel}:{line}: {library(module)} includes {m.group(1)} but does not link "
                            f"{library(target)}")
    return faults


def self_test():
    """A small tree with one upward include and one undeclared library."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            "src/base/text.h": '#include "ui/style.h"\n',  # upward
            "src/ui/style.h": '#include "base/text.h"\n',  # allowed, but not linked
            "src/app/app.cpp": '#include "ui/style.h"\n#include "app/app.h"\n',  # fine
            "src/ui/style_test.cpp": '#include "base/text.h"\n',  # a test: not linked, fine
            "src/ui/env_testing.h": '#include "app/app.h"\n',  # a test helper, upward
            "server/store/db.cpp": '#include "http/api.h"\n',  # upward on the server
            "server/http/api.cpp": '#include "store/store.h"\n#include "server/media/media.h"\n',
        }
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        deps = {"quoll_app": {"quoll_ui"}, "quoll_ui": set(), "quoll_server_http": {"quoll_server_store"}}
        faults = check(root, deps)
        expected = [
            "src/base/text.h:1: src/base may not include ui/style.h",
            "src/ui/style.h:1: quoll_ui includes base/text.h but does not link quoll_base",
            "src/ui/env_testing.h:1: src/ui may not include app/app.h",
            "server/store/db.cpp:1: server/store may not include http/api.h",
            "server/http/api.cpp:2: server/http may not include server/media/media.h",
        ]
        missing = [e for e in expected if not any(f.startswith(e) for f in faults)]
        if missing or len(faults) != len(expected):
            print("self-test failed; found:\n  " + "\n  ".join(faults))
            return 1
    print("self-test passed")
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root")
    ap.add_argument("--deps")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    if not args.root:
        ap.error("--root is needed")
    faults = check(args.root, read_deps(args.deps) if args.deps else None)
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) break the layers")
        return 1
    print("layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
