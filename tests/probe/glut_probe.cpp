// The test bench's GLUT probe: vostrel's window, and one line for each call
// of GLUT's four keyboard callbacks with all that GLUT hands it, so that the
// bench sees what GLUT itself delivers on a desktop:
//     callback key modifiers x y
// e.g. "specialUp 112 1 50 60": the key as a number (a character's byte, or
// a special key's GLUT_KEY_ code) and glutGetModifiers' whole mask.
#include "glut_include.h"
#include "window.h"

#include <iostream>
#include <string>

namespace {

// The line is built in full, then leaves in a single write and is flushed.
void report(const char *callback, int key, int x, int y)
{
    std::string line = callback;
    for (const int number : {key, glutGetModifiers(), x, y}) {
        line += ' ' + std::to_string(number);
    }
    line += '\n';
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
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

    glutMainLoop();
    return 0;
}
