"""Every file the atlas draws from docs/keys.json, the same bytes every
time: the markdown pages, the keyboard pictures and the page with its data."""

import os
import shutil

from atlas import markdown, page, pictures
from atlas.data import layouts
from atlas.text import page_name


def outputs(atlas):
    """Every file the atlas draws, by its path under docs/."""
    found = {"keys.md": markdown.markdown(atlas),
             "questions.md": markdown.questions_markdown(atlas)}
    for layout in layouts(atlas):
        found["keys/%s.md" % page_name(layout)] = markdown.layout_markdown(atlas, layout)
        found["keys/%s-glut.md" % page_name(layout)] = markdown.glut_markdown(atlas, layout)
    for layout in atlas["keymaps"]:
        found["keys-%s.svg" % page_name(layout)] = pictures.svg(atlas, layout)
    found.update(page.outputs(atlas))
    return found


# The directories whose every file is drawn, or is one of the programs.
DRAWN_DIRECTORIES = ("keys", "atlas", "live")
MAX_MARKDOWN = 250 * 1024
# The programs the page runs in the reader's browser, as the web build
# links them for it (VOSTREL_PAGE_MODULES): copied from the build as they
# are, by their name there.
PROGRAMS = {"live/vostrel.js": "vostrel_page.js", "live/glut_probe.js": "glut_probe_page.js"}
MAX_PROGRAM = 320 * 1024


def write_programs(built, docs):
    """The page's programs copied from the web build in `built`."""
    os.makedirs(os.path.join(docs, "live"), exist_ok=True)
    for name, built_name in PROGRAMS.items():
        shutil.copyfile(os.path.join(built, built_name), os.path.join(docs, name))


def write_all(atlas, docs):
    drawn = outputs(atlas)
    for directory in DRAWN_DIRECTORIES:
        os.makedirs(os.path.join(docs, directory), exist_ok=True)
        for name in os.listdir(os.path.join(docs, directory)):
            path = "%s/%s" % (directory, name)
            if path not in drawn and path not in PROGRAMS:
                os.remove(os.path.join(docs, path))
    for name, content in drawn.items():
        with open(os.path.join(docs, name), "w", encoding="utf-8") as f:
            f.write(content)
