#!/usr/bin/env python3
"""The layering check on small trees of its own: what it lets through and
what it stops, with the file, the include and the rule in its report."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-layering")


class LayeringCheck(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        self.libraries = []
        # low <- mid <- top, and a platform library over top.
        self.add("low", [], {"low/low.h": [], "low/low.cpp": ["low/low.h"]})
        self.add("mid", ["low"], {"mid/mid.h": ["low/low.h"], "mid/mid.cpp": ["mid/mid.h"]})
        self.add("top", ["mid"], {"top/top.cpp": ["low/low.h", "mid/mid.h"]})
        self.add("imp", ["top"], {"imp/imp.cpp": ["<SDL.h>", "low/low.h"]}, platform=True)

    def tearDown(self):
        self.scratch.cleanup()

    def add(self, name, deps, files, platform=False):
        for path, includes in files.items():
            self.write(path, includes)
        self.libraries.append((name, deps, ["src/" + path for path in files], platform))

    def write(self, path, includes):
        full = os.path.join(self.root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as source:
            source.write("// " + path + "\n")
            for header in includes:
                source.write(f"#include {header}\n" if header.startswith("<") else f'#include "{header}"\n')

    def check(self):
        manifest = os.path.join(self.root, "layering.txt")
        with open(manifest, "w", encoding="utf-8") as out:
            for name, deps, files, platform in self.libraries:
                out.write(f"{'platform' if platform else 'library'} {name}\ndeps {' '.join(deps)}\n"
                          f"files {' '.join(files)}\n\n")
        run = subprocess.run([sys.executable, CHECK, manifest, self.root], capture_output=True, text=True)
        return run.returncode, run.stdout

    def test_declared_and_transitive_includes_pass(self):
        code, out = self.check()
        self.assertEqual(code, 0, out)
        self.assertIn("no violations", out)

    def test_include_of_a_library_above_fails_with_file_include_and_rule(self):
        self.write("low/low.cpp", ["low/low.h", "top/top.h"])
        self.write("top/top.h", [])
        self.libraries[2][2].append("src/top/top.h")
        code, out = self.check()
        self.assertEqual(code, 1, out)
        self.assertIn('src/low/low.cpp:3: #include "top/top.h": src/top/top.h belongs to top, '
                      "which low does not depend on (it declares nothing)", out)
        self.assertEqual(out.count("layering: src/"), 1, out)

    def test_platform_headers_only_in_the_platform_layer(self):
        self.write("mid/mid.cpp", ["mid/mid.h", "<GL/gl.h>", "<portaudio.h>", "<vector>"])
        code, out = self.check()
        self.assertEqual(code, 1, out)
        self.assertIn("src/mid/mid.cpp:3: #include <GL/gl.h>: only the platform layer", out)
        self.assertIn("src/mid/mid.cpp:4: #include <portaudio.h>", out)
        self.assertNotIn("<vector>", out)
        self.assertNotIn("imp.cpp", out)

    def test_clipper_only_in_the_platform_layer(self):
        self.write("mid/mid.cpp", ["mid/mid.h", "<polyclipping/clipper.hpp>", "<clipper.hpp>"])
        self.write("imp/imp.cpp", ["<polyclipping/clipper.hpp>", "low/low.h"])
        code, out = self.check()
        self.assertEqual(code, 1, out)
        self.assertIn("src/mid/mid.cpp:3: #include <polyclipping/clipper.hpp>: only the platform layer", out)
        self.assertIn("src/mid/mid.cpp:4: #include <clipper.hpp>: only the platform layer", out)
        self.assertNotIn("imp.cpp", out)

    def test_font_and_codec_libraries_only_in_the_platform_layer(self):
        self.write("mid/mid.cpp", ["mid/mid.h", "<ft2build.h>", "<freetype/freetype.h>", "<stb/stb_image.h>",
                                   "<stb_vorbis.h>"])
        self.write("imp/imp.cpp", ["<ft2build.h>", "<stb/stb_image.h>", "low/low.h"])
        code, out = self.check()
        self.assertEqual(code, 1, out)
        for line, header in ((3, "<ft2build.h>"), (4, "<freetype/freetype.h>"), (5, "<stb/stb_image.h>"),
                             (6, "<stb_vorbis.h>")):
            self.assertIn(f"src/mid/mid.cpp:{line}: #include {header}: only the platform layer", out)
        self.assertNotIn("imp.cpp", out)

    def test_header_in_no_library_fails(self):
        self.write("mid/loose.h", [])
        self.write("mid/mid.cpp", ["mid/mid.h", "mid/loose.h"])
        code, out = self.check()
        self.assertEqual(code, 1, out)
        self.assertIn('src/mid/mid.cpp:3: #include "mid/loose.h": the header belongs to no library', out)

    def test_undeclared_library_fails(self):
        self.libraries[0] = ("low", ["missing"], self.libraries[0][2], False)
        code, out = self.check()
        self.assertEqual(code, 1, out)
        self.assertIn("low: declares missing, which is not a library", out)


if __name__ == "__main__":
    unittest.main()
