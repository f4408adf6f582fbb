#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer listed after its own.

Usage: layer_check.py --src DIR --layers LAYER... [--library FOLDER]... [--link FOLDER=FOLDER]...

CMake passes the layer order (KARVELO_LAYERS) and the libraries it builds under src/: each
library's folder (relative to src/) and, for each link between two of them, the folder that
links and the folder it links. The rules:

1. A file belongs to the library of the deepest library folder that holds it, and to the layer
   named by its first folder under src/. Every folder directly under src/ must be a layer.
2. Files at the root of src/ (the executable's entry) are above every layer and may include
   anything; no layer may include them.
3. A file may include headers of its own layer and of the layers listed before it.
4. Inside one layer, a folder that is a library of its own (e.g. a front end beside the layer's
   core) takes its place from what it links: a file may include a header of another library of
   its layer only when its library links that one, directly or through other libraries.

5. A header and the headers it includes, or the headers one file includes, have file names of
   their own: two headers of one name (json/record.h and store/record.h) read as one file in
   the include graph, which then shows arrows that are not there.

6. A check that has checked nothing fails: no source file, no include of our headers, no
   library, or a file of a layer that lies in no library's folder (a walk of the build that
   missed libraries).

Includes are read from the lines `#include "..."` and `#include <...>`. A quoted name is looked
up beside the including file first, then under src/; one that is in neither place but starts
with a layer's folder is generated into the build folder and counts by its name. A name in angle
brackets counts only when it names a file under src/, so system headers such as <net/if.h> never
do. Prints each breach as `file:line: ...` and exits 1 when there is one.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", required=True)
    parser.add_argument("--layers", nargs="+", required=True)
    parser.add_argument("--library", action="append", default=[])
    parser.add_argument("--link", action="append", default=[])
    return parser.parse_args()


def links_closure(libraries, links):
    """Maps each library folder to every library folder it reaches through its links."""
    direct = {library: set() for library in libraries}
    for link in links:
        user, used = link.split("=", 1)
        direct.setdefault(user, set()).add(used)
    reached = {}
    for library in direct:
        seen, todo = set(), [library]
        while todo:
            for used in direct.get(todo.pop(), ()):
                if used not in seen:
                    seen.add(used)
                    todo.append(used)
        reached[library] = seen
    return reached


def owning_library(folder, libraries):
    """The deepest library folder holding `folder`, else its layer's folder."""
    while folder and folder not in libraries:
        folder = os.path.dirname(folder)
    return folder


def header_path(kind, name, including_folder, src, layers):
    """The header's path relative to src/, or None when it is not one of ours."""
    if kind == '"':
        beside = os.path.normpath(os.path.join(including_folder, name))
        if os.path.isfile(os.path.join(src, beside)):
            return beside
    path = os.path.normpath(name)
    if path.startswith(".."):
        return None
    if os.path.isfile(os.path.join(src, path)):
        return path
    if kind == '"' and layer_of(path) in layers:
        return path  # generated into the build folder
    return None


def layer_of(path):
    """The first folder of a path relative to src/ ("" at the root of src/)."""
    return path.split("/", 1)[0] if "/" in path else ""


def check_include(file, line, name, header, layers, libraries, reached):
    """The breach an include makes, as a message, or None."""
    own_layer, header_layer = layer_of(file), layer_of(header)
    if own_layer not in layers:
        return None  # the root of src/, or a folder reported as not a layer
    if header_layer == "":
        return (f'{file}:{line}: layer {own_layer} includes "{name}" from the root of src/, '
                f"which is above every layer")
    if header_layer not in layers:
        return None  # a folder reported as not a layer
    if layers.index(header_layer) > layers.index(own_layer):
        return (f'{file}:{line}: layer {own_layer} includes "{name}" of layer {header_layer}, '
                f"which is listed after it")
    if header_layer != own_layer:
        return None
    own_library = owning_library(os.path.dirname(file), libraries) or own_layer
    header_library = owning_library(os.path.dirname(header), libraries) or header_layer
    if own_library == header_library or header_library in reached.get(own_library, ()):
        return None
    return (f'{file}:{line}: library {own_library} (layer {own_layer}) includes "{name}" of '
            f"library {header_library}, which it does not link")


def source_files(src):
    for folder, subfolders, files in os.walk(src):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), src)


def main():
    options = parse_arguments()
    src, layers = options.src, options.layers
    libraries = set(options.library)
    reached = links_closure(libraries, options.link)

    breaches = []
    for entry in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, entry)) and entry not in layers:
            breaches.append(f"src/{entry}/: a folder that is not a layer of KARVELO_LAYERS "
                            f"({' '.join(layers)})")
    if not libraries:
        breaches.append("no library of src/ was named (--library): the build's walk found none")
    files = includes = 0
    for file in source_files(src):
        files += 1
        if libraries and layer_of(file) in layers and not owning_library(os.path.dirname(file),
                                                                          libraries):
            breaches.append(f"src/{file}: in no library's folder of those named (--library)")
        # The headers of this file by file name, the file itself first when it is a header.
        named = {os.path.basename(file): file} if file.endswith((".h", ".hpp")) else {}
        with open(os.path.join(src, file), encoding="utf-8", errors="replace") as text:
            for line, content in enumerate(text, 1):
                match = INCLUDE.match(content)
                if not match:
                    continue
                kind, name = match.groups()
                header = header_path(kind, name, os.path.dirname(file), src, layers)
                if header is None:
                    continue
                includes += 1
                breach = check_include(file, line, name, header, layers, libraries, reached)
                if breach:
                    breaches.append("src/" + breach)
                namesake = named.setdefault(os.path.basename(header), header)
                if namesake != header:
                    breaches.append(f'src/{file}:{line}: "{name}" has the file name of '
                                    f"src/{namesake}: the include graph takes them for one")
    if files == 0:
        breaches.append(f"{src}: no source file to check")
    elif includes == 0:
        breaches.append(f"{src}: no include of our headers found in {files} files")

    for breach in breaches:
        print(breach)
    print(f"{files} files, {includes} includes of our headers checked against the layers "
          f"{' < '.join(layers)}: {len(breaches)} breach(es)")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
