#!/usr/bin/python3
"""Writes the glyph fuzz target's seeds (glyph-seeds/): small faces cut from the machine's DejaVu fonts under
families of their own, holding the characters the target draws. Needs Debian's python3-fonttools and
fonts-dejavu-core; run it from anywhere, it writes beside itself.

- sans-kerned.ttf  "Seed Sans" Regular: letters with kerning pairs (a 'kern' table), composed accents.
- mono-bold.ttf    "Seed Mono" Bold: a face without kerning, accents as composite glyphs.
- serif-astral.ttf "Seed Serif" Italic: a character beyond the Basic Multilingual Plane (a format 12 map).
- pair.ttc         the sans and the mono as one collection.
"""
import os

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

SOURCE = "/usr/share/fonts/truetype/dejavu"
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "glyph-seeds")
TEXT = "AV To.Wa\u00e9\u00c5 g!"


def cut(source, family, subfamily, text):
    options = subset.Options()
    options.layout_features = []
    options.hinting = False
    options.drop_tables += ["GPOS", "GSUB", "GDEF", "MATH", "FFTM", "DSIG"]
    options.legacy_kern = True
    options.name_IDs = [0, 1, 2, 4, 6, 13, 14]  # the copyright and licence notices stay with the glyphs
    options.notdef_outline = True
    font = TTFont(os.path.join(SOURCE, source))
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    names = font["name"]
    full = family if subfamily == "Regular" else family + " " + subfamily
    for record in names.names:
        if record.nameID == 1:
            record.string = family
        elif record.nameID == 2:
            record.string = subfamily
        elif record.nameID == 4:
            record.string = full
        elif record.nameID == 6:
            record.string = full.replace(" ", "-")
    return font


def main():
    os.makedirs(HERE, exist_ok=True)
    sans = cut("DejaVuSans.ttf", "Seed Sans", "Regular", TEXT)
    mono = cut("DejaVuSansMono-Bold.ttf", "Seed Mono", "Bold", TEXT)
    serif = cut("DejaVuSerif-Italic.ttf", "Seed Serif", "Italic", "g\U0001D434")
    sans.save(os.path.join(HERE, "sans-kerned.ttf"))
    mono.save(os.path.join(HERE, "mono-bold.ttf"))
    serif.save(os.path.join(HERE, "serif-astral.ttf"))
    pair = TTCollection()
    pair.fonts = [TTFont(os.path.join(HERE, "sans-kerned.ttf")), TTFont(os.path.join(HERE, "mono-bold.ttf"))]
    pair.save(os.path.join(HERE, "pair.ttc"))


if __name__ == "__main__":
    main()
