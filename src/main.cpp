/*
 * Opens the window, attaches the key handlers to it and runs GLUT's loop.
 */
#include "glut_include.h"
#include "keys/key_handlers.h"
#include "window.h"

int main(int argc, char **argv)
{
    openWindow(&argc, argv);

    glutKeyboardFunc(keyDownHandler);
    glutKeyboardUpFunc(keyUpHandler);
    glutSpecialFunc(specialKeyHandler);

    glutMainLoop();
    return 0;
}
