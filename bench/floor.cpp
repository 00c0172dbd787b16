// The least GLUT program that reports a key press on every desktop vostrel
// runs on: what GLUT itself costs, without anything vostrel adds. Like
// vostrel it clears its window when asked to draw, which a Wayland
// compositor needs before it shows the window.
#include "glut_include.h"

#include <cstdio>

namespace {

void displayHandler()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
}

void keyDownHandler(unsigned char key, int x, int y)
{
    std::printf("key %c %d %d\n", key, x, y);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    glutInit(&argc, argv);
    glutInitWindowPosition(200, 200);
    glutInitWindowSize(200, 200);
    glutCreateWindow("Floor");
    glutDisplayFunc(displayHandler);
    glutKeyboardFunc(keyDownHandler);
    glutMainLoop();
    return 0;
}
