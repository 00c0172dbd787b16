#include "window.h"

#include "glut_include.h"

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

// Only clears the window. A Wayland compositor shows an Xwayland window once
// something has been drawn into it, and keys go only to a shown window.
void displayHandler()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
}

// Started with standard output closed, the window system's connection would
// be opened as descriptor 1 and the report lines would be sent into it.
// /dev/null holds the place instead, and the lines are lost.
void holdStandardDescriptors()
{
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat info {};
        if (fstat(fd, &info) == -1 && errno == EBADF) {
            // Takes the lowest free descriptor, which is fd.
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); // NOLINT(*-vararg): POSIX's open
        }
    }
#endif
}

} // namespace

void openWindow(int *argc, char **argv)
{
    holdStandardDescriptors();

    // Against the Win32 GLUT the header turns glutInit and glutCreateWindow
    // into the entries that also take this program's exit routine.
    glutInit(argc, argv);
    glutInitWindowPosition(200, 200);
    glutInitWindowSize(200, 200);
    glutCreateWindow("Vostrel");

    glutDisplayFunc(displayHandler);
}
