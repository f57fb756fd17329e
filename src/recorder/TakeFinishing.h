#pragma once

#include "foundation/Expected.h"
#include "platform/media/MovieWriter.h"
#include "recorder/FinishedTakeCheck.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
    // What every movie being finished or let go here may hold in memory
    // together (the budget of the finishing takes): the pictures and sound
    // queued in front of its encoders, the encoded media waiting for the
    // file, the encoders themselves (MovieWriter::held), and what its take
    // keeps for it besides (Admission::keeps: the pictures and sound not
    // handed to its writer yet). A movie is counted from the moment its
    // finish begins (admit, before its take's last steps), not once it
    // outlasts its bound, so the movies held up by their folders make room
    // for it at once (once counted a movie only shrinks: its queued pictures
    // become encoded media, what its take keeps goes into it). Each time one
    // comes in, grows or outlasts its bound, the newest keep theirs, and so
    // does every movie still moving on (a large take's encoder working
    // through its queue on a healthy folder loses nothing); the oldest held
    // up by their folders (past their bound, or their writer waiting for the
    // folder with all it may hold) give up the end of what they hold, the
    // pictures not yet encoded first, and when what only letting a writer go
    // frees still overruns it, they are given up whole, their files keeping
    // what they had written (all said in the log, each movie named by its
    // whole path, and in each one's outcome). The memory given up, and what
    // a movie held once a finish nobody waits for any more is over, goes
    // back to the system (HeapPolicy::releaseFreedMemory).
    static constexpr std::size_t kHeldBudgetBytes = std::size_t(512) << 20;

    // A movie's place in that budget, from the start of its take's finish
    // to the end of its writer. Move only; leaving the budget when it goes (the writer
    // it counts must outlive it). Any thread.
    class Admission {
    public:
        Admission() noexcept : m_id(0) {}
        Admission(Admission&& other) noexcept;
        Admission& operator=(Admission&& other) noexcept;
        Admission(const Admission&) = delete;
        Admission& operator=(const Admission&) = delete;
        ~Admission();

        explicit operator bool() const { return m_id != 0; }
        // What the take keeps for the movie besides its writer now (bytes):
        // counted with it, and taken before it grows, so the older movies
        // give up theirs first. Called once what it no longer keeps is
        // let go: that memory goes back to the system.
        void keeps(std::size_t bytes);

        // What the budget takes back of what the take keeps for its writer.
        struct Reclaimed {
            std::size_t bytes = 0;
            // Its loss, said in the log (by the admission that took it back).
            QString said;
            // What was taken back, handed out whole (never let go under the
            // budget's lock): the budget lets it go on its one long-lived thread,
            // neither the admitting thread nor the take's, counting `bytes`
            // as leaving until it has (heldBytes); an admission asking for
            // room (admitWithRoom) waits for that, as for a writer given up.
            std::shared_ptr<void> memory;
        };
        // Lets the budget take back what the take keeps for a writer held up
        // by its folder (its pictures not yet handed over), before it counts
        // a newer movie: `reclaim`, called on the admitting thread under the
        // budget's lock, never waits (a take busy with them gives none then)
        // and frees nothing: it hands them out (Reclaimed::memory), records
        // their loss for its own take and answers what it took; the take's
        // next keeps() counts what is left.
        // `reclaim` is told the budget it is taken back for.
        void setReclaim(std::function<Reclaimed(std::size_t budget)> reclaim);
        // Up to `pending` bytes more of room for what the take keeps (the
        // room admitWithRoom promised it but the memory given up for it had
        // not left yet), waited for on the caller's thread up to 2 s as that
        // memory leaves: what it got, counted in what it keeps from now on.
        // Called where the take waits on nobody else (its own finish), never
        // on a queue another take needs.
        std::size_t awaitRoom(std::size_t pending);

        // The thread that frees what the writer holds once it is given up
        // (its finish: finishWithin and releaseWithin do this on theirs) says
        // so while it lives: the memory given up counts as leaving as long
        // as that thread has had little of the processor since (a busy
        // computer may give it none for seconds), not for a wall-clock while;
        // never longer than kBound. Let go before the thread ends.
        class FreeingThread {
        public:
            FreeingThread() = default;
            FreeingThread(FreeingThread&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
            FreeingThread& operator=(FreeingThread&&) = delete;
            FreeingThread(const FreeingThread&) = delete;
            FreeingThread& operator=(const FreeingThread&) = delete;
            ~FreeingThread();

        private:
            friend class Admission;
            explicit FreeingThread(std::uint64_t id) : m_id(id) {}
            std::uint64_t m_id = 0;
        };
        [[nodiscard]] FreeingThread freesOnThisThread() const;

    private:
        friend class TakeFinishing;
        explicit Admission(std::uint64_t id) : m_id(id) {}
        std::uint64_t m_id;
    };
    // `writer` joins the budget as the newest movie, with `keeps` bytes its
    // take keeps for it besides (as Admission::keeps); it stays counted
    // until the admission goes or its finish (finishWithin, releaseWithin,
    // which take the admission over) is over.
    static Admission admit(MovieWriter& writer, std::size_t keeps = 0);
    // As admit, for a take that also holds `wanted` bytes of pictures it may
    // let go (the pictures it held back, the newest last): counted with as
    // much of them as the budget has room for (`granted`: what is left once
    // what nobody can give up is counted, the older movies held up by their
    // folders giving up theirs for it, and for a take whose writer moves on
    // their encoders too, given up whole; the memory they give up leaves on
    // their finishing threads, waited for 2 s at most, on the caller's
    // thread), so the budget is never read over at its admission; the take
    // lets the rest go at once, before it goes on.
    static Admission admitWithRoom(MovieWriter& writer, std::size_t keeps, std::size_t wanted, std::size_t& granted);
    // As admitWithRoom, waiting for nothing: `granted` is what fits now, and
    // `pending` what the writers given up for it are still freeing (their
    // finishing threads do it a moment later): the take keeps those
    // pictures counted on its side until Admission::awaitRoom gives it room
    // for them or it lets them go.
    static Admission admitWithRoom(MovieWriter& writer, std::size_t keeps, std::size_t wanted, std::size_t& granted,
                                   std::size_t& pending);

    struct Outcome {
        MovieWriter::Status status = MovieWriter::Status::unknown;
        std::optional<Error> error;
        QString path;
        // Once completed: whether the file and its folder entry are on the disk.
        FinishedTakeCheck::Result check;
        // What the file holds once the work is done.
        MovieWriter::WrittenExtent written;
        // What was dropped from memory to keep the finishing movies within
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
    // Counted in the budget from the start (by `admission`, when the take
    // was admitted before).
    static std::optional<Outcome> finishWithin(std::unique_ptr<MovieWriter> writer,
                                               const FinishedTakeCheck::Syncer& sync,
                                               std::chrono::steady_clock::duration bound, Late late,
                                               Admission admission = {});
    // A movie whose finish or release outlasted its bound and is still
    // waiting on its folder.
    struct Unfinished {
        QString path;
        std::chrono::steady_clock::time_point since;
    };
    // Every movie of this process still waiting so, oldest first. Any thread.
    static std::vector<Unfinished> unfinished();
    // Every movie in the budget now, oldest first: what it holds in memory
    // (bytes, as heldBytes counts them) and whether it outlasted its bound.
    struct Counted {
        QString path;
        std::size_t bytes = 0;
        bool unfinished = false;
        // Of `bytes`: what its take keeps for it besides its writer.
        std::size_t keeps = 0;
        // Of `bytes`: what a writer given up whole still holds besides what
        // its file is being handed (its encoders, its queued media), given
        // back and leaving as its finishing thread gets to it.
        std::size_t leaving = 0;
    };
    static std::vector<Counted> counted();
    // Told on the admitting thread each time a movie joins the budget, once
    // the older ones gave up what it asked of them: every movie in it then,
    // the newest last. One watch at a time (none: nobody is told).
    using AdmittedWatch = std::function<void(const std::vector<Counted>&)>;
    static void setOnAdmitted(AdmittedWatch watch);
    // What every movie in the budget holds in memory now, in all, whether
    // it outlasted its bound or not (MovieWriter::held, Admission::keeps).
    static std::size_t heldBytes();
    // The budget they share (default kHeldBudgetBytes), for what comes next.
    static void setHeldBudget(std::size_t bytes);

    // Lets `writer` go (one still open is cancelled, keeping what it wrote)
    // and waits for it until it has not moved for `bound`: its outcome, or none.
    static std::optional<Outcome> releaseWithin(std::unique_ptr<MovieWriter> writer,
                                                std::chrono::steady_clock::duration bound, Late late,
                                                Admission admission = {});

private:
    using Work = std::function<Outcome(MovieWriter&)>;
    static std::optional<Outcome> runWithin(std::unique_ptr<MovieWriter> writer, Work work,
                                            std::chrono::steady_clock::duration bound, Late late,
                                            Admission admission);
};

}  // namespace corvallet
