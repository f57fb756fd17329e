/*
 * Works out take names in two ways. For a preview, the counted name is computed on the calling
 * thread and paired with the request, then a single look at the folder runs on the queue and comes
 * back through the main thread to be stored with its time. A starting take gets its name straight
 * from the count, without that round trip. A commit writes the record and moves the generation on,
 * so a look begun earlier can't bring back an outdated answer.
 */
#include "appstate/TakeNamer.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "model/SessionRecord.h"
#include "recording/TakeMarks.h"

#include <utility>

namespace corvallet {

namespace {

constexpr double previewAnswerSeconds = 2.0;

}  // namespace

TakeNamer::TakeNamer(UserDefaults& defaults, const Clock& clock, FolderCheck check)
    : m_defaults(defaults), m_clock(clock), m_check(std::move(check)),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("corvallet.appstate.takenames")))
{
}

// Both this and the check in the posted answer run on the main thread, so a late answer finds the
// flag dead and never touches the destroyed namer.
TakeNamer::~TakeNamer()
{
    *m_alive = false;
}

SessionFilename TakeNamer::counted(const TakeNameRequest& request) const
{
    return request.customLabel.isEmpty()
        ? SessionFilename::next(request.showName, request.sessionType, m_defaults)
        : SessionFilename::nextCustom(request.showName, request.customLabel, 0, true, m_defaults);
}

SessionFilename TakeNamer::preview(const TakeNameRequest& request)
{
    // The counted name is part of the key, so once the count has moved on, an old answer no longer
    // matches even for an identical request.
    const Asked asked{request, counted(request)};
    const bool known = m_answer && m_answer->asked == asked;
    // An answer stored at 10.0 s is served without a new look until 12.0 s; from then on it is
    // still returned while a fresh look runs. Requests made during a look overwrite each other, so
    // just the latest is looked at next.
    if (!known || m_clock.nowSeconds() - m_answer->at >= previewAnswerSeconds) {
        if (m_looking)
            m_wanted = asked;
        else
            look(asked);
    }
    return known ? m_answer->info : asked.name;
}

void TakeNamer::look(const Asked& asked)
{
    m_looking = true;
    m_wanted.reset();
    std::weak_ptr<bool> alive = m_alive;
    // The check and the unrecovered names are copied here, on the main thread, so the work on the
    // queue reads no member of a namer that may be gone.
    FolderCheck check = m_check;
    if (!check)
        check = [unrecovered = unrecoveredTakes()](const SessionFilename& name, const QString& folder, bool mp4) {
            return SessionFilename::resolveCollision(name, folder, mp4, unrecovered);
        };
    m_queue->async([this, alive, asked, check = std::move(check), generation = m_generation, queue = m_queue]() mutable {
        const SessionFilename info =
            check(asked.name, asked.request.folder, asked.request.fileExtension == QLatin1String("mp4"));
        queue.reset();
        runOnMain([this, alive, asked, info, generation] {
            if (const auto live = alive.lock(); live && *live)
                answered(asked, info, generation);
        });
    });
}

void TakeNamer::answered(const Asked& asked, const SessionFilename& info, quint64 generation)
{
    m_looking = false;
    const std::optional<Asked> wanted = std::exchange(m_wanted, std::nullopt);
    // An answer from before a take was recorded may name that take's file.
    const bool current = generation == m_generation;
    if (current)
        m_answer = Answer{asked, info, m_clock.nowSeconds()};
    // After an outdated answer even the same request must be looked at again. The new look starts
    // before the callback, so a preview called from there finds one running and doesn't start a
    // second.
    if (wanted && (!current || !(*wanted == asked)))
        look(*wanted);
    if (current && m_onAnswered)
        m_onAnswered();
}

QStringList TakeNamer::unrecoveredTakes() const
{
    return TakeMarks::markedTakes(m_defaults);
}

SessionFilename TakeNamer::take(const TakeNameRequest& request)
{
    // With a custom label the chosen number goes straight into the name. Otherwise it is saved
    // first, because the next call reads the count from the same defaults.
    if (!request.customLabel.isEmpty())
        return SessionFilename::nextCustom(request.showName, request.customLabel, request.number.value_or(0),
                                           !request.number.has_value(), m_defaults);
    if (request.number)
        SessionRecord::saveLast(request.showName, request.sessionType, *request.number, m_defaults);
    return SessionFilename::next(request.showName, request.sessionType, m_defaults);
}

void TakeNamer::commit(const QString& showName, SessionType sessionType, const SessionFilename& info)
{
    m_answer.reset();
    ++m_generation;
    // A label of nothing but spaces counts as none, and the take is recorded under its session
    // type.
    if (info.customLabel && !info.customLabel->trimmed().isEmpty()) {
        SessionRecord::saveCustom(showName, *info.customLabel, info, m_defaults);
        return;
    }
    SessionRecord::commit(showName, sessionType, info, m_defaults);
}

}  // namespace corvallet
