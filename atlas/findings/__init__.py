"""The findings at the top of docs/keys.md, in plain words, each built from
the rows of docs/keys.json that show it. A finding whose rows no longer
show it stops the rendering, so that its words are rewritten. By kind:
what vostrel writes (lines), what GLUT calls (calls), the desktops against
x11 (desktops), the focus moving to another window and back (focus), GLUT's
implementations and releases (releases), and GLUT's modes, from the probe's
own rows (modes)."""

from atlas.findings import calls, desktops, focus, lines, modes, releases
from atlas.findings.common import Gone

FINDINGS = [lines.outside_latin1, lines.silent_layouts, lines.utf8, lines.dead_keys,
            lines.dead_keys_by_layout, lines.model_keys, lines.compose, lines.shift_tab,
            lines.keypad, lines.control_bytes, lines.held, desktops.wine,
            desktops.sweeps_elsewhere, desktops.per_desktop, desktops.layout_switch,
            focus.focus_moves,
            calls.glut_silent, calls.glut_releases, calls.glut_modifiers,
            releases.glut_num_lock, calls.glut_keypad, calls.glut_held, modes.repeat_modes,
            modes.modifiers_outside, calls.glut_dead_keys,
            releases.glut_by_release, releases.original_glut, releases.native_wayland,
            desktops.web]


def statements(atlas):
    out = []
    for finding in FINDINGS:
        try:
            out.append(finding(atlas))
        except Gone as why:
            raise SystemExit("the finding %s no longer holds (%s): rewrite it in %s.py"
                             % (finding.__name__, why, finding.__module__.replace(".", "/")))
    return out
