#pragma once

#include "foundation/UserFileWrites.h"

#include <QString>

#include <memory>

namespace corvallet {

// The disk work of takes that was accepted and has not yet run: the work of
// a take's own disk queue (its recovery file, its act rename, the save of its
// record), the write of a failed take's record beside its movie and the
// recovery of an interrupted take at launch. Counted among the user's files
// being written (UserFileWrites) under the take's movie name, which a quit
// waits for and names.
class LiveTakeWrites {
public:
    LiveTakeWrites() = delete;

    static UserFileWrites& shared() { return UserFileWrites::shared(); }

    // The work for `fileName` (a take's movie, by name) begins; the hold
    // goes with the work and is let go once it has run, on whatever thread
    // it ran (the work's end then reaches the main thread).
    static std::shared_ptr<void> begin(const QString& fileName);
};

}  // namespace corvallet
