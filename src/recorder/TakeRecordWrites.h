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
    // A write of the record of the movie at `moviePath` begins or has ended
    // (`written`: false when it failed or was refused).
    static void begin(const QString& moviePath);
    static void end(const QString& moviePath, bool written = true);
    // Runs `then` once no write of that record is under way: at once (on
    // this thread) when none is, else on the thread of the last to end.
    static void whenWritten(const QString& moviePath, std::function<void()> then);
    // The same, told whether every write of that record since the first
    // of them after its last settled end landed: false when one failed. A
    // failure no one waited for is kept until it is asked for once (or a
    // write of the same record begins again), for kFailuresKept records;
    // once one more has put the oldest out, a record not listed is never
    // said written (its mark stays for the next launch rather than go with
    // its record not landed).
    static void whenSettled(const QString& moviePath, std::function<void(bool written)> then);
    static constexpr int kFailuresKept = 256;
};

}  // namespace corvallet
