"""The keyboards the atlas draws: rows of (keycode, width in key units),
None for a gap, (None, width) for an empty space. A pc105 keyboard, and the
keyboards whose models have keys of their own (ABNT2 and JIS)."""

FUNCTION_ROW = [(9, 1), None, (67, 1), (68, 1), (69, 1), (70, 1), None, (71, 1), (72, 1),
                (73, 1), (74, 1), None, (75, 1), (76, 1), (95, 1), (96, 1), None, (107, 1),
                (78, 1), (127, 1)]
DIGITS = [(c, 1) for c in range(10, 22)]
TAB_ROW = [(23, 1.5)] + [(c, 1) for c in range(24, 36)] + [(36, 1.5), None, (119, 1),
                                                          (115, 1), (117, 1), None, (79, 1),
                                                          (80, 1), (81, 1), (86, 1)]
HOME_ROW = [(66, 1.75)] + [(c, 1) for c in range(38, 49)] + [(51, 1), (None, 1.25), None,
                                                            (None, 3), None]
KEYPAD_HOME = [(83, 1), (84, 1), (85, 1)]
LETTERS_BELOW = [(c, 1) for c in range(52, 62)]
ARROW_UP = [None, (None, 1), (111, 1), (None, 1), None, (87, 1), (88, 1), (89, 1), (104, 1)]
NAVIGATION = [None, (118, 1), (110, 1), (112, 1), None, (77, 1), (106, 1), (63, 1), (82, 1)]
ARROWS = [None, (113, 1), (116, 1), (114, 1), None, (90, 2), (91, 1)]

PC105 = [
    FUNCTION_ROW,
    [(49, 1)] + DIGITS + [(22, 2)] + NAVIGATION,
    TAB_ROW,
    HOME_ROW + KEYPAD_HOME,
    [(50, 1.25), (94, 1)] + LETTERS_BELOW + [(62, 2.75)] + ARROW_UP,
    [(37, 1.25), (133, 1.25), (64, 1.25), (65, 6.25), (108, 1.25), (134, 1.25), (135, 1.25),
     (105, 1.25)] + ARROWS,
]
# ABNT2: a key right of the slash (97, AB11), a short right Shift, and the
# keypad's separator (129) below its plus.
ABNT2 = PC105[:3] + [
    HOME_ROW + KEYPAD_HOME + [(129, 1)],
    [(50, 1.25), (94, 1)] + LETTERS_BELOW + [(97, 1), (62, 1.75)] + ARROW_UP,
    PC105[5],
]
# JIS (106 keys): the yen key (132) before a short Backspace, no key left of
# Z but the ro key (97) right of the slash, and Muhenkan (102), Henkan (100)
# and Hiragana/Katakana (101) around a short space bar.
JP106 = [
    FUNCTION_ROW,
    [(49, 1)] + DIGITS + [(132, 1), (22, 1)] + NAVIGATION,
    TAB_ROW,
    HOME_ROW + KEYPAD_HOME,
    [(50, 2.25)] + LETTERS_BELOW + [(97, 1), (62, 1.75)] + ARROW_UP,
    [(37, 1.5), (64, 1.25), (102, 1.25), (65, 4.5), (100, 1.25), (101, 1.25), (108, 1.25),
     (135, 1.25), (105, 1.5)] + ARROWS,
]
KEYBOARDS = {"pc105": PC105, "abnt2": ABNT2, "jp106": JP106}


def keyboard(model):
    """The rows of the keyboard of this model (pc105 for the others)."""
    return KEYBOARDS.get(model, PC105)
