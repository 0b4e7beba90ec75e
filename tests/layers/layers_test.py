"""The tree's layers, as the includes show them: one folder a library, no
folder that includes one above it, other folders' headers only where they
are a library's public face (directly or through other headers), and each
host library included from its own rooms: each a folder and the folders
under it. The sequence reader stands apart from the graphics layer, and the
text helpers below both stand alone.

usage: layers_test.py SOURCEROOT LAYERSFILE
"""

import os
import re
import sys
import unittest

ROOT, LAYERS = (os.path.abspath(p) for p in sys.argv[1:3])

# The host libraries, by the headers that name them, and the rooms that may
# include each: a folder and those under it. zlib is the terminal's (kitty's
# compressed pictures) and gzip's (its members inflated where isa-l is not
# built in).
HOSTLIBRARIES = {
    "SDL2": (re.compile(r"SDL[_a-z0-9]*\.h$"), {"graphics/displays/window"}),
    "Xlib": (re.compile(r"X11/"), {"graphics/displays/window"}),
    "libsixel": (re.compile(r"sixel\.h$"), {"graphics/displays/terminal"}),
    "zlib": (re.compile(r"(^|/)zlib\.h$"), {"graphics/displays/terminal", "main/stream/gzip"}),
    "isa-l": (re.compile(r"isa-l[/.]"), {"main/stream/gzip"}),
    "libdeflate": (re.compile(r"libdeflate\.h$"), {"main/stream/gzip"}),
    "liblzma": (re.compile(r"(^|/)lzma\.h$"), {"main/stream/xz"}),
    "libzstd": (re.compile(r"(^|/)zstd(_errors)?\.h$"), {"main/stream/zstd"}),
    "libbz2": (re.compile(r"(^|/)bzlib\.h$"), {"main/stream/bzip2"}),
}

# The host's headers (C and POSIX, <name.h>) that each of these folders may
# include, and no other: the framebuffer and the memory display are plain
# C++, the fonts reach the host only to read the layer's small files (and
# to find them beside the program, on macOS through its loader), the text
# helpers only to write to a descriptor.
ROOMHOSTHEADERS = {
    # The compiler's own view of the processor, for the plot's steps.
    "graphics/framebuffer": {"cpuid.h"},
    "graphics/fonts": {"fcntl.h", "sys/stat.h", "unistd.h", "mach-o/dyld.h"},
    "graphics/displays/memory": set(),
    "main/text": {"unistd.h"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layers():
    """Folder -> its public headers, from the build's list."""
    result = {}
    with open(LAYERS) as f:
        for line in f:
            words = line.split()
            if len(words) >= 2:
                result[words[1]] = set(words[2:])
    return result


def inside(folder, top):
    """Whether folder is top or lies under it."""
    return folder == top or folder.startswith(top + "/")


def internal(known, name):
    """Whether name, as included, is a header its library keeps to itself."""
    folder = os.path.dirname(name)
    return folder in known and name.endswith(".h") and name not in known[folder]


def sources():
    """(path from the root, its folder, its includes as (kind, name))."""
    for folder, _, files in os.walk(ROOT):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            relative = os.path.relpath(path, ROOT)
            yield relative, os.path.dirname(relative), INCLUDE.findall(text)


class Layers(unittest.TestCase):
    def test_every_source_folder_is_a_library(self):
        known = layers()
        for path, folder, _ in sources():
            if path == "main.cpp":
                continue
            self.assertIn(folder, known, path + " lies in no library's folder")

    def test_other_folders_are_seen_through_their_public_headers(self):
        known = layers()
        for path, folder, includes in sources():
            for kind, name in includes:
                if kind != '"':
                    continue
                other = os.path.dirname(name)
                if other == folder:
                    continue
                self.assertIn(other, known, f"{path} includes {name}, of no library")
                self.assertIn(name, known[other],
                              f"{path} includes {name}, which is internal to {other}")

    def test_a_public_header_includes_no_internal_one_of_its_folder(self):
        known = layers()
        for path, folder, includes in sources():
            if path not in known.get(folder, ()):
                continue
            for kind, name in includes:
                if kind == '"' and os.path.dirname(name) == folder:
                    self.assertFalse(internal(known, name),
                                     f"{path} is public but includes {name}, internal to {folder}")

    def test_no_folder_reaches_another_ones_internal_header_through_public_ones(self):
        known = layers()
        direct = {path: [name for kind, name in includes if kind == '"']
                  for path, _, includes in sources()}
        reached = {}

        def reach(header):
            """Every header of the tree that including header brings in."""
            if header not in reached:
                reached[header] = set()
                for name in direct.get(header, ()):
                    if name in direct:
                        reached[header] |= {name} | reach(name)
            return reached[header]

        for path, folder, _ in sources():
            for name in sorted(reach(path)):
                if os.path.dirname(name) != folder:
                    self.assertFalse(internal(known, name),
                                     f"{path} brings in {name}, internal to "
                                     f"{os.path.dirname(name)}")

    def test_the_sequence_reader_includes_nothing_of_the_graphics(self):
        for path, folder, includes in sources():
            if not inside(folder, "main/sequence"):
                continue
            for _, name in includes:
                self.assertFalse(inside(os.path.dirname(name), "graphics"),
                                 f"{path} includes {name}, of the graphics layer")

    def test_the_text_helpers_include_nothing_of_the_program_outside_them(self):
        known = layers()
        for path, folder, includes in sources():
            if not inside(folder, "main/text"):
                continue
            for _, name in includes:
                other = os.path.dirname(name)
                if other in known or os.path.exists(os.path.join(ROOT, name)):
                    self.assertTrue(inside(other, "main/text"), f"{path} includes {name}")

    def test_each_new_room_includes_only_the_host_headers_it_is_given(self):
        for path, folder, includes in sources():
            for room, allowed in ROOMHOSTHEADERS.items():
                if folder != room:
                    continue
                for kind, name in includes:
                    if kind == "<" and name.endswith(".h"):
                        self.assertIn(name, allowed, f"{path} includes <{name}>")

    def test_no_folder_includes_one_above_it(self):
        arrows = {}
        for _, folder, includes in sources():
            for kind, name in includes:
                other = os.path.dirname(name)
                if kind == '"' and other != folder:
                    arrows.setdefault(folder, set()).add(other)
        # Depth-first: a folder met again on the way down is a circle.
        state = {}

        def visit(folder, path):
            state[folder] = "open"
            for other in sorted(arrows.get(folder, ())):
                if state.get(other) == "open":
                    self.fail("the folders include each other: " + " -> ".join(path + [other]))
                if other not in state:
                    visit(other, path + [other])
            state[folder] = "done"

        for folder in sorted(arrows):
            if folder not in state:
                visit(folder, [folder])

    def test_the_plot_includes_nothing_of_the_program(self):
        # The plot reads through its own input (chaos/input), which the
        # sequence reader and the file stream give: it knows neither.
        for path, folder, includes in sources():
            if folder != "chaos" and not folder.startswith("chaos/"):
                continue
            for kind, name in includes:
                if kind == '"':
                    self.assertFalse(name.startswith("main/"),
                                     f"{path} includes {name}, of the program above the plot")

    def test_each_host_library_is_included_from_its_own_rooms(self):
        for path, folder, includes in sources():
            for kind, name in includes:
                if kind != "<":
                    continue
                for library, (pattern, homes) in HOSTLIBRARIES.items():
                    if pattern.search(name):
                        self.assertTrue(any(inside(folder, home) for home in homes),
                                        f"{path} includes {library} ({name}), which is "
                                        f"{' and '.join(sorted(homes))}'s")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
