#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace corvallet {

// The exports a person started that have not yet ended (a take's export, a
// notes reel): each writes beside its destination and moves the file into
// place only once it is whole, so a process that ends meanwhile leaves no
// file by the destination's name, only an unfinished one beside it. The quit
// asks about them (or, told by a signal, says it stops them), stops them,
// and waits for them to end as it waits for the user's files being written
// (each is one of those too): a stopped export removes what it wrote.
//
// Main thread; an export's end may be told from any thread.
class ExportsUnderWay {
public:
    static ExportsUnderWay& shared();

    // An export to `destination` begins; `stop` asks it to stop (it then
    // ends without its file). The hold goes with the export's work and is
    // let go once the work has ended, on whatever thread. Main thread.
    static std::shared_ptr<void> begin(const QString& destination, std::function<void()> stop);

    // The exports under way, each by its destination's name and folder,
    // oldest first.
    QStringList pending() const;
    bool idle() const { return m_pending.empty(); }
    // Asks every export under way to stop.
    void stopAll();

private:
    ExportsUnderWay() = default;

    struct Export {
        QString name;
        std::function<void()> stop;
    };
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, Export> m_pending;
};

}  // namespace corvallet
