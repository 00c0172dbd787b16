"""The key repeat every desktop is set to.

Every desktop repeats a held key after REPEAT_DELAY ms, then every
REPEAT_INTERVAL ms. freeglut tells a repeat from a press by asking the
server, when the repeat's release comes, whether the key is still down: a
repeat just before the real release can pass for a press on a busy
machine. A 1.5 s hold then has four repeats, the last 125 ms before the
release and the next 125 ms after it. (With the X server's own default,
after 660 ms and 25 a second, the release falls on a repeat.)"""

REPEAT_DELAY, REPEAT_INTERVAL = 625, 250
