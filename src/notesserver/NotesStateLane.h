#pragma once

#include "notesserver/PinSessions.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class ByteStreamConnection;
class Clock;
class SharedMessage;
class SerialQueue;
struct HttpRequest;

// What a request needs to pass the notes server's gate without its main
// thread, as the main thread last published it. A request this cannot admit
// outright goes to the main thread, which answers it as every other.
struct NotesStateGate {
    enum class Pin {
        // The secret store has not answered yet, or the PIN set cannot be
        // read back: the main thread holds or refuses the request.
        notReady,
        none,
        set,
    };
    Pin pin = Pin::notReady;
    // The sessions of the devices that gave the PIN (a copy: its key).
    PinSessions sessions{QByteArray()};
    // This computer's names a Host field may carry (LocalHostNames).
    QSet<QString> hostNames;

    // The fields the gate reads; an absent one is none.
    struct Fields {
        std::optional<QString> origin;
        std::optional<QString> host;
        std::optional<QString> cookie;
        std::optional<QString> pin;
    };
    // Whether the gate lets a request with `fields` in as it stands: a
    // request from this computer's names, of no other origin, and with no PIN
    // set or a session's cookie. Pure: no attempt is counted.
    bool admits(const Fields& fields) const;
    bool admits(const HttpRequest& request) const;

    // What the main thread's gate answers a request of `method` for `path`
    // with `fields` that it refuses without counting anything: another
    // origin or an opaque one (403), a host name not this computer's (403),
    // or, with a PIN set, neither a session nor a PIN offered, for anything
    // but the PIN page and the fonts (401). None: the main thread's to
    // answer (let in, a PIN to check, or the secret store not yet read).
    enum class Refusal { crossOrigin, unknownHost, unauthorized };
    std::optional<Refusal> refuses(const Fields& fields, QStringView method, QStringView path) const;
};

// GET /api/state answered on the notes server's queue from the newest state
// the main thread published, so a busy main thread delays no device.
//
// The main thread publishes the whole answer (its head included) each time
// it builds the document, and a new version number at each change of what
// the document carries (invalidate). A request finds the newest answer
// current (its version, and younger than `maxAge`): sent at once. An answer
// past half its age is still sent, and the main thread asked for a new one
// (the next request finds it). A changed or older one: the main thread is
// asked for the new document, and the request waits for it at most
// `mainWait`; then it, and every request until the main thread publishes,
// gets the newest answer there is, saying so: its document begins with
// "stale": true (while nothing was published yet, 503 "Starting" with a
// Retry-After). A waiting request gets only an answer built after the
// change it found (one published just before a later change is not the
// later request's).
//
// Publishing and invalidating are the main thread's; admitting and answering
// are the queue's.
class NotesStateLane : public std::enable_shared_from_this<NotesStateLane> {
public:
    using Connection = std::shared_ptr<ByteStreamConnection>;

    struct Options {
        SerialQueue* queue = nullptr;
        // The clock the main thread stamps what it builds with.
        const Clock* clock = nullptr;
        std::chrono::nanoseconds maxAge{std::chrono::seconds(1)};
        std::chrono::nanoseconds mainWait{std::chrono::milliseconds(500)};
        // On the queue: asks the main thread to build and publish the
        // document when it is not current (the lane asks once until the main
        // thread takes the question, see takeQuestion).
        std::function<void()> askMain;
        // On the queue, at most every 100 ms while requests are answered
        // here: the main thread learns there was activity.
        std::function<void()> activity;
    };

    // Made with std::make_shared: the work it puts on the queue holds it
    // weakly.
    explicit NotesStateLane(Options options);

    // ---- Main thread -------------------------------------------------------
    void publishGate(NotesStateGate gate);
    // A change of what the document carries: what was published before is
    // no longer current.
    void invalidate();
    // The answer built from the document as it is now (built at `builtAt`
    // of the clock): requests waiting for it get it.
    void publishState(QByteArray reply, std::chrono::nanoseconds builtAt);
    // The main thread takes the lane's question (askMain) before it builds:
    // a request that finds the document stale after this asks again.
    void takeQuestion() { m_asked.store(false); }
    // Whether the newest answer is current and younger than half its age:
    // nothing to build for the lane.
    bool publishedIsFresh() const;

    // ---- The server's queue ------------------------------------------------
    // Takes the complete request in `buffer` when it is GET /api/state and
    // the gate admits it (answered now, or once the main thread published),
    // or when the gate refuses it outright, whatever its route (a stranger's
    // requests never reach the main thread); false leaves it to the main
    // thread.
    bool take(const Connection& connection, const QByteArray& buffer);
    // On the queue, for a request's head: true when the gate refused it
    // outright (answered here, as take).
    bool refuseHead(const Connection& connection, const HttpRequest& head);

private:
    struct Published {
        std::shared_ptr<const SharedMessage> reply;
        std::chrono::nanoseconds builtAt{0};
        std::uint64_t version = 0;
    };

    void ask();
    // A new round of waiting: runs out `after` from now.
    void armWait(std::chrono::nanoseconds after);
    void waited(std::uint64_t round);
    // `stale`: the main thread let the wait run out.
    void answerWaiting(bool stale);
    // The newest answer as one that is not current: made once for each
    // answer published.
    std::shared_ptr<const SharedMessage> staleReply(const std::shared_ptr<const Published>& published);
    void noteActivity();
    bool refuse(const Connection& connection, NotesStateGate::Refusal refusal);
    bool answer(const Connection& connection);

    Options m_options;
    std::atomic<std::shared_ptr<const NotesStateGate>> m_gate;
    std::atomic<std::shared_ptr<const Published>> m_published;
    std::atomic<std::uint64_t> m_version{1};
    std::atomic<bool> m_asked{false};

    // The queue's own.
    // A request waiting for the main thread: for an answer of `version` or
    // newer (the document's when it came), since `since`.
    struct Waiting {
        Connection connection;
        std::uint64_t version = 0;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Waiting> m_waiting;
    std::uint64_t m_waitRound = 0;
    // The main thread let a wait run out: until it publishes, nobody waits.
    bool m_mainLate = false;
    // The stale form of the answer last sent stale, and what it was made of.
    std::shared_ptr<const Published> m_staleOf;
    std::shared_ptr<const SharedMessage> m_staleReply;
    std::chrono::steady_clock::time_point m_lastActivity{};
    // The main thread's own answers to what the gate refuses, in the order
    // of NotesStateGate::Refusal.
    std::array<std::shared_ptr<const SharedMessage>, 3> m_refusals;
    // The answer while the main thread has published nothing yet and let
    // the wait for its first run out: 503, come again.
    std::shared_ptr<const SharedMessage> m_starting;
};

}  // namespace corvallet
