// The test bench's GLUT probe: vostrel's window, and one line for each call
// of GLUT's four keyboard callbacks with all that GLUT hands it, so that the
// bench sees what GLUT itself delivers on a desktop:
//     callback key modifiers x y
// e.g. "specialUp 112 1 50 60": the key as a number (a character's byte, or
// a special key's GLUT_KEY_ code) and glutGetModifiers' whole mask.
//
// Told to by its environment, it also sets GLUT's repeat mode before its
// main loop (VOSTREL_PROBE_KEY_REPEAT: off, on, default for
// glutSetKeyRepeat, ignore for glutIgnoreKeyRepeat(1)), and calls
// glutGetModifiers where a program would by mistake (VOSTREL_PROBE_OUTSIDE=1):
// before glutMainLoop and in its first display callback, one line each
// before any key's:
//     outside glutMainLoop 0
//     outside display 0
#include "glut_include.h"
#include "window.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// A line leaves in a single write and is flushed.
void writeLine(const std::string &line)
{
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
}

// The line is built in full, then written.
void report(const char *callback, int key, int x, int y)
{
    std::string line = callback;
    for (const int number : {key, glutGetModifiers(), x, y}) {
        line += ' ' + std::to_string(number);
    }
    line += '\n';
    writeLine(line);
}

bool reportOutside = false;
int outsideBeforeLoop = 0;

bool told(const char *name, const char *value)
{
    const char *set = std::getenv(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

// Draws as vostrel's window does; the first call also reports the mask.
void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    if (reportOutside) {
        writeLine("outside glutMainLoop " + std::to_string(outsideBeforeLoop) + "\n");
        writeLine("outside display " + std::to_string(glutGetModifiers()) + "\n");
        reportOutside = false;
    }
}

void setRepeatMode()
{
#if VOSTREL_REPEAT_SWITCH
    constexpr struct {
        const char *word;
        int mode;
    } modes[] = {{"off", GLUT_KEY_REPEAT_OFF},
                 {"on", GLUT_KEY_REPEAT_ON},
                 {"default", GLUT_KEY_REPEAT_DEFAULT}};
    for (const auto &mode : modes) {
        if (told("VOSTREL_PROBE_KEY_REPEAT", mode.word)) {
            glutSetKeyRepeat(mode.mode);
        }
    }
    if (told("VOSTREL_PROBE_KEY_REPEAT", "ignore")) {
        glutIgnoreKeyRepeat(1);
    }
#endif
}

void keyboard(unsigned char key, int x, int y)
{
    report("keyboard", key, x, y);
}

void keyboardUp(unsigned char key, int x, int y)
{
    report("keyboardUp", key, x, y);
}

void special(int key, int x, int y)
{
    report("special", key, x, y);
}

void specialUp(int key, int x, int y)
{
    report("specialUp", key, x, y);
}

} // namespace

int main(int argc, char **argv)
{
    openWindow(&argc, argv);

    glutKeyboardFunc(keyboard);
    glutKeyboardUpFunc(keyboardUp);
    glutSpecialFunc(special);
    glutSpecialUpFunc(specialUp);
    glutDisplayFunc(display);
    setRepeatMode();
    if (told("VOSTREL_PROBE_OUTSIDE", "1")) {
        reportOutside = true;
        outsideBeforeLoop = glutGetModifiers();
    }

    glutMainLoop();
    return 0;
}
