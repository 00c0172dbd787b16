"""Every file the atlas draws from docs/keys.json, the same bytes every
time: the markdown pages, the keyboard pictures and the page with its data."""

import os

from atlas import markdown, page, pictures
from atlas.data import layouts
from atlas.text import page_name


def outputs(atlas):
    """Every file the atlas draws, by its path under docs/."""
    found = {"keys.md": markdown.markdown(atlas)}
    for layout in layouts(atlas):
        found["keys/%s.md" % page_name(layout)] = markdown.layout_markdown(atlas, layout)
        found["keys/%s-glut.md" % page_name(layout)] = markdown.glut_markdown(atlas, layout)
    for layout in atlas["keymaps"]:
        found["keys-%s.svg" % page_name(layout)] = pictures.svg(atlas, layout)
    found.update(page.outputs(atlas))
    return found


# The directories whose every file is drawn.
DRAWN_DIRECTORIES = ("keys", "atlas")
MAX_MARKDOWN = 250 * 1024


def write_all(atlas, docs):
    drawn = outputs(atlas)
    for directory in DRAWN_DIRECTORIES:
        os.makedirs(os.path.join(docs, directory), exist_ok=True)
        for name in os.listdir(os.path.join(docs, directory)):
            if "%s/%s" % (directory, name) not in drawn:
                os.remove(os.path.join(docs, directory, name))
    for name, content in drawn.items():
        with open(os.path.join(docs, name), "w", encoding="utf-8") as f:
            f.write(content)
