"""The keyboard pictures, docs/keys-LAYOUT.svg: what each key gives on x11
alone, with Shift and with AltGr, coloured by kind, marked where a desktop
differs; and the keyboard of a layout's model, which the page draws too."""

import html
import re

from atlas import keyboards
from atlas import rows as atlas_rows
from atlas.data import REFERENCE, cell, differs, sweep_levels
from atlas.text import SHORT_NAMES, kind_and_label, layout_title

UNIT, GAP, PAD = 56, 14, 10
COLOURS = {"char": "#cfe3ff", "named": "#ffe59a", "nothing": "#e6e6e6", "other": "#ffffff"}


def keyboard_rows(atlas, layout):
    """The keyboard drawn for the layout (its model's): its lines of
    (keycode, width), and a line or more of the swept keycodes that the
    keyboard has not."""
    sweep = sweep_levels(atlas, layout)
    board = keyboards.keyboard(atlas_rows.MODELS[layout])
    placed = set(key[0] for line in board for key in line if key and key[0])
    extra = [code for code in sorted(sweep) if code not in placed]
    return board, [[(code, 1) for code in extra[i:i + 22]] for i in range(0, len(extra), 22)]


def svg(atlas, layout):
    sweep = sweep_levels(atlas, layout)
    board, extra = keyboard_rows(atlas, layout)
    lines = board + extra
    parts, width, y = [], 0, PAD + 20
    for n, line in enumerate(lines):
        x = PAD
        if n == len(board) and extra:
            y += GAP
            parts.append('<text x="%d" y="%d" class="t">Other keycodes in the sweep:</text>'
                         % (PAD, y + 4))
            y += 10
        for key in line:
            if key is None:
                x += GAP
                continue
            code, size = key
            if code is not None:
                parts.append(draw_key(atlas, layout, code, sweep.get(code), x, y, size))
            x += size * UNIT
        width = max(width, x)
        y += UNIT + (GAP if n == 0 else 0)
    legend = [("char", "a character byte"), ("named", "a named line"),
              ("nothing", "nothing"), ("other", "not swept (modifier, lock, unmapped)")]
    x = PAD
    for kind, text in legend:
        parts.append('<rect x="%d" y="%d" width="14" height="14" fill="%s" stroke="#555"/>'
                     '<text x="%d" y="%d" class="t">%s</text>' % (x, y + 6, COLOURS[kind], x + 18,
                                                                  y + 18, text))
        x += 18 + 8 * len(text) + 20
    parts.append('<rect x="%d" y="%d" width="14" height="14" fill="none" stroke="#d00000" '
                 'stroke-width="3"/><text x="%d" y="%d" class="t">a desktop differs</text>'
                 % (x, y + 6, x + 18, y + 18))
    height = y + 30
    title = "What GLUT delivers on x11: %s" % layout_title(layout, {})
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '<style>text{font-family:DejaVu Sans,sans-serif}.t{font-size:12px}'
            '.c{font-size:9px;fill:#666}.l{font-size:14px}.s{font-size:11px;fill:#333}</style>\n'
            '<rect width="100%%" height="100%%" fill="white"/>\n'
            '<text x="%d" y="%d" class="l">%s</text>\n%s\n</svg>\n'
            % (width + PAD, height, width + PAD, height, PAD, PAD + 10, html.escape(title),
               "\n".join(parts)))


def draw_key(atlas, layout, code, levels, x, y, size):
    w, h = size * UNIT - 4, UNIT - 4
    syms = atlas["keymaps"][layout].get(str(code), [None])
    if not levels:
        name = re.sub(r"_[LR]$", "", syms[0] or "")
        name = SHORT_NAMES.get(name, name)
        return ('<g><rect x="%d" y="%d" width="%d" height="%d" rx="4" fill="%s" stroke="#999"/>'
                '<text x="%d" y="%d" class="c">%d</text><text x="%d" y="%d" class="s">%s</text></g>'
                % (x, y, w, h, COLOURS["other"], x + 3, y + 10, code, x + 4, y + 30,
                   html.escape(name[:8 * int(size)])))
    kind, top = kind_and_label(cell(atlas, levels["alone"], REFERENCE))
    marked = any(differs(atlas, row, c) for row in levels.values() for c in atlas["desktops"])
    stroke = 'stroke="#d00000" stroke-width="3"' if marked else 'stroke="#555"'
    texts = ['<text x="%d" y="%d" class="c">%d</text>' % (x + 3, y + 10, code),
             '<text x="%d" y="%d" class="l">%s</text>' % (x + 4, y + 28, html.escape(top))]
    for n, level in enumerate(("Shift", "AltGr")):
        if level in levels:
            label = kind_and_label(cell(atlas, levels[level], REFERENCE))[1]
            if size < 1.5:  # two labels share a narrow key
                label = label[:3]
            texts.append('<text x="%d" y="%d" class="s">%s</text>'
                         % (x + 4 + n * (w // 2), y + h - 5, html.escape(label)))
    return ('<g><title>%s</title><rect x="%d" y="%d" width="%d" height="%d" rx="4" fill="%s" %s/>'
            '%s</g>' % (html.escape("keycode %d: %s" % (code, " ".join(s for s in syms if s))), x,
                        y, w, h, COLOURS[kind], stroke, "".join(texts)))
