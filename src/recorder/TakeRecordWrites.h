#pragma once

#include <QString>

#include <functional>

namespace corvallet {

// The writes of an unfinished take's record beside its movie, which its
// folder may hold for as long as it takes no writes: whoever rewrites that
// record once the movie was finished after all does so after them, never
// racing them. Any thread.
class TakeRecordWrites {
public:
    // A write of the record of the movie at `moviePath` begins or has ended.
    static void begin(const QString& moviePath);
    static void end(const QString& moviePath);
    // Runs `then` once no write of that record is under way: at once (on
    // this thread) when none is, else on the thread of the last to end.
    static void whenWritten(const QString& moviePath, std::function<void()> then);
};

}  // namespace corvallet
