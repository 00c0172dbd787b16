// The bench's other window under Wine: a plain Win32 window beside the
// program's that a click gives the keyboard focus to. It writes a line when
// it gets the focus and when it loses it: Wine leaves the X focus on the
// pointer's window whichever window has Windows' focus, so the bench waits
// on these lines.
#include <windows.h>

#include <cstdio>

namespace {

void report(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
        report("focus in\n");
        return 0;
    case WM_KILLFOCUS:
        report("focus out\n");
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

int main()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "VostrelOther";
    RegisterClassA(&windowClass);
    // Right of the program's window (200, 200, 200 by 200), apart from it.
    CreateWindowA("VostrelOther", "Vostrel other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 200, 200,
                  200, nullptr, nullptr, windowClass.hInstance, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
