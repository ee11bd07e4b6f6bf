#!/usr/bin/env python3
"""Keeps the libraries layered: every include points down, and says so.

Under src/ each folder is one library, and the folders stand in this order,
bottom to top:

    debug config codec link protocol model upgrade online console ui pages app

A source under src/<layer>/ may include a header of its own layer or of a
layer below it, always by a path rooted at src/ ("link/devio.h"); only the
files uic and moc generate (ui_*.h, *.moc) are named bare. Libraries link
downwards only. The codec uses no Qt at all; online and console use no
widgets. The layers that draw (ui, pages, app) use no Qt Network: the
network is online's, and they reach it through its classes. Tests, tools,
benchmarks and fuzz targets name a header of src/ by
its rooted path too, and their own headers by the folder they sit in.

    scripts/check_layers.py             check the tree this script sits in
    scripts/check_layers.py --root DIR  check another tree
    scripts/check_layers.py --self-test show that each rule catches its fault

Exits 0 when the tree keeps every rule, 1 with one line per breach.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

LAYERS = ["debug", "config", "codec", "link", "protocol", "model", "upgrade", "online", "console", "ui",
          "pages", "app"]
RANK = {name: i for i, name in enumerate(LAYERS)}
LIBRARIES = {
    "kt9_log": "debug", "kt9_config": "config", "kt9_codec": "codec", "kt9_link": "link",
    "kt9_protocol": "protocol", "kt9_model": "model", "kt9_upgrade_engine": "upgrade", "kt9_online": "online",
    "kt9_console": "console", "kt9_ui": "ui", "kt9_pages": "pages", "kt9_app": "app",
}
NO_WIDGETS = {"online", "console"}
NO_QT = {"codec"}
NO_NETWORK = {"ui", "pages", "app"}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|ui)$")
# A form names the header of each custom widget it uses; uic turns it into an include.
QUOTED = re.compile(r'^\s*(?:#\s*include\s+"([^"]+)"|<header>([^<]+)</header>)', re.M)
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)
WIDGET_HEADER = re.compile(r"^(QtWidgets/|Q(Widget|Dialog|MessageBox|Application|MainWindow|Label|PushButton|"
                           r"FileDialog|LineEdit|Layout|[HV]BoxLayout|GridLayout|ProgressBar|TextBrowser|"
                           r"Web[A-Za-z]*|Style|Menu|Action)\b)")
NETWORK_HEADER = re.compile(r"^(QtNetwork\b|Q(Network|Ssl|Http|Dns|Dtls|Rest)[A-Za-z]*\b|"
                            r"Q(HostAddress|HostInfo|TcpSocket|TcpServer|UdpSocket|LocalSocket|LocalServer|"
                            r"AbstractSocket|SctpSocket|SctpServer|Authenticator|OcspResponse|PasswordDigestor)\b)")
LINK = re.compile(r"target_link_libraries\(\s*(\w+)([^)]*)\)", re.S)


def quoted(text):
    return [a or b for a, b in QUOTED.findall(text)]


def generated(name):
    return name.startswith("ui_") or name.endswith(".moc")


def sources(top):
    for folder, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build"))
        for f in sorted(files):
            if SOURCE.search(f):
                yield os.path.join(folder, f)


def check_src(root, problems):
    src = os.path.join(root, "src")
    count = 0
    for path in sources(src):
        rel = os.path.relpath(path, root)
        layer = os.path.relpath(path, src).split(os.sep)[0]
        if layer not in RANK:
            problems.append(f"{rel}: folder '{layer}' is no layer (known: {' '.join(LAYERS)})")
            continue
        text = open(path, encoding="utf-8", errors="replace").read()
        for name in quoted(text):
            count += 1
            if generated(name):
                continue
            target = name.split("/")[0]
            if "/" not in name or target not in RANK:
                problems.append(f'{rel}: include "{name}" is not rooted at src/ (write "<layer>/{name}")')
                continue
            # A header made at configure time stands under src/ as its template.
            if not os.path.isfile(os.path.join(src, name)) and not os.path.isfile(os.path.join(src, name + ".in")):
                problems.append(f'{rel}: include "{name}" names no file under src/')
                continue
            if RANK[target] > RANK[layer]:
                problems.append(f'{rel}: include "{name}" points up ({layer} may not include {target})')
        for name in ANGLED.findall(text):
            if layer in NO_QT and re.match(r"Q[A-Za-z]|Qt", name):
                problems.append(f"{rel}: <{name}>: the {layer} library uses no Qt")
            elif layer in NO_WIDGETS and WIDGET_HEADER.match(name):
                problems.append(f"{rel}: <{name}>: the {layer} library uses no widgets")
            elif layer in NO_NETWORK and NETWORK_HEADER.match(name):
                problems.append(f"{rel}: <{name}>: the {layer} library uses no Qt Network (the online classes do)")
    return count


def check_cmake(root, problems):
    src = os.path.join(root, "src")
    for layer in LAYERS:
        lists = os.path.join(src, layer, "CMakeLists.txt")
        if not os.path.isfile(lists):
            continue
        rel = os.path.relpath(lists, root)
        text = open(lists, encoding="utf-8").read()
        for target, args in LINK.findall(text):
            for word in args.split():
                dep = LIBRARIES.get(word)
                if dep and RANK[dep] > RANK[layer]:
                    problems.append(f"{rel}: {target} links {word}, a layer above ({dep} over {layer})")
                if layer in NO_WIDGETS and word == "Qt6::Widgets":
                    problems.append(f"{rel}: {target} links Qt6::Widgets; the {layer} library uses no widgets")
                if layer in NO_NETWORK and word == "Qt6::Network":
                    problems.append(f"{rel}: {target} links Qt6::Network; the {layer} library uses no Qt Network")
                if layer in NO_QT and word.startswith("Qt6::"):
                    problems.append(f"{rel}: {target} links {word}; the {layer} library uses no Qt")


def check_outside(root, problems):
    count = 0
    src = os.path.join(root, "src")
    for top in ("tests", "tools", "bench", "fuzz"):
        for path in sources(os.path.join(root, top)):
            rel = os.path.relpath(path, root)
            here = os.path.dirname(path)
            text = open(path, encoding="utf-8", errors="replace").read()
            for name in quoted(text):
                count += 1
                if generated(name) or os.path.isfile(os.path.join(here, name)):
                    continue
                if "/" in name:
                    continue
                hint = " (rooted at src/)" if any(
                    os.path.isfile(os.path.join(d, name)) for d, _, _ in os.walk(src)) else ""
                problems.append(f'{rel}: include "{name}" is neither in its own folder nor a rooted path{hint}')
    return count


def check(root):
    problems = []
    count = check_src(root, problems)
    check_cmake(root, problems)
    count += check_outside(root, problems)
    return problems, count


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def self_test():
    """A small clean tree passes; each fault added to it alone fails."""
    clean = {
        "src/debug/log.h": "#pragma once\n",
        "src/codec/framecodec.h": '#pragma once\n#include "debug/log.h"\n#include <cstdint>\n',
        "src/ui/qresources.h": '#pragma once\n#include "codec/framecodec.h"\n#include <QWidget>\n',
        "src/pages/qtabpage.h": '#pragma once\n#include "ui/qresources.h"\n',
        "src/pages/basic/page.cpp": '#include "pages/qtabpage.h"\n#include "ui_page.h"\n',
        "src/pages/basic/page.ui": "<ui>\n  <header>ui/qresources.h</header>\n</ui>\n",
        "src/online/client.h": '#pragma once\n#include <QNetworkReply>\n',
        "src/app/main.cpp": '#include "pages/qtabpage.h"\n',
        "src/ui/CMakeLists.txt": "target_link_libraries(kt9_ui PUBLIC kt9_codec Qt6::Widgets)\n",
        "tests/pages/own.h": "#pragma once\n",
        "tests/pages/test.cpp": '#include "own.h"\n#include "pages/qtabpage.h"\n#include "support/x.h"\n',
    }
    faults = {
        "an upward include": ("src/pages/qtabpage.h", '#pragma once\n#include "app/startup.h"\n'),
        "a bare include in src": ("src/pages/basic/page.cpp", '#include "qtabpage.h"\n'),
        "a bare include of a src header in a test": ("tests/pages/test.cpp", '#include "qtabpage.h"\n'),
        "a bare header in a form": ("src/pages/basic/page.ui", "<ui>\n  <header>qresources.h</header>\n</ui>\n"),
        "widgets in online": ("src/online/client.h", "#pragma once\n#include <QDialog>\n"),
        "Qt in the codec": ("src/codec/framecodec.h", "#pragma once\n#include <QString>\n"),
        "a library linked upwards": ("src/ui/CMakeLists.txt", "target_link_libraries(kt9_ui PUBLIC kt9_pages)\n"),
        "a network header in a dialog": ("src/ui/qresources.h", "#pragma once\n#include <QNetworkReply>\n"),
        "a socket in the entry point": ("src/app/main.cpp", "#include <QtNetwork/QTcpSocket>\n"),
        "the network module linked by a page": ("src/pages/CMakeLists.txt",
                                                "target_link_libraries(kt9_pages PRIVATE Qt6::Network)\n"),
        "a folder that is no layer": ("src/misc/x.h", "#pragma once\n"),
    }
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "clean")
        for rel, text in clean.items():
            write(base, rel, text)
        write(base, "src/app/startup.h", "#pragma once\n")
        problems, _ = check(base)
        if problems:
            print("self-test: the clean tree fails:\n  " + "\n  ".join(problems))
            failures += 1
        for what, (rel, text) in faults.items():
            tree = os.path.join(tmp, re.sub(r"\W+", "_", what))
            shutil.copytree(base, tree)
            write(tree, rel, text)
            problems, _ = check(tree)
            if problems:
                print(f"self-test: {what}: caught ({problems[0]})")
            else:
                print(f"self-test: {what}: NOT caught")
                failures += 1
    print("self-test: " + ("ok" if failures == 0 else f"{failures} rule(s) failed"))
    return 0 if failures == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    problems, count = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print(f"layers: {len(problems)} problem(s)")
        return 1
    print(f"layers: ok ({count} includes checked)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
