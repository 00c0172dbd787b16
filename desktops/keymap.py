"""A keyboard layout as xkbcommon compiles it from setxkbmap's arguments:
which symbol a key gives with other keys held, for the key atlas's sweep."""

import ctypes
import shlex

_xkb = ctypes.CDLL("libxkbcommon.so.0")


class _RuleNames(ctypes.Structure):
    _fields_ = [(name, ctypes.c_char_p) for name in ("rules", "model", "layout", "variant",
                                                     "options")]


_xkb.xkb_context_new.restype = ctypes.c_void_p
_xkb.xkb_context_new.argtypes = [ctypes.c_int]
_xkb.xkb_keymap_new_from_names.restype = ctypes.c_void_p
_xkb.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.POINTER(_RuleNames),
                                           ctypes.c_int]
_xkb.xkb_state_new.restype = ctypes.c_void_p
_xkb.xkb_state_new.argtypes = [ctypes.c_void_p]
_xkb.xkb_state_unref.argtypes = [ctypes.c_void_p]
_xkb.xkb_state_update_key.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int]
_xkb.xkb_state_key_get_one_sym.restype = ctypes.c_uint32
_xkb.xkb_state_key_get_one_sym.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
_xkb.xkb_state_serialize_mods.restype = ctypes.c_uint32
_xkb.xkb_state_serialize_mods.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xkb.xkb_state_serialize_layout.restype = ctypes.c_uint32
_xkb.xkb_state_serialize_layout.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xkb.xkb_keymap_key_get_syms_by_level.argtypes = [
    ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
    ctypes.POINTER(ctypes.POINTER(ctypes.c_uint32))]
_xkb.xkb_keysym_get_name.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_size_t]
_xkb.xkb_keysym_from_name.restype = ctypes.c_uint32
_xkb.xkb_keysym_from_name.argtypes = [ctypes.c_char_p, ctypes.c_int]
_xkb.xkb_keysym_to_utf32.restype = ctypes.c_uint32
_xkb.xkb_keysym_to_utf32.argtypes = [ctypes.c_uint32]

_KEY_UP, _KEY_DOWN = 0, 1
_MODS_EFFECTIVE, _LAYOUT_EFFECTIVE = 1 << 3, 1 << 7

# The keys xdotool names as modifiers, and where a pc105 keyboard has them.
MODIFIER_KEYCODES = {"shift": 50, "ctrl": 37, "alt": 64, "super": 133}
# What a held key does for the program, by its symbol: a modifier it sees,
# or only a change of level (AltGr).
MODIFIER_OF = {"Shift_L": "shift", "Shift_R": "shift", "Control_L": "ctrl", "Control_R": "ctrl",
               "Alt_L": "alt", "Alt_R": "alt", "Meta_L": "alt", "Meta_R": "alt",
               "Super_L": "logo", "Super_R": "logo", "ISO_Level3_Shift": None,
               "ISO_Level5_Shift": None, "Mode_switch": None}
LOCKS = {"Caps_Lock", "Num_Lock", "Shift_Lock", "Scroll_Lock"}


def keysym_name(sym):
    buf = ctypes.create_string_buffer(64)
    _xkb.xkb_keysym_get_name(sym, buf, len(buf))
    return buf.value.decode()


def keycode(word):
    """The X keycode a word names, as xdotool reads it: a number of two
    digits or more (a single digit is the digit's symbol)."""
    return int(word) if word.isdigit() and len(word) > 1 and int(word) >= 8 else None


def printable(name):
    """The character a symbol types, if it is a printable one and not on
    the keypad; else None."""
    code = _xkb.xkb_keysym_to_utf32(_xkb.xkb_keysym_from_name(name.encode(), 0))
    if name.startswith("KP_") or code < 0x20 or 0x7f <= code < 0xa0:
        return None
    return chr(code)


class Keymap:
    def __init__(self, layout):
        words = layout.split()
        names = {"layout": words[0], "variant": "", "options": [], "model": "pc105"}
        for flag, value in zip(words[1::2], words[2::2]):
            key = {"-option": "options", "-variant": "variant", "-model": "model"}[flag]
            if key == "options":
                names[key].append(value)
            else:
                names[key] = value
        self._names = _RuleNames(b"evdev", names["model"].encode(), names["layout"].encode(),
                                 names["variant"].encode(), ",".join(names["options"]).encode())
        self._context = _xkb.xkb_context_new(0)
        self._keymap = _xkb.xkb_keymap_new_from_names(self._context, ctypes.byref(self._names), 0)
        if not self._keymap:
            raise ValueError("xkbcommon cannot compile the layout %r" % layout)

    def level_syms(self, keycode, levels=4):
        """The symbol names of a key at its first levels, None where it has none."""
        found = []
        for level in range(levels):
            syms = ctypes.POINTER(ctypes.c_uint32)()
            n = _xkb.xkb_keymap_key_get_syms_by_level(self._keymap, keycode, 0, level,
                                                      ctypes.byref(syms))
            found.append(keysym_name(syms[0]) if n > 0 else None)
        return found

    def table(self):
        """Every key's symbols at its first levels, by keycode."""
        return {code: self.level_syms(code) for code in range(8, 256)}

    def sym(self, keycode, held=()):
        """The symbol name the key gives while the keys `held` (keycodes) are down."""
        state = _xkb.xkb_state_new(self._keymap)
        try:
            for key in held:
                _xkb.xkb_state_update_key(state, key, 1)
            value = _xkb.xkb_state_key_get_one_sym(state, keycode)
        finally:
            _xkb.xkb_state_unref(state)
        if value == 0:
            raise ValueError("keycode %d gives no symbol here" % keycode)
        return keysym_name(value)

    def leaves_state(self, keycode, held=()):
        """Whether pressing and releasing the key while the keys `held` are
        down leaves a modifier or layout locked or latched: a lock key, or
        Japanese's Caps key with Shift, which is Caps_Lock there."""
        state = _xkb.xkb_state_new(self._keymap)
        try:
            for key in held:
                _xkb.xkb_state_update_key(state, key, _KEY_DOWN)
            found = []
            for direction in (None, _KEY_DOWN, _KEY_UP):
                if direction is not None:
                    _xkb.xkb_state_update_key(state, keycode, direction)
                found.append((_xkb.xkb_state_serialize_mods(state, _MODS_EFFECTIVE),
                              _xkb.xkb_state_serialize_layout(state, _LAYOUT_EFFECTIVE)))
        finally:
            _xkb.xkb_state_unref(state)
        return found[0] != found[2]

    def modifier(self, keycode):
        """What holding the key does: "shift", "ctrl", "alt", "logo", or None
        for a key that only changes the level; KeyError for other keys."""
        return MODIFIER_OF[self.level_syms(keycode, 1)[0]]


def xkb_names(layout):
    """setxkbmap's arguments, as one string, in xkb's names: a dict of the
    layout, variant and (when given) model, and the list of options. The
    layout is whole: options set before do not stay, as on the X desktops,
    whose setxkbmap clears them first."""
    words, names = shlex.split(layout), {"layout": "", "variant": ""}
    flags = {"-layout": "layout", "-variant": "variant", "-model": "model"}
    positional, options = ["layout", "variant"], []
    while words:
        word = words.pop(0)
        if word in flags or word == "-option":
            if not words:
                raise ValueError("%s needs a value in %r" % (word, layout))
            value = words.pop(0)
            if word != "-option":
                names[flags[word]] = value
            elif value:
                options.append(value)
        elif positional and not word.startswith("-"):
            names[positional.pop(0)] = word
        else:
            raise ValueError("no keyboard setting for %r in %r" % (word, layout))
    return names, options

