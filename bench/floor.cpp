// The least GLUT program that reports a key press: what GLUT itself costs,
// without anything vostrel adds.
#include <GL/glut.h>

#include <cstdio>

namespace {

void displayHandler() {}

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
