/*
 * Captures stream output in memory and replaces two GLUT calls with recording versions. Written
 * characters gather in pending until a flush moves them to flushed as one chunk. glutGetModifiers
 * copies both states through output, showing what was flushed before the call.
 */
#include "recording.h"

#include <GL/glut.h>

std::string FlushRecorder::flushedText() const
{
    std::string text;
    for (const std::string &chunk : flushed) {
        text += chunk;
    }
    return text;
}

FlushRecorder::int_type FlushRecorder::overflow(int_type c)
{
    if (failing) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        pending += traits_type::to_char_type(c);
    }
    // not_eof keeps an eof argument, which appends nothing, from reading as failure.
    return traits_type::not_eof(c);
}

std::streamsize FlushRecorder::xsputn(const char *s, std::streamsize n)
{
    if (failing) {
        return 0;
    }
    pending.append(s, static_cast<std::size_t>(n));
    return n;
}

int FlushRecorder::sync()
{
    if (failing) {
        return -1;
    }
    // A flush with nothing pending succeeds but records no chunk.
    if (!pending.empty()) {
        flushed.push_back(pending);
        pending.clear();
    }
    return 0;
}

namespace glutDouble {

int modifiers = 0;
std::vector<ModifierQuery> queries;
std::vector<int> ignoreRepeatCalls;
int ignoreRepeatCallsInProcess = 0;
FlushRecorder *output = nullptr;

// Leaves output and the process-wide count untouched.
void reset()
{
    modifiers = 0;
    queries.clear();
    ignoreRepeatCalls.clear();
}

} // namespace glutDouble

int glutGetModifiers()
{
    glutDouble::ModifierQuery query;
    // Without a recorder the query is still logged, with both strings empty.
    if (glutDouble::output != nullptr) {
        query.flushedBefore = glutDouble::output->flushedText();
        query.pendingBefore = glutDouble::output->pending;
    }
    glutDouble::queries.push_back(query);
    return glutDouble::modifiers;
}

void glutIgnoreKeyRepeat(int ignore)
{
    glutDouble::ignoreRepeatCalls.push_back(ignore);
    ++glutDouble::ignoreRepeatCallsInProcess;
}
