// Starts a key-event reporter with its standard output on a pipe, waits for
// its window, injects keys through XTest and times the lines that come back.
//
//   keybench startup|latency|flood TITLE PATTERN COUNT -- COMMAND [ARG...]
//
// PATTERN is the text that starts a key press report in the subject's output.
// Prints `name value` lines: the measurements, then the subject's peak
// resident memory, thread count and CPU time used while idle.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Prints the reason on stderr and ends with status 2, which keeps a run that could not be made
// apart from status 1, where the run took place but press reports were missing.
[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "keybench: %s\n", why.c_str());
    std::exit(2);
}

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The subject's standard output, read as it comes, with the number of
// press reports seen so far.
struct Output {
    // The read end of the pipe to the subject, filled in by spawn.
    int fd = -1;
    std::string pattern;
    std::string text;
    // Offset in text just past the last match. It moves only on a match, so a pattern cut in two
    // by a read is found once its rest has been appended, and no report is counted twice.
    std::size_t scanned = 0;
    // A running total for the whole run, so callers pass waitForPresses a total as well, not the
    // number of further presses they expect.
    long presses = 0;

    // Reads until `target` press reports have been seen, or the deadline.
    bool waitForPresses(long target, Clock::time_point deadline)
    {
        while (presses < target) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The time left is cut to whole milliseconds, so with 0.9 ms to go it counts as 0 and
            // the wait ends.
            if (left.count() <= 0) {
                return false;
            }
            pollfd p{fd, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the loop's head, where the deadline
            // decides.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // End of file, as when the subject has exited: no more reports can come, so there is
            // no point in waiting for the deadline.
            if (n <= 0) {
                return false;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            // One read can bring many lines, so every match in it is counted and presses may end
            // above target.
            for (std::size_t at; (at = text.find(pattern, scanned)) != std::string::npos;) {
                ++presses;
                scanned = at + pattern.size();
            }
        }
        return true;
    }
};

// Starts the command with its standard output on a new pipe and hands the read end back through
// outFd. Its standard error stays the bench's own.
pid_t spawn(char **argv, int &outFd)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        fail("pipe");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // a group of its own, so that a wrapper's child ends with it
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Searches PATH, and returns only when the command cannot be started. _exit then leaves
        // without flushing the stdio buffers copied from the parent.
        execvp(argv[0], argv);
        _exit(127);
    }
    // The parent must give up its write end, or read would never report end of file after the
    // subject exits.
    close(pipeFds[1]);
    outFd = pipeFds[0];
    return pid;
}

// Depth-first search of the window tree, needed because a window manager may put the subject's
// window inside a frame of its own. Returns 0 when no window has exactly this title and is
// viewable; a window that is created but not yet mapped does not count, so the caller can simply
// ask again.
Window findViewable(Display *display, Window window, const char *title)
{
    XWindowAttributes attributes;
    char *name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match && XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            return window;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        // Stops at the first match, but still reaches the XFree of the list.
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            found = findViewable(display, children[i], title);
        }
        XFree(children);
    }
    return found;
}

// A figure stays -1 when the process's status has no line for it.
struct ProcessFigures {
    long peakKiB = -1;
    long threads = -1;
};

ProcessFigures figuresOf(pid_t pid)
{
    ProcessFigures figures;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    // Takes the first word of each line as its key; what the branches leave of the line, such as
    // the unit after the number, is skipped up to the newline.
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> figures.peakKiB;
        } else if (key == "Threads:") {
            status >> figures.threads;
        }
        status.ignore(1 << 20, '\n');
    }
    return figures;
}

// User and system CPU time of the whole process, in clock ticks.
long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the command name in brackets, which may itself hold spaces and brackets,
    // so counting starts after the last one. In "42 (a b) S 1" that bracket is at index 7, and the
    // text from index 9 starts with "S", which is field 3.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
        }
    }
    return utime + stime;
}

// Only queues the event in Xlib's buffer: callers must use XFlush or XSync before they wait for
// its effect.
void key(Display *display, KeyCode code, bool press)
{
    XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
}

} // namespace

int main(int argc, char **argv)
{
    // Seven is the program, four arguments, "--" and at least the command's name. argv ends with a
    // null pointer, so argv + 6 can go to execvp as it is.
    if (argc < 7 || std::strcmp(argv[5], "--") != 0) {
        fail("usage: keybench startup|latency|flood TITLE PATTERN COUNT -- COMMAND [ARG...]");
    }
    const std::string mode = argv[1];
    const char *title = argv[2];
    const long count = std::stol(argv[4]);

    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fail("cannot open the display");
    }
    int event, error, major, minor;
    if (XTestQueryExtension(display, &event, &error, &major, &minor) == 0) {
        fail("the X server has no XTEST");
    }
    const Window root = DefaultRootWindow(display);
    const KeyCode gKey = XKeysymToKeycode(display, XK_g);
    // Keycodes for b to z, 25 of them, for the flood to cycle through.
    std::vector<KeyCode> letters;
    for (KeySym sym = XK_b; sym <= XK_z; ++sym) {
        letters.push_back(XKeysymToKeycode(display, sym));
    }

    Output output;
    output.pattern = argv[3];
    // Taken before the fork, so the startup figures include starting the process.
    const Clock::time_point started = Clock::now();
    const pid_t pid = spawn(argv + 6, output.fd);

    Window window = 0;
    while ((window = findViewable(display, root, title)) == 0) {
        if (Clock::now() - started > std::chrono::seconds(20)) {
            // The negative number signals the whole process group that spawn's child made,
            // including what a wrapper has started.
            kill(-pid, SIGKILL);
            fail("no window titled " + std::string(title));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Clock::time_point mapped = Clock::now();
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    int centreX = 0;
    int centreY = 0;
    Window child;
    XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2,
                          &centreX, &centreY, &child);
    // With the pointer over the window, keys reach it also where focus follows the pointer. XSync
    // then makes sure the server has handled the move before any key is sent.
    XTestFakeMotionEvent(display, -1, centreX, centreY, CurrentTime);
    XSync(display, False);

    // Each call gives a fresh 30 seconds, so in latency mode every key has its own limit.
    const auto deadline = [] { return Clock::now() + std::chrono::seconds(30); };
    bool complete = true;
    if (mode == "startup") {
        key(display, gKey, true);
        key(display, gKey, false);
        XFlush(display);
        complete = output.waitForPresses(1, deadline());
        std::printf("window_ms %.3f\n", microseconds(mapped - started) / 1000);
        std::printf("startup_ms %.3f\n", microseconds(Clock::now() - started) / 1000);
    } else if (mode == "latency") {
        for (long i = 0; i < count && complete; ++i) {
            const Clock::time_point sent = Clock::now();
            key(display, gKey, true);
            // The wait below watches the pipe and not the X connection, so a press left in the
            // buffer would never be sent.
            XFlush(display);
            // Presses are counted over the whole run: the first round waits for 1, the second for
            // 2.
            complete = output.waitForPresses(i + 1, deadline());
            std::printf("latency_us %.1f\n", microseconds(Clock::now() - sent));
            key(display, gKey, false);
            // The release is outside the measured time, and handled by the server before the next
            // press is timed.
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } else if (mode == "flood") {
        const Clock::time_point sent = Clock::now();
        for (long i = 0; i < count; ++i) {
            // Press 0 is b, press 24 is z and press 25 is b again, so neighbouring presses use
            // different letters.
            const KeyCode code = letters[static_cast<std::size_t>(i) % letters.size()];
            key(display, code, true);
            key(display, code, false);
            // Sends the events on in batches of 100 presses with their releases, first after i =
            // 99; the XSync below covers an incomplete last batch.
            if (i % 100 == 99) {
                XFlush(display);
            }
        }
        XSync(display, False);
        // Taken before the output is read, so it covers the injection alone; flood_last_line_ms
        // runs from the same start until the wait ends.
        const double injectedMs = microseconds(Clock::now() - sent) / 1000;
        complete = output.waitForPresses(count, deadline());
        std::printf("flood_injected_ms %.3f\n", injectedMs);
        std::printf("flood_last_line_ms %.3f\n", microseconds(Clock::now() - sent) / 1000);
        std::printf("flood_lines %ld\n", output.presses);
        const char *saved = std::getenv("KEYBENCH_OUTPUT");
        if (saved != nullptr) {
            std::ofstream(saved, std::ios::binary) << output.text;
        }
    } else {
        fail("unknown mode " + mode);
    }

    // Idle: no events for a while; a program without a busy loop uses no CPU.
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Ticks used during the one-second sleep. At 100 ticks a second, 3 ticks are printed as 30.0
    // ms.
    const long idleTicks = cpuTicks(pid) - before;
    // Read while the subject still runs, since its status goes away with it.
    const ProcessFigures figures = figuresOf(pid);
    std::printf("idle_cpu_ms %.1f\n", 1000.0 * static_cast<double>(idleTicks) /
                                          static_cast<double>(sysconf(_SC_CLK_TCK)));
    std::printf("peak_rss_kib %ld\n", figures.peakKiB);
    std::printf("threads %ld\n", figures.threads);
    std::printf("complete %d\n", complete ? 1 : 0);

    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(display);
    return complete ? 0 : 1;
}
