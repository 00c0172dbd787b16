#ifndef VOSTREL_WINDOW_H
#define VOSTREL_WINDOW_H

// Starts GLUT and opens the window: 200 by 200 at (200, 200), titled
// "Vostrel", cleared whenever GLUT asks for it to be drawn. The keyboard
// callbacks are the caller's to register before glutMainLoop.
void openWindow(int *argc, char **argv);

#endif
