#include "keys/key_handlers.h"

#include "glut_include.h"

#include <iostream>
#include <string>

namespace {

#if VOSTREL_REPEAT_SWITCH
// True once GLUT has been told to stop delivering auto-repeated key events.
bool ignoreRepeats = false;
#endif

struct NamedCode {
    int code;
    const char *line;
};

constexpr NamedCode namedKeys[] = {
    {8, "Pressed Backspace"},
    {13, "Pressed Enter"},
    {27, "Pressed Escape"},
    {127, "Pressed Delete"},
};

// Matched against the whole mask: two or three modifiers at once give no line.
constexpr NamedCode modifierLines[] = {
    {GLUT_ACTIVE_SHIFT, "Shift Held"},
    {GLUT_ACTIVE_CTRL, "Ctrl Held"},
    {GLUT_ACTIVE_ALT, "Alt Held"},
};

// GLUT may set bits of its own beside these three (freeglut sets one for
// NumLock on X and for the Windows key); they must not change the line.
constexpr int knownModifiers = GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL | GLUT_ACTIVE_ALT;

int heldModifiers()
{
    return glutGetModifiers() & knownModifiers;
}

template <std::size_t N>
const char *lineFor(const NamedCode (&table)[N], int code)
{
    for (const NamedCode &entry : table) {
        if (entry.code == code) {
            return entry.line;
        }
    }
    return nullptr;
}

// The line leaves in a single write and is flushed at once, so a reader on
// a pipe or a file sees it as soon as the handler returns. A failed stream
// stays failed: this line and all later ones are lost.
void writeReportLine(std::string line)
{
    line += '\n';
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
}

} // namespace

void keyDownHandler(unsigned char key, int x, int y)
{
    if (const char *name = lineFor(namedKeys, key)) {
        writeReportLine(name);
    } else {
        writeReportLine("Pressed key : " + std::string(1, static_cast<char>(key)) +
                        " at position : (" + std::to_string(x) + "," + std::to_string(y) + ")");
    }
    // Asked only now, after the key line is out.
    if (const char *held = lineFor(modifierLines, heldModifiers())) {
        writeReportLine(held);
    }
}

void keyUpHandler(unsigned char key, int /*x*/, int /*y*/)
{
    if (key == 'a') {
        writeReportLine("a key lifted");
    }
}

void specialKeyHandler(int key, int /*x*/, int /*y*/)
{
    constexpr int ctrlAndAlt = GLUT_ACTIVE_CTRL | GLUT_ACTIVE_ALT;

    switch (key) {
    case GLUT_KEY_F1:
#if VOSTREL_REPEAT_SWITCH
        ignoreRepeats = !ignoreRepeats;
        glutIgnoreKeyRepeat(ignoreRepeats ? 1 : 0);
        writeReportLine(ignoreRepeats ? "Repeates disabled" : "Repeats enabled");
#endif
        break;
    case GLUT_KEY_F2:
        writeReportLine("Pressed F2");
        break;
    case GLUT_KEY_UP:
        writeReportLine("Pressed Up");
        break;
    case GLUT_KEY_INSERT: {
        const int mask = heldModifiers();
        if (mask == ctrlAndAlt) {
            writeReportLine("Pressed Insert with only Ctrl and Alt");
        } else if ((mask & ctrlAndAlt) == ctrlAndAlt) {
            writeReportLine("Pressed Insert with Ctrl and Alt");
        }
        break;
    }
    default:
        break;
    }
}
