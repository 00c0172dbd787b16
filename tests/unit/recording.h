#ifndef VOSTREL_TESTS_UNIT_RECORDING_H
#define VOSTREL_TESTS_UNIT_RECORDING_H

#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

// Stands in for standard output: collects what is written and records each
// flush as one chunk. While `failing` is set, every write fails, as on a
// full disk.
class FlushRecorder : public std::streambuf {
public:
    std::vector<std::string> flushed;
    std::string pending;
    bool failing = false;

    std::string flushedText() const;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;
    int sync() override;
};

// The GLUT operations the handlers call, replaced at link time.
namespace glutDouble {

struct ModifierQuery {
    std::string flushedBefore; // output flushed when the mask was asked
    std::string pendingBefore; // output written but not yet flushed
};

extern int modifiers;                      // what glutGetModifiers returns
extern std::vector<ModifierQuery> queries; // since the last reset
extern std::vector<int> ignoreRepeatCalls; // since the last reset
extern int ignoreRepeatCallsInProcess;     // since the process started
extern FlushRecorder *output;              // seen by glutGetModifiers

void reset();

} // namespace glutDouble

#endif
