#pragma once

#include "foundation/Expected.h"
#include "platform/media/MovieWriter.h"
#include "recorder/FinishedTakeCheck.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <vector>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// A movie finished (what waits in memory, the trailer, the move into place,
// the flush to the disk) or let go (an open one cancelled, its fragments
// kept) on a thread of its own, so that whoever ends it (a stop, the fault
// path, the mirror's disk queue, the quit) waits for it at most a bound
// however long its folder takes no writes: the thread holds the writer, not
// the caller. The bound runs from the writer's last move
// (MovieWriter::progress): a finish whose encoders still work through what
// was queued, slowly on a busy computer, is waited for as long as they move
// on (their work is bounded: the pictures queued, the backlog); one that
// waits on its folder, no longer than the bound. Work that outlasts it goes
// on, never joined, and what it comes to is handed over when it ends (the
// folder took its writes again, or failed them); at exit the process may end
// with it still waiting.
class TakeFinishing {
public:
    // How long a finish or a release is waited for once its writer stopped
    // moving its movie on.
    static constexpr std::chrono::seconds kBound{30};
    // What every movie whose finish or release outlasted its bound may hold
    // in memory together, waiting for its folder (MovieWriter::held: the
    // pictures and sound queued in front of its encoders, the encoded media
    // waiting for the file, the encoders themselves): each time one is left
    // so, the newest keep theirs and the oldest give up the end of what they
    // hold, the pictures not yet encoded first; when their encoders alone
    // still overrun it, the oldest writers are given up whole, their files
    // keeping what they had written (all said in the log, and in each one's
    // outcome).
    static constexpr std::size_t kHeldBudgetBytes = std::size_t(512) << 20;

    struct Outcome {
        MovieWriter::Status status = MovieWriter::Status::unknown;
        std::optional<Error> error;
        QString path;
        // Once completed: whether the file and its folder entry are on the disk.
        FinishedTakeCheck::Result check;
        // What the file holds once the work is done.
        MovieWriter::WrittenExtent written;
        // What was dropped from memory to keep the unfinished movies within
        // their budget: the end of the movie, missing from its file; its
        // `givenUp` when the writer was given up whole (then the status is
        // cancelled and the error says what the file keeps).
        MovieWriter::Held dropped;
    };
    // Called on the finishing thread, after the bound passed.
    using Late = std::function<void(const Outcome&)>;

    // Starts finishing `writer` at once and waits for it until it has not
    // moved for `bound`:
    // its outcome, or none (then `late` gets it once it comes). A completed
    // file is checked on the disk with `sync` (the default flush without).
    static std::optional<Outcome> finishWithin(std::unique_ptr<MovieWriter> writer,
                                               const FinishedTakeCheck::Syncer& sync,
                                               std::chrono::steady_clock::duration bound, Late late);
    // A movie whose finish or release outlasted its bound and is still
    // waiting on its folder.
    struct Unfinished {
        QString path;
        std::chrono::steady_clock::time_point since;
    };
    // Every movie of this process still waiting so, oldest first. Any thread.
    static std::vector<Unfinished> unfinished();
    // What they hold in memory now, in all (MovieWriter::held).
    static std::size_t heldBytes();
    // The budget they share (default kHeldBudgetBytes), for what comes next.
    static void setHeldBudget(std::size_t bytes);

    // Lets `writer` go (one still open is cancelled, keeping what it wrote)
    // and waits for it until it has not moved for `bound`: its outcome, or none.
    static std::optional<Outcome> releaseWithin(std::unique_ptr<MovieWriter> writer,
                                                std::chrono::steady_clock::duration bound, Late late);

private:
    using Work = std::function<Outcome(MovieWriter&)>;
    static std::optional<Outcome> runWithin(std::unique_ptr<MovieWriter> writer, Work work,
                                            std::chrono::steady_clock::duration bound, Late late);
};

}  // namespace corvallet
