// A GLUT stand-in for tests: it records every call the program makes, then,
// in glutMainLoop, drives the registered callbacks with a scripted sequence
// of events and ends the way the script says.
//
//   VOSTREL_STANDIN_SCRIPT  file of events, one a line:
//                             key|release|special CODE X Y MASK
//                             display
//                             end exit STATUS | end return
//   VOSTREL_STANDIN_LOG     file for the call log (standard error if unset)
//
// Every log line that follows a callback gives the size of standard output
// at that moment, so a test can tell what had been flushed when.

#include <GL/glut.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
using ExitRoutine = void(__cdecl *)(int);
#else
using ExitRoutine = void (*)(int);
#endif

// Null until the first record call opens it; it then stays open for the rest of the run.
std::FILE *logFile = nullptr;
bool inCallback = false;
// The fifth field of the last scripted event, which glutGetModifiers hands to a callback.
int mask = 0;
// Set only by __glutInitWithExit, so it stays null off Windows and endProcess then goes straight
// to std::exit.
ExitRoutine exitGivenAtInit = nullptr;

void (*display)() = nullptr;
void (*keyboard)(unsigned char, int, int) = nullptr;
void (*keyboardUp)(unsigned char, int, int) = nullptr;
void (*special)(int, int, int) = nullptr;

// Declared apart from its definition because GCC takes an attribute in this place only on a
// declaration. It has the compiler check each call's arguments against the format.
void record(const char *format, ...) __attribute__((format(printf, 1, 2)));

void record(const char *format, ...)
{
    if (logFile == nullptr) {
        const char *path = std::getenv("VOSTREL_STANDIN_LOG");
        logFile = path != nullptr ? std::fopen(path, "w") : nullptr;
        if (logFile == nullptr) {
            logFile = stderr;
        }
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile, format, args);
    va_end(args);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

// Bytes that have reached standard output, which the test points at a file.
long long outputSize()
{
#ifdef _WIN32
    LARGE_INTEGER size;
    if (GetFileSizeEx(GetStdHandle(STD_OUTPUT_HANDLE), &size) == 0) {
        return -1;
    }
    return size.QuadPart;
#else
    // Text still in the program's own stream buffer is not counted, so a line that was not flushed
    // shows up as no growth. -1 means the size could not be had.
    struct stat info;
    return fstat(1, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
#endif
}

void recordInit(const char *entry, const int *argcp, char **argv, const char *exitNote)
{
    char words[512] = "";
    // Starts after the program's name. For the arguments -a and b the log shows args=[ -a b ], and
    // with none it shows args=[ ].
    for (int i = 1; i < *argcp; ++i) {
        // strncat's limit leaves out the terminator it adds, hence the - 1; words past 511
        // characters are cut short.
        std::strncat(words, " ", sizeof words - std::strlen(words) - 1);
        std::strncat(words, argv[i], sizeof words - std::strlen(words) - 1);
    }
    record("%s argc=%d args=[%s ]%s", entry, *argcp, words, exitNote);
}

// Runs one registered callback and logs how standard output grew during it: a callback that adds
// 14 bytes to an empty file gives "output 0 -> 14".
template <typename Callback, typename... Args>
void deliver(const char *what, Callback callback, Args... args)
{
    if (callback == nullptr) {
        record("%s: no callback registered", what);
        return;
    }
    const long long before = outputSize();
    // glutGetModifiers answers with the script's mask only while this is set.
    inCallback = true;
    callback(args...);
    inCallback = false;
    record("%s returned, output %lld -> %lld", what, before, outputSize());
}

// Logs first, since nothing here runs after the exit. A routine given at init gets the status;
// should it return, std::exit still ends the process, which keeps the noreturn promise.
[[noreturn]] void endProcess(int status)
{
    record("end exit %d%s", status,
           exitGivenAtInit != nullptr ? " through the program's exit" : "");
    if (exitGivenAtInit != nullptr) {
        exitGivenAtInit(status);
    }
    std::exit(status);
}

} // namespace

extern "C" {

FGAPI void FGAPIENTRY glutInit(int *pargc, char **argv)
{
    recordInit("glutInit", pargc, argv, "");
}

FGAPI void FGAPIENTRY glutInitWindowPosition(int x, int y)
{
    record("glutInitWindowPosition %d %d", x, y);
}

FGAPI void FGAPIENTRY glutInitWindowSize(int width, int height)
{
    record("glutInitWindowSize %d %d", width, height);
}

FGAPI int FGAPIENTRY glutCreateWindow(const char *title)
{
    record("glutCreateWindow \"%s\"", title);
    return 1;
}

#ifdef _WIN32
FGAPI void FGAPIENTRY __glutInitWithExit(int *argcp, char **argv, ExitRoutine exitfunc)
{
    exitGivenAtInit = exitfunc;
    recordInit("__glutInitWithExit", argcp, argv, exitfunc != nullptr ? " exit given" : " no exit");
}

FGAPI int FGAPIENTRY __glutCreateWindowWithExit(const char *title, ExitRoutine exitfunc)
{
    // Compared with the routine from init, so the log shows whether both entries were handed the
    // same exit.
    record("__glutCreateWindowWithExit \"%s\" %s", title,
           exitfunc == exitGivenAtInit ? "exit same as at init" : "exit differs from init");
    return 1;
}
#endif

FGAPI void FGAPIENTRY glutDisplayFunc(void (*callback)())
{
    display = callback;
    record("glutDisplayFunc %s", callback != nullptr ? "set" : "null");
}

FGAPI void FGAPIENTRY glutKeyboardFunc(void (*callback)(unsigned char, int, int))
{
    keyboard = callback;
    record("glutKeyboardFunc %s", callback != nullptr ? "set" : "null");
}

FGAPI void FGAPIENTRY glutKeyboardUpFunc(void (*callback)(unsigned char, int, int))
{
    keyboardUp = callback;
    record("glutKeyboardUpFunc %s", callback != nullptr ? "set" : "null");
}

FGAPI void FGAPIENTRY glutSpecialFunc(void (*callback)(int, int, int))
{
    special = callback;
    record("glutSpecialFunc %s", callback != nullptr ? "set" : "null");
}

FGAPI int FGAPIENTRY glutGetModifiers()
{
    // The size logged here shows whether the key's line had been flushed before the handler asked
    // for the modifiers.
    record("glutGetModifiers %s, output %lld", inCallback ? "in callback" : "outside any callback",
           outputSize());
    return inCallback ? mask : -1;
}

FGAPI void FGAPIENTRY glutIgnoreKeyRepeat(int ignore)
{
    record("glutIgnoreKeyRepeat %d", ignore);
}

#ifndef _WIN32
// The display callback's drawing calls; on Windows they go to opengl32.dll.
GLAPI void GLAPIENTRY glClear(GLbitfield mask)
{
    // The parameter hides the file's own mask, so the script's modifiers are untouched.
    record("glClear 0x%x", mask);
}

GLAPI void GLAPIENTRY glFlush()
{
    record("glFlush");
}
#endif

// Returns when there is no script, on "end return" or when the script runs out; "end exit" ends
// the process from inside the loop instead.
FGAPI void FGAPIENTRY glutMainLoop()
{
    record("glutMainLoop");
    const char *path = std::getenv("VOSTREL_STANDIN_SCRIPT");
    std::FILE *script = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (script == nullptr) {
        record("no script");
        return;
    }
    char line[128];
    while (std::fgets(line, sizeof line, script) != nullptr) {
        char kind[16] = "";
        int code = 0;
        int x = 0;
        int y = 0;
        // Five fields make an event, and the scan stores the mask before the callback runs. "end
        // exit 3" stops after its first word with a count of 1, leaves mask alone and falls
        // through to the later branches.
        if (std::sscanf(line, "%15s %d %d %d %d", kind, &code, &x, &y, &mask) == 5) {
            record("%s %d at %d,%d mask %d", kind, code, x, y, mask);
            if (std::strcmp(kind, "key") == 0) {
                deliver("key", keyboard, static_cast<unsigned char>(code), x, y);
            } else if (std::strcmp(kind, "release") == 0) {
                deliver("release", keyboardUp, static_cast<unsigned char>(code), x, y);
            } else if (std::strcmp(kind, "special") == 0) {
                deliver("special", special, code, x, y);
            }
        } else if (std::strcmp(line, "display\n") == 0) {
            deliver("display", display);
        } else if (std::sscanf(line, "end exit %d", &code) == 1) {
            // Closed here because endProcess does not return.
            std::fclose(script);
            endProcess(code);
        } else if (std::strcmp(line, "end return\n") == 0) {
            break;
        } else {
            record("bad script line: %s", line);
        }
    }
    std::fclose(script);
    record("glutMainLoop returns");
}

} // extern "C"
