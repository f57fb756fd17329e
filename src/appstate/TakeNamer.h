#pragma once

#include "model/SessionFilename.h"
#include "model/SessionType.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class Clock;
class SerialQueue;
class UserDefaults;

// What the next take's name is made from.
struct TakeNameRequest {
    QString showName;
    SessionType sessionType = SessionType::techRehearsal;
    QString folder;         // the recording folder's local path
    QString fileExtension;  // "mp4" or "mov"
    QString customLabel;    // trimmed; empty for the session type's own count
    std::optional<int> number;  // chosen by the user; none continues the count
    bool operator==(const TakeNameRequest&) const = default;
};

// Names takes: the next name in the show's count for the session type (or a
// custom label), the record of the names used, kept in the user defaults, and
// the preview of the next take's name made unique in the recording folder.
// The folder is looked at on a queue of the namer's own, never on the
// calling thread: a folder on a share that stopped answering holds only that
// queue. Main thread only.
class TakeNamer {
public:
    // Blocking, run on the namer's queue: `name` moved on until it is free in
    // `folder`. None: SessionFilename::resolveCollision, which also passes
    // over the names of the takes not yet finished and recovered
    // (unrecoveredTakes(), read when the look starts).
    using FolderCheck = std::function<SessionFilename(const SessionFilename& name, const QString& folder,
                                                      bool mp4Container)>;

    // `clock` is the monotonic clock that ages the folder's answer.
    TakeNamer(UserDefaults& defaults, const Clock& clock, FolderCheck check = {});
    ~TakeNamer();
    TakeNamer(const TakeNamer&) = delete;
    TakeNamer& operator=(const TakeNamer&) = delete;

    // The name the next take would get, without writing anything and without
    // waiting for the disk; a chosen number is not applied (only a starting
    // take uses it). The answer is the folder's last one for the same request
    // and counted name; until the folder answered, the counted name as it
    // stands. A look at the folder starts when there is no answer for
    // this request yet or the answer is 2 s old, one at a time: a request made
    // while one runs is looked at once it has answered.
    SessionFilename preview(const TakeNameRequest& request);
    // The name of a starting take from the count (the start makes it unique
    // in the folder on its disk queue). A chosen number without a custom
    // label becomes the last one recorded for the session type.
    SessionFilename take(const TakeNameRequest& request);
    // Records that the take was named `info` and forgets the folder's answer
    // (one still on its way is dropped).
    void commit(const QString& showName, SessionType sessionType, const SessionFilename& info);
    bool hasCachedPreview() const { return m_answer.has_value(); }
    // The movies of the takes not yet finished and recovered (TakeMarks), a
    // new take's name must not reuse even where nothing of them is on disk
    // yet. Memory only.
    QStringList unrecoveredTakes() const;
    bool isLookingAtFolder() const { return m_looking; }
    // Called on the main thread each time the folder answered a preview.
    void setOnPreviewAnswered(std::function<void()> answered) { m_onAnswered = std::move(answered); }

private:
    // A request and the name its count gives now (the count moves on with
    // the records of the names used).
    struct Asked {
        TakeNameRequest request;
        SessionFilename name;
        bool operator==(const Asked&) const = default;
    };
    struct Answer {
        Asked asked;
        SessionFilename info;
        double at = 0;  // monotonic seconds
    };

    SessionFilename counted(const TakeNameRequest& request) const;
    void look(const Asked& asked);
    void answered(const Asked& asked, const SessionFilename& info, quint64 generation);

    UserDefaults& m_defaults;
    const Clock& m_clock;
    FolderCheck m_check;
    // Shared with the look under way: a namer that goes while a look hangs
    // leaves the queue to end by itself instead of waiting for it.
    std::shared_ptr<SerialQueue> m_queue;
    std::optional<Answer> m_answer;
    std::optional<Asked> m_wanted;  // asked while a look ran
    bool m_looking = false;
    quint64 m_generation = 0;  // moves on at each commit
    std::function<void()> m_onAnswered;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace corvallet
