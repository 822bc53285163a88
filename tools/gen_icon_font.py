#!/usr/bin/python3
# Writes src/fonts/icons.ttf, the icon font that quoll carries when the build
# is not given the complete "Symbols Nerd Font Mono": the glyphs of quoll's
# Nerd icon table (read from src/ui/icons.cpp), taken from the Material
# Design Icons webfont of the npm package @mdi/font, whose code points are
# the ones Nerd Fonts gives those icons. The result is a small monospaced
# TrueType font named like the Nerd Fonts one, so that terminals configured
# with that name find it. The file is committed, so a build needs no
# network. To regenerate it (Debian package python3-fontforge):
#
#   dir=$(mktemp -d)
#   (cd "$dir" && npm pack @mdi/font@7.4.47 && tar xzf mdi-font-7.4.47.tgz)
#   /usr/bin/python3 tools/gen_icon_font.py "$dir/package"
#   rm -rf "$dir"
import json
import os
import re
import sys

os.environ.setdefault("SOURCE_DATE_EPOCH", "0")  # no build time inside the file
import fontforge  # noqa: E402

FAMILY = "Symbols Nerd Font Mono"

def main():
    if len(sys.argv) != 2:
        sys.exit("usage: python3 tools/gen_icon_font.py <path of the unpacked @mdi/font package>")
    pkg = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "src/ui/icons.cpp"), encoding="utf-8") as f:
        points = sorted({int(m, 16) for m in re.findall(r"\b0x(F[0-9A-F]{4})\b", f.read())})
    if len(points) < 40:
        sys.exit("the Nerd icon table was not found in src/ui/icons.cpp")
    version = json.load(open(os.path.join(pkg, "package.json")))["version"]

    font = fontforge.open(os.path.join(pkg, "fonts/materialdesignicons-webfont.ttf"))
    for cp in points:
        if cp not in font:
            sys.exit("U+%X is not in the Material Design Icons font" % cp)
    font.selection.none()
    for cp in points:
        font.selection.select(("more", "unicode"), cp)
    font.selection.invert()
    for g in font.selection.byGlyphs:
        if g.glyphname not in (".notdef",):
            font.removeGlyph(g)

    # Every glyph one advance wide: a monospaced font for terminal cells.
    width = font.em
    for g in font.glyphs():
        g.width = width
    font.os2_panose = (2, 0, 5, 9, 0, 0, 0, 0, 0, 0)  # proportion 9: monospaced
    font.familyname = FAMILY
    font.fontname = "SymbolsNerdFontMono-Regular"
    font.fullname = FAMILY
    font.weight = "Regular"
    font.version = version
    font.copyright = ("Material Design Icons by Pictogrammers, Apache License 2.0; "
                      "subset made for quoll from @mdi/font %s" % version)
    font.sfnt_names = ()
    font.appendSFNTName("English (US)", "License",
                        "Licensed under the Apache License, Version 2.0")
    font.appendSFNTName("English (US)", "UniqueID", "quoll %s %s" % (FAMILY, version))
    out = os.path.join(root, "src/fonts/icons.ttf")
    font.generate(out, flags=("opentype",))
    print("wrote %s: %d glyphs, %d bytes" % (out, len(points), os.path.getsize(out)))

main()
