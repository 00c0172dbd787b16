// Replays GLUT's keyboard calls as the bench's probe writes them, one
// "callback key mask x y" line each on standard input, into vostrel's own
// handlers: what they write is what vostrel writes for those calls. A line
// "end" is answered with "end" once all before it is out, so that one run
// replays many keys' calls and tells them apart.
#include "glut_include.h"
#include "keys/key_handlers.h"

#include <iostream>
#include <sstream>
#include <string>

namespace {

int modifiers = 0; // the mask of the call being replayed

} // namespace

int glutGetModifiers()
{
    return modifiers;
}

// GLUT's own business: it drops auto-repeated events once asked to. The
// replayed calls are those GLUT made.
void glutIgnoreKeyRepeat(int /*ignore*/) {}

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "end") {
            std::cout << "end\n" << std::flush;
            continue;
        }
        std::istringstream words(line);
        std::string callback;
        int key = 0;
        int x = 0;
        int y = 0;
        if (!(words >> callback >> key >> modifiers >> x >> y)) {
            std::cerr << "replay_calls: not a call: " << line << '\n';
            return 2;
        }
        if (callback == "keyboard") {
            keyDownHandler(static_cast<unsigned char>(key), x, y);
        } else if (callback == "keyboardUp") {
            keyUpHandler(static_cast<unsigned char>(key), x, y);
        } else if (callback == "special") {
            specialKeyHandler(key, x, y);
        } else if (callback != "specialUp") { // vostrel has no special-up callback
            std::cerr << "replay_calls: no such callback: " << line << '\n';
            return 2;
        }
    }
    return 0;
}
