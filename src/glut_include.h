#ifndef VOSTREL_GLUT_INCLUDE_H
#define VOSTREL_GLUT_INCLUDE_H

// GLUT's header, where this system's GLUT puts it: Apple's framework;
// GL/glut.h from freeglut on Linux, vcpkg and MSYS2; or freeglut's own
// install on Windows, which has GL/freeglut.h and no GL/glut.h.
#if defined(__APPLE__)
#include <GLUT/glut.h>
#elif __has_include(<GL/glut.h>)
#include <GL/glut.h>
#else
#include <GL/freeglut.h>
#endif

// Whether this GLUT has glutIgnoreKeyRepeat (and with it glutSetKeyRepeat):
// CMake says so. Built without CMake, the sources assume it does, as every
// GLUT but Emscripten's has.
#ifndef VOSTREL_REPEAT_SWITCH
#ifdef __EMSCRIPTEN__
#define VOSTREL_REPEAT_SWITCH 0
#else
#define VOSTREL_REPEAT_SWITCH 1
#endif
#endif

#endif
