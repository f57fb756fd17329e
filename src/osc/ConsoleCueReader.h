#pragma once

#include "foundation/Clock.h"
#include "foundation/LogRateLimiter.h"
#include "foundation/PriorityInheritingMutex.h"
#include "model/LXCue.h"
#include "osc/ConsoleType.h"
#include "osc/OSCArgument.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

// Reads the cues lighting consoles send over OSC (grandMA3 addresses and
// go-word label lines, page-and-cue texts and addresses, the Eos forms under
// "/eos/out/") and keeps what they tell about the console: its family, the
// Eos cue list and grandMA3 sequence in use, and the names of lists and
// sequences. Eos labels and durations that arrive before their cue wait for
// it; an Eos cue reported by both its fire event and the active cue is handed
// on once.
//
// Any thread, one call at a time (it holds a lock of its own). Read on the
// main thread (the scheduler's) it calls its hooks as it goes and logs
// through its limiter; read elsewhere (readCollected, the cue input's own
// thread) it calls only isListIgnored and effectiveEosCueList, which must
// then be safe there too, and collects the rest for the main thread. The
// scheduler's clock times how soon an active-cue report may repeat a fire.
//
// What a sender can make it keep or log is bounded: names of at most
// keptListNamesLimit lists; each odd message shape said once, at most 40
// shapes of each sort; its log lines through one LogRateLimiter.
class ConsoleCueReader {
public:
    enum class CueKind { ma3, eos };

    // How many lists (Eos cue lists, grandMA3 sequences) it keeps a name for,
    // each in trackNames, seenSequences and sequenceNumbersByName, and how
    // many Eos lists it asks the name of. Once full, a new list is refused
    // and a kept list may still change its name: the lists a show uses name
    // themselves from its first cues on and keep their names however many
    // others a misconfigured or hostile sender invents (an Eos name is asked
    // once and would not come back if evicted); a grandMA3 cue carries its
    // sequence name anyway.
    static constexpr qsizetype keptListNamesLimit = 256;

    struct Hooks {
        // Lists (Eos) and sequences (grandMA3) whose cues are dropped; none:
        // every list counts.
        std::function<bool(std::optional<int> list)> isListIgnored;
        // The Eos list a cue text without one belongs to.
        std::function<int()> effectiveEosCueList;
        // Sends the question for an Eos list's name; false when it could not
        // go (it is asked again with the list's next cue).
        std::function<bool(int list)> askEosCueListName;
        // Every accepted cue, normalised.
        std::function<void(const LXCue&)> cue;
        // The first cue whose number could not be read (kept as cue 0).
        std::function<void()> unreadableCueNumber;
        // Something it tells about the console may have changed.
        std::function<void()> changed;
    };

    ConsoleCueReader(Scheduler& scheduler, LogRateLimiter::Limit logLimit, Hooks hooks);
    ConsoleCueReader(const ConsoleCueReader&) = delete;
    ConsoleCueReader& operator=(const ConsoleCueReader&) = delete;

    // One received message; the grandMA3 and page/cue forms are tried first.
    void read(const QString& address, const QList<OSCArgument>& arguments);
    // What a read off the main thread collected instead of calling its hooks
    // and its log.
    struct Collected {
        std::vector<LXCue> cues;
        bool changed = false;
        bool unreadableCueNumber = false;
        // Eos lists whose name is to be asked (see forgetAsked).
        std::vector<int> askLists;
        struct Line {
            QString key;
            QString line;
            LogRateLimiter::Write write;
        };
        std::vector<Line> lines;
        bool empty() const
        {
            return cues.empty() && !changed && !unreadableCueNumber && askLists.empty() && lines.empty();
        }
        // Emptied, its lists' room kept.
        void clear()
        {
            cues.clear();
            changed = false;
            unreadableCueNumber = false;
            askLists.clear();
            lines.clear();
        }
    };
    // Any thread: reads as `read` does, collecting.
    Collected readCollected(const QString& address, const QList<OSCArgument>& arguments);
    // The same into `into`, emptied first (its lists' room used again).
    // Without `tellsConsole` (a stranger's message while a desk is known)
    // its cues are read, but what it says of the console (its family, the
    // Eos list and grandMA3 sequence in use, the names of lists and
    // sequences, the labels and times an Eos cue waits to take, which cue
    // was the last) is left as the desk said it, and no list is asked for
    // its name.
    void readCollected(const QString& address, const QList<OSCArgument>& arguments, Collected& into,
                       bool tellsConsole = true);
    // Main thread: the collected lines through the log limiter, and the
    // hooks for the rest but the cues (which the caller hands on).
    void deliver(const Collected& collected);
    // The question for `list`'s name could not go: asked with its next cue.
    void forgetAsked(int list);
    // Fills a cue's list or sequence from what was detected, then normalises.
    LXCue complete(LXCue cue, CueKind kind) const;
    // An Eos active cue: handed on unless its fire was just handed on, it is
    // the active cue already, or its list is ignored.
    void reportEosActiveCue(int list, double cue);
    // Asks once per list, for at most keptListNamesLimit lists.
    void queryEosCueListName(int list);

    std::optional<ConsoleType> detectedConsole() const;
    std::optional<int> detectedEosCueList() const;
    void setDetectedEosCueList(std::optional<int> list);
    std::optional<int> detectedMA3SequenceNumber() const;
    void setDetectedMA3SequenceNumber(std::optional<int> sequence);
    std::optional<QString> detectedMA3SequenceName() const;
    // Keyed by the lower-cased sequence name.
    QHash<QString, int> sequenceNumbersByName() const;
    QStringList seenSequences() const;
    // "eos:<list>" and "ma3:<sequence>" to their names.
    QMap<QString, QString> trackNames() const;
    std::optional<QDateTime> lastLXCueTime() const;
    std::optional<QDateTime> lastEosCueTime() const;
    // A grandMA3 sequence name; when set, cues of other named sequences are
    // dropped.
    QString activeSequence() const;
    void setActiveSequence(const QString& sequence);
    // Forgets the sequence names seen so far (the list fills again with the
    // next grandMA3 cues).
    void clearSeenSequences();

private:
    // The text arguments and the address's parts (empty ones left out) of
    // the message read: views of the message's own text, no copies.
    using Texts = QVarLengthArray<QString, 4>;
    using Parts = QVarLengthArray<QStringView, 16>;
    // An Eos cue as the tables of what waits for it key it: its list and
    // the bits of its number (one key per number, as its shortest text
    // "<list>/<cue>" would be).
    struct EosCueKey {
        int list = 0;
        quint64 cue = 0;
        EosCueKey() = default;
        EosCueKey(int list, double cue);
        bool operator==(const EosCueKey&) const = default;
        friend size_t qHash(const EosCueKey& key, size_t seed = 0) noexcept { return qHashMulti(seed, key.list, key.cue); }
    };
    // What waits per Eos cue for the cue's next report (its label, its
    // duration, when it fired); a large show has some hundred cues. Past
    // kLimit cues the one that waited longest goes, one or a few with each
    // cue put in, so the cues fired last keep theirs and the cue input's
    // real-time thread never empties a whole table at once. One flat table
    // of slots probed in place (a few rows of memory, the same ones again
    // for the cues of a show), made once: filled again without the heap.
    template <typename Value>
    class PendingByCue {
    public:
        static constexpr qsizetype kLimit = 1024;
        PendingByCue();
        void insert(const EosCueKey& key, const Value& value);
        const Value* find(const EosCueKey& key) const;

    private:
        void dropOldest();
        // Twice the limit: at most half full, so a probe ends soon.
        static constexpr std::size_t kSlots = std::size_t(kLimit) * 2;
        struct Slot {
            quint64 hash = 0;  // 0: empty
            EosCueKey key;
            quint64 putAt = 0;
            Value value{};
        };
        static quint64 hashOf(const EosCueKey& key);
        // The slot of `key`, or the empty one where it would go.
        std::size_t slotOf(const EosCueKey& key, quint64 hash) const;
        void erase(std::size_t slot);
        std::vector<Slot> m_slots;
        qsizetype m_size = 0;
        // Every put, oldest first, in a ring of twice the limit; a put
        // whose cue was put again since is passed over.
        struct Put {
            EosCueKey key;
            quint64 at = 0;
        };
        std::vector<Put> m_puts;
        quint64 m_first = 0, m_next = 0;
    };
    // The same as the public ones, for a caller that holds the lock already.
    void readLocked(const QString& address, const QList<OSCArgument>& arguments);
    LXCue completeLocked(LXCue cue, CueKind kind) const;
    void setDetectedEosCueListLocked(std::optional<int> list);
    void setDetectedMA3SequenceNumberLocked(std::optional<int> sequence);
    void setDetectedMA3SequenceNameLocked(const std::optional<QString>& name);
    void queryEosCueListNameLocked(int list);
    bool readMA3AddressForm(const QString& address, const QString& lower, const QList<OSCArgument>& arguments);
    bool readMA3GoWordForm(const QString& address, const QString& lower, const QList<OSCArgument>& arguments,
                           const Texts& texts);
    bool readPageCueTextForm(const QString& lower, const Texts& texts);
    bool readPageCueAddressForm(const Parts& parts, const Texts& texts);
    bool readEosForms(const QString& lower, const Parts& parts, const QList<OSCArgument>& arguments,
                      const Texts& texts);
    void reportEosActiveCue(const EosCueKey& key, double cue);
    void acceptMA3Cue(const LXCue& cue);
    // The sequence a message names, by number or by a name whose number is
    // known; it becomes the detected one unless a stranger named it.
    std::optional<int> noteMA3Sequence(std::optional<int> number, const QString& name);
    void logMA3CueShape(const QString& address, const QList<OSCArgument>& arguments);
    void reportUnreadableCueNumber(const QString& text);
    void reportRefusedMA3Message(const QString& address, const QList<OSCArgument>& arguments);
    void setDetectedConsole(ConsoleType type);
    void deliverCue(const LXCue& cue);
    // A cue normalised already (complete's).
    void deliverNormalizedCue(LXCue cue);
    bool isListIgnored(std::optional<int> list) const;
    void changed();
    // Bounded name tables (keptListNamesLimit): false when a new name was
    // refused.
    bool keepTrackName(const QString& key, const QString& name);
    void keepSeenSequence(const QString& name);
    void keepSequenceNumber(const QString& name, int number);
    void sayListNamesFull();
    void log(const QString& key, const QString& line, const LogRateLimiter::Write& write);
    void unreadableCueNumber();

    Scheduler& m_scheduler;
    Hooks m_hooks;
    // Taken by the real-time reader thread too: priority inheriting.
    mutable RecursivePriorityInheritingMutex m_lock;
    // While readCollected reads: where it collects.
    Collected* m_collecting = nullptr;
    // A stranger's message is being read (see readCollected).
    bool m_readingStranger = false;
    LogRateLimiter m_log;

    std::optional<ConsoleType> m_detectedConsole;
    std::optional<int> m_detectedEosCueList;
    std::optional<int> m_detectedMA3SequenceNumber;
    // The same three as set (under the lock), for the getters without it:
    // the cue input's reader reads them for every cue, and the main thread
    // too, and neither should wait for the other.
    static constexpr qint64 kNonePublished = std::numeric_limits<qint64>::min();
    static std::optional<int> published(const std::atomic<qint64>& value);
    static void publish(std::atomic<qint64>& into, std::optional<int> value);
    std::atomic<int> m_publishedConsole{-1};
    std::atomic<qint64> m_publishedEosCueList{kNonePublished};
    std::atomic<qint64> m_publishedMA3SequenceNumber{kNonePublished};
    std::optional<QString> m_detectedMA3SequenceName;
    QStringList m_seenSequences;
    QMap<QString, QString> m_trackNames;
    QHash<QString, int> m_sequenceNumbersByName;
    QString m_activeSequence;
    std::optional<QDateTime> m_lastLXCueTime;
    std::optional<QDateTime> m_lastEosCueTime;
    QSet<QString> m_loggedMA3CueShapes;
    QSet<QString> m_unreadableMA3Shapes;
    QSet<QString> m_refusedMA3Shapes;
    PendingByCue<std::chrono::nanoseconds> m_lastEosFireTime;  // monotonic
    PendingByCue<QString> m_eosPendingLabels;
    PendingByCue<double> m_eosPendingDurations;
    std::optional<EosCueKey> m_lastEosActiveKey;
    QSet<int> m_eosProbedCueLists;
    bool m_listNamesFullSaid = false;
};

}  // namespace corvallet
