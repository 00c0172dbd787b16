"""The key atlas: measures what vostrel writes for every row on every
desktop into docs/keys.json (`measure`), draws docs/keys.md and the
keyboards from it (`render`), and checks both (test_atlas.py)."""

import argparse
import json
import os
import sys
import time

import rows as atlas_rows
import runner

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
IDENTITY = ("group", "name", "keys", "layout", "locks", "env")


def identity(row):
    return json.dumps([row.get(field) for field in IDENTITY])


def text(data):
    """Bytes as JSON text: one character per byte."""
    return data.decode("latin-1")


def compose_note(row):
    parts = [row["own_note"]] if row.get("own_note") else []
    reasons = {}
    for column, why in row.get("null_because", {}).items():
        reasons.setdefault(why, []).append(column)
    for why, cols in reasons.items():
        parts.append("null on %s: %s" % (", ".join(cols), why))
    return "; ".join(parts) if parts else None


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def save(atlas, path):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(atlas, f, indent=1, ensure_ascii=True)
        f.write("\n")


def build(old, measured, columns, positions):
    """The atlas from the rows' definitions, the new measurements
    ({column: {row index: bytes or reason}}) and, for other columns, the
    old atlas."""
    defined = atlas_rows.all_rows()
    previous = {identity(r): r for r in (old or {}).get("rows", [])}
    rows = []
    for index, row in enumerate(defined):
        before = previous.get(identity(row), {})
        out = dict(row)
        out.pop("note", None)
        own = row.get("note")
        wrote, null_because = {}, {}
        for column in columns:
            if column in measured:
                value = measured[column][index]
            elif column in before.get("wrote", {}):
                value = before["wrote"][column]
                if value is None:
                    value = before.get("null_because", {}).get(column, "not measured")
                else:
                    value = value.encode("latin-1")
            else:
                value = "not measured yet"
            if isinstance(value, str):
                wrote[column], null_because[column] = None, value
            else:
                wrote[column] = text(value)
        out["wrote"] = wrote
        if "started" in row:
            out["switch"] = {column: runner.switch_way(column) for column in columns}
        if null_because:
            out["null_because"] = null_because
        note = compose_note({"own_note": own, "null_because": null_because})
        if note:
            out["note"] = note
        rows.append(out)
    keymaps = {layout: {str(code): syms for code, syms in atlas_rows.keymap_table(layout).items()}
               for layout in atlas_rows.sweep_layouts()}
    return {
        "about": "What vostrel wrote for each row of keys, on each desktop: measured by "
                 "scripts/atlas.sh, checked by ctest -L atlas. Cells are the bytes as text, "
                 "one character per byte (Latin-1); null where the desktop cannot type the "
                 "row (the note says why).",
        "desktops": columns,
        "positions": positions,
        "markers": [keys for keys, _ in runner.MARKERS],
        "keymaps": keymaps,
        "rows": rows,
    }


def measure_command(args):
    path = os.path.join(args.docs, "keys.json")
    old = load(path) if os.path.exists(path) else None
    names = args.desktop or list(runner.DESKTOPS)
    defined = atlas_rows.all_rows()
    measured, positions = {}, dict((old or {}).get("positions", {}))
    for name in names:
        column = runner.column_of(name)
        print("%s (%s):" % (column, name), file=sys.stderr, flush=True)
        started = time.monotonic()
        measured[column], position = runner.measure(name, defined, runner.progress_to_stderr)
        if position is not None:
            positions[column] = text(position)
        print("  %s took %.0f s" % (column, time.monotonic() - started), file=sys.stderr,
              flush=True)
        # Kept as each desktop is done, so that a later failure loses only its own.
        columns = [column for _, column in runner.columns()]
        atlas = build(old, measured, columns, {c: positions[c] for c in columns if c in positions})
        save(atlas, path)
    import render
    render.write_all(atlas, args.docs)


def render_command(args):
    import render
    render.write_all(load(os.path.join(args.docs, "keys.json")), args.docs)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--docs", default=DOCS)
    sub = parser.add_subparsers(dest="command", required=True)
    m = sub.add_parser("measure", help="type every row and rewrite the docs")
    m.add_argument("--desktop", action="append", choices=list(runner.DESKTOPS),
                   help="only this desktop (again for more); the other columns are kept")
    m.set_defaults(run=measure_command)
    r = sub.add_parser("render", help="rewrite docs/keys.md and the pictures from docs/keys.json")
    r.set_defaults(run=render_command)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
