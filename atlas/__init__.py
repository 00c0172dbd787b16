"""The key atlas: docs/keys.json and every file drawn from it.

Its modules, from what is typed to what is drawn; each imports only those
before it (and the bench's desktops):

    gluts     the GLUT each column runs against, and the release columns
    rows      the rows of keys, for every layout
    runner    types rows on a desktop, into vostrel and into the GLUT probe
    data      docs/keys.json: its cells and null reasons, read and written,
              and built from a measurement
    measure   one desktop's column measured, in parts side by side
    text      the words findings and drawings share: escapes, titles, labels
    glut      GLUT's calls in words
    findings  the findings, each built from the rows that show it: a
              module for each kind
    questions GLUT programmers' questions, each with its source, answered
              from the cells that show it
    keyboards the keyboards' geometry
    pictures  the keyboard pictures (SVG)
    markdown  docs/keys.md and the tables of each layout
    page      docs/index.html and its data
    draw      every drawn file, written into docs/
    columns   the desktops' columns, for CMake

`python3 -m atlas` (__main__.py) is the command line; scripts/atlas.sh runs it."""

ORDER = ("gluts", "rows", "runner", "data", "measure", "text", "glut", "findings", "questions",
         "keyboards", "pictures",
         "markdown", "page", "draw", "columns", "__main__")
