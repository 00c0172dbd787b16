"""xdotool's words, as the bench types them: a chord's keys released the
other way round, and rests after releases."""

COMMANDS = ("key", "keydown", "keyup", "sleep")
# Seconds between a chord's press and its release, and after it: xdotool's
# key waits its delay, 12 ms, split in two.
CHORD_PAUSE = "0.006"


def commanded(keys):
    """(command, word) for each word of xdotool's words that is not a
    command: a command takes the words after it up to the next."""
    command = None
    for word in keys.split():
        if word in COMMANDS:
            command = word
        else:
            yield command, word


def in_hand_order(keys, rest=CHORD_PAUSE):
    """xdotool's words with each chord's "key a+b" as "keydown a+b keyup
    b+a" (xdotool presses and releases a chord's keys in the order named),
    and `rest` seconds after its release."""
    out = []
    for command, word in commanded(keys):
        chord = word.split("+")
        if command == "key" and len(chord) > 1:
            # As xdotool's key types a chord: its keys pressed at once, a
            # pause, its keys released at once (keydown and keyup would wait
            # 12 ms after each key). Wine needs the pause: with none, AltGr+q
            # typed q (measured).
            out += ["keydown", "--delay", "0", word, "sleep", CHORD_PAUSE,
                    "keyup", "--delay", "0", "+".join(reversed(chord)), "sleep", rest]
        else:
            out += [command, word]
    return out


def rested(keys, held, rest):
    """xdotool's words with `rest` seconds after each release of a key of
    `held` (by name or keycode, alone or in a chord's keyup)."""
    out = []
    for command, word in commanded(keys):
        out += [command, word]
        if command == "keyup" and held & set(word.split("+")):
            out += ["sleep", rest]
    return " ".join(out)
