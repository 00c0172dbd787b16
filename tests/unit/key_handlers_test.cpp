/*
 * Drives the three keyboard handlers directly, with no window, and checks the exact bytes they
 * write, how those bytes are flushed and which GLUT calls they make. The fixture swaps std::cout's
 * buffer for a recorder and hands the same recorder to the GLUT double, so a modifier query can be
 * compared with the output that was already out when it was made. A typical test sets the double's
 * modifier mask, calls a handler, then compares the flushed chunks and the recorded queries with
 * the expected ones. Most cases are tables fed to parameterized tests; loops cover unknown
 * modifier bits and the repeat switch. The handlers' repeat flag is a static that outlives a test,
 * so the F1 test works out its expectations from the calls made earlier in the process.
 */
#include "keys/key_handlers.h"
#include "recording.h"

#include <GL/glut.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using Chunks = std::vector<std::string>;

// Case names in test listings and failure messages.
std::string describeKey(int key)
{
    return "key " + std::to_string(key);
}

// Printed in decimal: mask 6 is Ctrl (2) and Alt (4) together, mask 7 adds Shift (1).
std::string describeMask(int mask)
{
    return "mask " + std::to_string(mask);
}

// Puts a FlushRecorder in place of std::cout's buffer for each test.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glutDouble::reset();
        // Must point at this test's own recorder before a handler runs, as the tests check what
        // had been flushed and what was pending at the time of each query.
        glutDouble::output = &out;
        // The handlers write to std::cout itself, so swapping its buffer catches their output
        // without changing them. The former buffer is kept for TearDown.
        saved = std::cout.rdbuf(&out);
    }

    void TearDown() override
    {
        // The recorder is a member and dies with the fixture, while std::cout lives on and is
        // flushed at exit. Leaving the recorder installed would leave the stream with a dangling
        // buffer.
        std::cout.rdbuf(saved);
        // The error state belongs to the stream, not to the buffer. The failed-output test ends
        // with badbit set, and a later test in the same process needs a good stream.
        std::cout.clear();
        glutDouble::output = nullptr;
    }

    // Every report line must have been flushed on its own.
    Chunks flushedLines() const
    {
        // A non-fatal check, so the caller still gets to compare the lines when some bytes were
        // left unflushed.
        EXPECT_EQ(out.pending, "") << "written but never flushed";
        // Returns a copy of everything flushed since the recorder was last emptied. A test that
        // calls handlers in several rounds must clear out.flushed between them.
        return out.flushed;
    }

    FlushRecorder out;
    std::streambuf *saved = nullptr;
};

// --- key presses -----------------------------------------------------------

struct PressCase {
    unsigned char key;
    int x;
    int y;
    // The whole expected chunk, closing newline included. A std::string rather than a C string,
    // because key 0 puts a NUL byte in the middle.
    std::string line;
};

// GoogleTest finds this by argument-dependent lookup. Without it a case would be shown as a dump
// of the struct's bytes, including the string's internal pointer.
void PrintTo(const PressCase &c, std::ostream *os)
{
    *os << describeKey(c.key) << " at " << c.x << "," << c.y;
}

class PressLine : public HandlerTest, public ::testing::WithParamInterface<PressCase> {};

// Runs with no modifier set, so the key line must be the only chunk. The query's snapshot then
// proves the order: the line was complete and flushed before glutGetModifiers was called, with
// nothing waiting in the buffer.
TEST_P(PressLine, IsWrittenFlushedAndFollowedByOneModifierQuery)
{
    const PressCase &c = GetParam();
    keyDownHandler(c.key, c.x, c.y);

    EXPECT_EQ(flushedLines(), Chunks{c.line});
    // Fatal on purpose: the next lines index the first query, which must exist.
    ASSERT_EQ(glutDouble::queries.size(), 1u);
    EXPECT_EQ(glutDouble::queries[0].flushedBefore, c.line);
    EXPECT_EQ(glutDouble::queries[0].pendingBefore, "");
}

// These lines carry no position, so the coordinates passed in, negative ones included, must leave
// no trace in the output.
INSTANTIATE_TEST_SUITE_P(NamedKeys, PressLine,
                         ::testing::Values(PressCase{8, 3, 4, "Pressed Backspace\n"},
                                           PressCase{13, 3, 4, "Pressed Enter\n"},
                                           PressCase{27, -1, -1, "Pressed Escape\n"},
                                           PressCase{127, 0, 0, "Pressed Delete\n"}));

// The key goes out as one raw byte, neither escaped nor encoded: 233 must appear as the single
// byte 0xe9. Key 10 puts a newline inside the line, yet the result is still one chunk. 126 and 128
// sit on either side of the named key 127. The s suffix on the first case keeps the text after the
// NUL, which a conversion from a plain C string would cut off.
INSTANTIATE_TEST_SUITE_P(
    RawBytes, PressLine,
    ::testing::Values(PressCase{0, 1, 2, "Pressed key : \0 at position : (1,2)\n"s},
                      PressCase{1, 1, 2, "Pressed key : \x01 at position : (1,2)\n"},
                      PressCase{9, 1, 2, "Pressed key : \t at position : (1,2)\n"},
                      PressCase{10, 5, 6, "Pressed key : \n at position : (5,6)\n"},
                      PressCase{'g', 50, 60, "Pressed key : g at position : (50,60)\n"},
                      PressCase{'A', 0, 0, "Pressed key : A at position : (0,0)\n"},
                      PressCase{' ', 7, 8, "Pressed key : \x20 at position : (7,8)\n"},
                      PressCase{126, 7, 8, "Pressed key : ~ at position : (7,8)\n"},
                      PressCase{128, 7, 8, "Pressed key : \x80 at position : (7,8)\n"},
                      PressCase{233, 7, 8, "Pressed key : \xe9 at position : (7,8)\n"},
                      PressCase{255, 7, 8, "Pressed key : \xff at position : (7,8)\n"}));

// Positions are signed and unclamped, so points left of, above or beyond the 200 by 200 window are
// printed as they come. The extremes assume a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Positions, PressLine,
    ::testing::Values(PressCase{'g', 0, -5, "Pressed key : g at position : (0,-5)\n"},
                      PressCase{'g', -50, -100, "Pressed key : g at position : (-50,-100)\n"},
                      PressCase{'g', 199, 1000, "Pressed key : g at position : (199,1000)\n"},
                      PressCase{'g', INT_MIN, INT_MAX,
                                "Pressed key : g at position : (-2147483648,2147483647)\n"},
                      PressCase{'g', INT_MAX, INT_MIN,
                                "Pressed key : g at position : (2147483647,-2147483648)\n"}));

// A character key, the modifier mask GLUT reports with it, and the lines.
struct KeyMaskCase {
    unsigned char key;
    int mask;
    // Expected chunks in order, one for each flush; an empty list means the handler must stay
    // silent.
    Chunks lines;
};

// Serves the press and the release cases alike, since both aliases name this one type.
void PrintTo(const KeyMaskCase &c, std::ostream *os)
{
    *os << describeKey(c.key) << " " << describeMask(c.mask);
}

using ModifierCase = KeyMaskCase;

// Instantiations attach to a class, not to its parameter type. Separate classes for presses and
// releases keep each table from running through the other's test.
class ModifierLine : public HandlerTest, public ::testing::WithParamInterface<ModifierCase> {};

// The mask has to be in place before the handler runs. Each case needs at least the key line,
// because the first entry is also what must have been flushed when the mask was asked for.
TEST_P(ModifierLine, FollowsTheKeyLineOnlyForASingleModifier)
{
    const ModifierCase &c = GetParam();
    glutDouble::modifiers = c.mask;
    keyDownHandler(c.key, 1, 2);

    EXPECT_EQ(flushedLines(), c.lines);
    ASSERT_EQ(glutDouble::queries.size(), 1u);
    EXPECT_EQ(glutDouble::queries[0].flushedBefore, c.lines.at(0))
        << "asked before the key line was out";
}

// Holds the position (1,2), which the tests using it must pass to keyDownHandler.
const std::string gLine = "Pressed key : g at position : (1,2)\n";

// Masks 0 to 7 are all the combinations of the three modifiers, and only 1, 2 and 4 give a second
// line. The last two check the masking: 8 & 7 is 0, no modifier, and -1 & 7 is 7, all three, so
// neither adds a line.
INSTANTIATE_TEST_SUITE_P(
    AllMasks, ModifierLine,
    ::testing::Values(ModifierCase{'g', 0, {gLine}},
                      ModifierCase{'g', GLUT_ACTIVE_SHIFT, {gLine, "Shift Held\n"}},
                      ModifierCase{'g', GLUT_ACTIVE_CTRL, {gLine, "Ctrl Held\n"}},
                      ModifierCase{'g', GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL, {gLine}},
                      ModifierCase{'g', GLUT_ACTIVE_ALT, {gLine, "Alt Held\n"}},
                      ModifierCase{'g', GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_ALT, {gLine}},
                      ModifierCase{'g', GLUT_ACTIVE_CTRL | GLUT_ACTIVE_ALT, {gLine}},
                      ModifierCase{'g', 7, {gLine}}, ModifierCase{'g', 8, {gLine}},
                      ModifierCase{'g', -1, {gLine}}));

// The modifier line does not depend on which branch wrote the key line: named keys and raw bytes
// are both followed by it, as a chunk of its own.
INSTANTIATE_TEST_SUITE_P(
    OnNamedAndRawKeys, ModifierLine,
    ::testing::Values(ModifierCase{8, GLUT_ACTIVE_CTRL, {"Pressed Backspace\n", "Ctrl Held\n"}},
                      ModifierCase{27, GLUT_ACTIVE_SHIFT, {"Pressed Escape\n", "Shift Held\n"}},
                      ModifierCase{10,
                                   GLUT_ACTIVE_CTRL,
                                   {"Pressed key : \n at position : (1,2)\n", "Ctrl Held\n"}},
                      ModifierCase{0,
                                   GLUT_ACTIVE_ALT,
                                   {"Pressed key : \0 at position : (1,2)\n"s, "Alt Held\n"}}));

// --- key releases ----------------------------------------------------------

using ReleaseCase = KeyMaskCase;

class ReleaseLine : public HandlerTest, public ::testing::WithParamInterface<ReleaseCase> {};

// The handler compares the byte alone, so an 'a' is reported whatever the mask, and the position
// is ignored.
TEST_P(ReleaseLine, ReportsOnlyLowerCaseA)
{
    const ReleaseCase &c = GetParam();
    glutDouble::modifiers = c.mask;
    keyUpHandler(c.key, -3, 4);

    EXPECT_EQ(flushedLines(), c.lines);
    EXPECT_TRUE(glutDouble::queries.empty()) << "a release never asks for the modifiers";
}

INSTANTIATE_TEST_SUITE_P(LowerCaseA, ReleaseLine,
                         ::testing::Values(ReleaseCase{'a', 0, {"a key lifted\n"}},
                                           ReleaseCase{'a', GLUT_ACTIVE_SHIFT, {"a key lifted\n"}},
                                           ReleaseCase{'a', GLUT_ACTIVE_CTRL, {"a key lifted\n"}},
                                           ReleaseCase{'a', 7, {"a key lifted\n"}}));

// Near misses of 'a', which is 97: its upper case, its neighbour 'b', the control character 1 that
// Ctrl+A gives, and 225, which is 97 + 128 and would match if the top bit were dropped. Keys with
// a named line on press have none on release.
INSTANTIATE_TEST_SUITE_P(Others, ReleaseLine,
                         ::testing::Values(ReleaseCase{'A', GLUT_ACTIVE_SHIFT, {}},
                                           ReleaseCase{'b', 0, {}}, ReleaseCase{1, 0, {}},
                                           ReleaseCase{8, 0, {}}, ReleaseCase{13, 0, {}},
                                           ReleaseCase{27, 0, {}}, ReleaseCase{127, 0, {}},
                                           ReleaseCase{0, 0, {}}, ReleaseCase{225, 0, {}},
                                           ReleaseCase{255, 0, {}}));

// --- special keys ----------------------------------------------------------

struct SpecialCase {
    int key;
    int mask;
    Chunks lines;
    // How often the handler may ask for the mask: once for Insert, even when it then writes
    // nothing, and not at all for the other keys.
    std::size_t modifierQueries;
};

void PrintTo(const SpecialCase &c, std::ostream *os)
{
    *os << "special " << describeKey(c.key) << " " << describeMask(c.mask);
}

class SpecialLine : public HandlerTest, public ::testing::WithParamInterface<SpecialCase> {};

// F1 must stay out of these tables: it calls glutIgnoreKeyRepeat, which the last check forbids.
TEST_P(SpecialLine, DependsOnKeyAndMask)
{
    const SpecialCase &c = GetParam();
    glutDouble::modifiers = c.mask;
    specialKeyHandler(c.key, 10, 20);

    EXPECT_EQ(flushedLines(), c.lines);
    EXPECT_EQ(glutDouble::queries.size(), c.modifierQueries);
    EXPECT_TRUE(glutDouble::ignoreRepeatCalls.empty());
}

const Chunks f2 = {"Pressed F2\n"};
const Chunks up = {"Pressed Up\n"};

// F2 and Up give their line under all eight masks, and without a query, since the handler reads
// the mask only in its Insert branch.
INSTANTIATE_TEST_SUITE_P(
    F2AndUpWithEveryMask, SpecialLine,
    ::testing::Values(SpecialCase{GLUT_KEY_F2, 0, f2, 0}, SpecialCase{GLUT_KEY_F2, 1, f2, 0},
                      SpecialCase{GLUT_KEY_F2, 2, f2, 0}, SpecialCase{GLUT_KEY_F2, 3, f2, 0},
                      SpecialCase{GLUT_KEY_F2, 4, f2, 0}, SpecialCase{GLUT_KEY_F2, 5, f2, 0},
                      SpecialCase{GLUT_KEY_F2, 6, f2, 0}, SpecialCase{GLUT_KEY_F2, 7, f2, 0},
                      SpecialCase{GLUT_KEY_UP, 0, up, 0}, SpecialCase{GLUT_KEY_UP, 1, up, 0},
                      SpecialCase{GLUT_KEY_UP, 2, up, 0}, SpecialCase{GLUT_KEY_UP, 3, up, 0},
                      SpecialCase{GLUT_KEY_UP, 4, up, 0}, SpecialCase{GLUT_KEY_UP, 5, up, 0},
                      SpecialCase{GLUT_KEY_UP, 6, up, 0}, SpecialCase{GLUT_KEY_UP, 7, up, 0}));

// Ctrl and Alt make 6. Mask 6 equals it and gets the "only" line; 7 does not, but 7 & 6 is 6, so
// it gets the other one. Masks 0 to 5 lack at least one of the two, as in 5 & 6 = 4, and stay
// silent.
INSTANTIATE_TEST_SUITE_P(
    InsertWithEveryMask, SpecialLine,
    ::testing::Values(
        SpecialCase{GLUT_KEY_INSERT, 0, {}, 1}, SpecialCase{GLUT_KEY_INSERT, 1, {}, 1},
        SpecialCase{GLUT_KEY_INSERT, 2, {}, 1}, SpecialCase{GLUT_KEY_INSERT, 3, {}, 1},
        SpecialCase{GLUT_KEY_INSERT, 4, {}, 1}, SpecialCase{GLUT_KEY_INSERT, 5, {}, 1},
        SpecialCase{GLUT_KEY_INSERT, 6, {"Pressed Insert with only Ctrl and Alt\n"}, 1},
        SpecialCase{GLUT_KEY_INSERT, 7, {"Pressed Insert with Ctrl and Alt\n"}, 1}));

// Held with Ctrl and Alt, the mask that makes Insert speak.
INSTANTIATE_TEST_SUITE_P(
    SilentKeys, SpecialLine,
    ::testing::Values(SpecialCase{GLUT_KEY_F3, 6, {}, 0}, SpecialCase{GLUT_KEY_F4, 6, {}, 0},
                      SpecialCase{GLUT_KEY_F5, 6, {}, 0}, SpecialCase{GLUT_KEY_F6, 6, {}, 0},
                      SpecialCase{GLUT_KEY_F7, 6, {}, 0}, SpecialCase{GLUT_KEY_F8, 6, {}, 0},
                      SpecialCase{GLUT_KEY_F9, 6, {}, 0}, SpecialCase{GLUT_KEY_F10, 6, {}, 0},
                      SpecialCase{GLUT_KEY_F11, 6, {}, 0}, SpecialCase{GLUT_KEY_F12, 6, {}, 0},
                      SpecialCase{GLUT_KEY_LEFT, 6, {}, 0}, SpecialCase{GLUT_KEY_RIGHT, 6, {}, 0},
                      SpecialCase{GLUT_KEY_DOWN, 6, {}, 0}, SpecialCase{GLUT_KEY_PAGE_UP, 6, {}, 0},
                      SpecialCase{GLUT_KEY_PAGE_DOWN, 6, {}, 0},
                      SpecialCase{GLUT_KEY_HOME, 6, {}, 0}, SpecialCase{GLUT_KEY_END, 6, {}, 0},
                      SpecialCase{0, 6, {}, 0}, SpecialCase{-1, 6, {}, 0},
                      SpecialCase{109, 6, {}, 0}, SpecialCase{INT_MAX, 6, {}, 0}));

// --- bits GLUT sets beside Shift, Ctrl and Alt ----------------------------

// freeglut adds a bit of its own (8) for NumLock on X and for the Windows
// key; with it, or any higher bit, each mask must still give its own lines.
struct KnownMask {
    int mask;
    const char *modifierLine; // after a character key's line, or nullptr
    const char *insertLine;   // for Insert, or nullptr
};

// All eight combinations, in order of mask value from 0 to 7. No row has both lines: a modifier
// line needs exactly one modifier, Insert at least two.
constexpr KnownMask knownMasks[] = {
    {0, nullptr, nullptr},
    {GLUT_ACTIVE_SHIFT, "Shift Held\n", nullptr},
    {GLUT_ACTIVE_CTRL, "Ctrl Held\n", nullptr},
    {GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL, nullptr, nullptr},
    {GLUT_ACTIVE_ALT, "Alt Held\n", nullptr},
    {GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_ALT, nullptr, nullptr},
    {GLUT_ACTIVE_CTRL | GLUT_ACTIVE_ALT, nullptr, "Pressed Insert with only Ctrl and Alt\n"},
    {GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL | GLUT_ACTIVE_ALT, nullptr,
     "Pressed Insert with Ctrl and Alt\n"},
};

TEST_F(HandlerTest, UnknownModifierBitsChangeNoLine)
{
    // None of these bits overlaps the known three, so the handlers must strip them: 2 | 8 is 10,
    // and 10 & 7 is 2 again, which gives "Ctrl Held". The last is the highest bit below the sign
    // bit.
    for (const int unknown : {8, 16, 0x100, 1 << 30}) {
        for (const KnownMask &known : knownMasks) {
            const int mask = known.mask | unknown;
            SCOPED_TRACE(describeMask(mask));

            glutDouble::modifiers = mask;
            keyDownHandler('g', 1, 2);
            Chunks expected{gLine};
            if (known.modifierLine != nullptr) {
                expected.emplace_back(known.modifierLine);
            }
            EXPECT_EQ(flushedLines(), expected);
            // The recorder keeps adding up within a test, so it is emptied before Insert is tried
            // under the same mask, and again before the next one.
            out.flushed.clear();

            specialKeyHandler(GLUT_KEY_INSERT, 0, 0);
            EXPECT_EQ(flushedLines(),
                      known.insertLine != nullptr ? Chunks{known.insertLine} : Chunks{});
            out.flushed.clear();

            EXPECT_EQ(glutDouble::queries.size(), 2u) << "asked once for each key";
            glutDouble::queries.clear();
        }
    }
}

// --- the repeat switch -----------------------------------------------------

#if VOSTREL_REPEAT_SWITCH
TEST_F(HandlerTest, F1SwitchesRepeatDeliveryOffAndOnInTurn)
{
    // The flag starts false and each F1 flips it; normally this test runs in
    // a process of its own and the first press below disables repeats.
    const int earlier = glutDouble::ignoreRepeatCallsInProcess;
    // All three modifiers held, to show that F1 acts the same with them.
    glutDouble::modifiers = 7;

    std::vector<int> expectedCalls;
    Chunks expectedLines;
    for (int press = 0; press < 6; ++press) {
        // Each F1 makes one glutIgnoreKeyRepeat call, so the parity of all calls so far tells the
        // flag's state. With earlier at 0, presses 0, 2 and 4 disable repeats and 1, 3 and 5
        // enable them; with earlier at 1 it is the other way round.
        const bool disables = (earlier + press) % 2 == 0;
        expectedCalls.push_back(disables ? 1 : 0);
        // Compared byte for byte with the handler's text, so both must change together.
        expectedLines.push_back(disables ? "Repeates disabled\n" : "Repeats enabled\n");
        specialKeyHandler(GLUT_KEY_F1, 0, 0);
    }

    EXPECT_EQ(glutDouble::ignoreRepeatCalls, expectedCalls);
    EXPECT_EQ(flushedLines(), expectedLines);
    EXPECT_TRUE(glutDouble::queries.empty()) << "F1 never asks for the modifiers";
    // In a fresh process the starting state is known, so it is checked without relying on the
    // parity computed above.
    if (earlier == 0) {
        EXPECT_EQ(glutDouble::ignoreRepeatCalls.front(), 1);
    }
}
#else
// Here the F1 case compiles down to a bare break. Several presses are tried, so that a toggle
// acting only every other time would show as well.
TEST_F(HandlerTest, F1DoesNothingWhereGlutCannotIgnoreRepeats)
{
    glutDouble::modifiers = 7;
    for (int press = 0; press < 3; ++press) {
        specialKeyHandler(GLUT_KEY_F1, 0, 0);
    }
    EXPECT_TRUE(out.flushed.empty());
    EXPECT_EQ(out.pending, "");
    EXPECT_TRUE(glutDouble::ignoreRepeatCalls.empty());
    EXPECT_TRUE(glutDouble::queries.empty());
}
#endif

// --- a standard output that fails ------------------------------------------

TEST_F(HandlerTest, FailedOutputStaysFailedWhileTheHandlersGoOn)
{
    // The failed write or flush makes std::cout set badbit. From then on its output calls return
    // before they reach the buffer, which is why the recovered recorder below still receives
    // nothing.
    out.failing = true;
    keyDownHandler('g', 1, 2);
    specialKeyHandler(GLUT_KEY_F1, 0, 0);
    EXPECT_TRUE(std::cout.bad());

    // The device recovers; the stream does not, and nothing clears it.
    out.failing = false;
    glutDouble::modifiers = GLUT_ACTIVE_SHIFT;
    keyDownHandler('h', 1, 2);
    keyUpHandler('a', 0, 0);
    specialKeyHandler(GLUT_KEY_F1, 0, 0);
    specialKeyHandler(GLUT_KEY_F2, 0, 0);

    EXPECT_TRUE(out.flushed.empty());
    EXPECT_EQ(out.pending, "");
    // Two F1 presses, one while the device fails and one after: the switch does not depend on its
    // report line getting out.
    EXPECT_EQ(glutDouble::ignoreRepeatCalls.size(), VOSTREL_REPEAT_SWITCH ? 2u : 0u)
        << "F1 must still switch repeats";
    // One query from each of the two character presses; the release, F1 and F2 ask for none.
    EXPECT_EQ(glutDouble::queries.size(), 2u);
}

} // namespace
