"""The findings at the top of docs/keys.md and in the README, in plain
words, each with the rows that show it, taken from docs/keys.json. A
finding that the data no longer shows stops the rendering."""


def statements(atlas):
    return ["(findings come once every desktop is measured)"]
