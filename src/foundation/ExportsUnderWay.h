#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace corvallet {

// The exports a person started that have not yet ended (a take's export, a
// notes reel, a clip): each writes beside its destination and moves the file
// into place only once it is whole, so a process that ends meanwhile leaves
// no file by the destination's name, only an unfinished one beside it. The
// quit asks about them (or, told by a signal, says it stops them), stops them
// once nothing can call the quit off any more, and waits for them to end as
// it waits for the user's files being written (each is one of those too): a
// stopped export removes what it wrote before it ends.
//
// Any thread: an export may begin on its worker (a clip) and end on any.
class ExportsUnderWay {
public:
    // One export's place here, going with its work and let go once the work
    // has ended (what it wrote in place or removed), on whatever thread.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // The export's file is in place (called before the hold goes).
        void made() { m_made.store(true); }

    private:
        friend class ExportsUnderWay;
        Hold(std::uint64_t id, std::shared_ptr<void> writing) : m_id(id), m_writing(std::move(writing)) {}
        std::uint64_t m_id;
        std::shared_ptr<void> m_writing;
        std::atomic<bool> m_made{false};
    };

    // Told, on the main thread, how an export the quit stopped ended: by its
    // destination's name and folder, and whether its file was made all the
    // same (it was whole as the stop came).
    using StoppedEnd = std::function<void(const QString& name, bool made)>;

    static ExportsUnderWay& shared();

    // An export to `destination` begins; `stop` asks it to stop (it then
    // ends without its file). Any thread.
    static std::shared_ptr<Hold> begin(const QString& destination, std::function<void()> stop);

    // The exports under way, each by its destination's name and folder,
    // oldest first.
    QStringList pending() const;
    // The same, without those already asked to stop.
    QStringList running() const;
    bool idle() const;
    // Asks every export under way to stop, and each one begun after it (the
    // next clip of a run of them) as it begins, until endStopping();
    // `ended` hears each one's end.
    void stopAll(StoppedEnd ended = {});
    // Exports begun from now on are left to run (the quit was called off).
    void endStopping();

private:
    ExportsUnderWay() = default;
    void ended(std::uint64_t id, bool made);

    struct Export {
        QString name;
        std::function<void()> stop;
        bool stopping = false;
        StoppedEnd stopped;  // told of the end once it was asked to stop
    };
    mutable std::mutex m_lock;
    bool m_stopping = false;
    StoppedEnd m_stoppingEnded;
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, Export> m_pending;
};

}  // namespace corvallet
