"""The words the findings and the drawings share: bytes made visible,
markdown-safe text, a layout's title and file name, a locale in words, and
what a cell is as a key's label."""

import html
import re

from atlas import gluts
from atlas import rows as atlas_rows
from desktops.programs import PRESS_LINE

POSITION = re.compile(r" at position : \(-?\d+,-?\d+\)")
CHAR_LINE = re.compile(PRESS_LINE.decode(), re.S)
NAMED = {"Pressed Backspace\n": "BS", "Pressed Enter\n": "Enter", "Pressed Escape\n": "Esc",
         "Pressed Delete\n": "Del", "Pressed F2\n": "F2", "Pressed Up\n": "Up",
         "Repeates disabled\n": "F1", "Repeats enabled\n": "F1",
         "Pressed Insert with only Ctrl and Alt\n": "Ins",
         "Pressed Insert with Ctrl and Alt\n": "Ins"}
MODIFIER_LINES = ("Shift Held\n", "Ctrl Held\n", "Alt Held\n", "a key lifted\n")
SHORT_NAMES = {"Caps_Lock": "Caps", "Num_Lock": "Num", "Scroll_Lock": "Scroll",
               "ISO_Level3_Shift": "AltGr", "Control": "Ctrl", "Multi_key": "Compose"}


def escaped(text):
    """One byte a character: control and non-ASCII bytes as escapes, line
    ends as a visible mark."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\\":
            out.append("\\\\")
        elif code < 0x20 or code >= 0x7f:
            out.append("\\x%02x" % code)
        else:
            out.append(ch)
    return "".join(out)


def md_text(text):
    return html.escape(text).replace("|", "&#124;")


def from_said(column, glut, quote=""):
    """Where a column's GLUT came from (glut: the column's, as keys.json
    names it), and where its cells hold for twin builds of it too, that
    they do and the checks that say so on every run, each in `quote`s."""
    found = gluts.twins(glut["release"], glut["backend"])
    if not found:
        return glut["source"]
    return "%s; its cells hold for %s too, checked on every run by %s" % (
        glut["source"], " and ".join(words for _, words in found),
        " and ".join("%satlas.%s.%s%s" % (quote, column, name, quote) for name, _ in found))


def layout_title(layout, env):
    title = "%s (%s)" % (atlas_rows.TITLES[layout], layout) if layout in atlas_rows.TITLES \
        else layout
    if env:
        title += " with " + ", ".join("%s=%s" % item for item in sorted(env.items()))
    return title


def page_name(layout):
    """A file name for the layout: us(dvorak) is us-dvorak."""
    return re.sub(r"[^A-Za-z0-9]+", "-", layout).strip("-")


def locale_said(locale):
    """[locale, code page] of docs/keys.json's "locales", in words."""
    name, code_page = locale
    return "%s (%s)" % (name, "code page %d" % code_page if code_page else
                        "Windows has no code page for it")


def locales_of(atlas, layout):
    """{column: the locale, in words} of the columns that type the layout
    in a locale of their own."""
    return {column: locale_said(by_layout[layout])
            for column, by_layout in atlas.get("locales", {}).items() if layout in by_layout}


def kind_and_label(cell, code_page=None):
    """What a cell is, for the picture: a character, a named line, nothing.
    With a Windows code page, a byte is labelled as its character there, and
    so are the two bytes, each a press of its own, of one character in the
    code pages that have such (Japanese ± is 0x81 0x7d in code page 932)."""
    if cell is None:
        return "other", "null"
    lines = [line for line in re.findall(r"[^\n]*\n", cell.replace("\r\n", "\n"))
             if line not in MODIFIER_LINES]
    body = "".join(lines)
    if body == "":
        return "nothing", "·"
    found = CHAR_LINE.fullmatch(body)
    chars = [CHAR_LINE.fullmatch(line) for line in lines]
    if code_page and len(lines) == 2 and all(chars):
        both = "".join(c.group(1) for c in chars).encode("latin-1")
        one = both.decode("cp%d" % code_page, errors="ignore")
        if len(one) == 1 and ord(one) >= 0x80:
            return "char", one
    if found:
        ch = found.group(1)
        if code_page and ord(ch) >= 0x80:
            ch = ch.encode("latin-1").decode("cp%d" % code_page, errors="ignore") or ch
        if ch == " ":
            return "char", "␣"
        if ch == "\t":
            return "char", "Tab"
        if ord(ch) < 0x20:
            return "char", "^" + chr(ord(ch) + 64)
        if ord(ch) == 0x7f or 0x80 <= ord(ch) < 0xa0:
            return "char", "\\x%02x" % ord(ch)
        return "char", ch
    if body in NAMED:
        return "named", NAMED[body]
    return "named", "…"
