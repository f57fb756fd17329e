#pragma once

#include "foundation/Expected.h"
#include "platform/media/MovieWriter.h"
#include "recorder/FinishedTakeCheck.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// A take's movie finished (what waits in memory, the trailer, the move into
// place, the flush to the disk) on a thread of its own, so that a stop waits
// for it at most a bound however long its folder takes no writes: the
// thread holds the writer, not the stop. A finish that outlasts the bound
// goes on, and what it comes to is handed over when it ends (the folder took
// its writes again, or failed them).
class TakeFinishing {
public:
    struct Outcome {
        MovieWriter::Status status = MovieWriter::Status::unknown;
        std::optional<Error> error;
        QString path;
        // Once completed: whether the file and its folder entry are on the disk.
        FinishedTakeCheck::Result check;
    };
    // Called on the finishing thread, after the bound passed.
    using Late = std::function<void(const Outcome&)>;

    // Starts finishing `writer` at once and waits for it at most `bound`:
    // its outcome, or none (then `late` gets it once it comes).
    static std::optional<Outcome> finishWithin(std::unique_ptr<MovieWriter> writer,
                                               const FinishedTakeCheck::Syncer& sync,
                                               std::chrono::steady_clock::duration bound, Late late);
};

}  // namespace corvallet
