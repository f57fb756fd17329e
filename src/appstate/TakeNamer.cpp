#include "appstate/TakeNamer.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/SessionRecord.h"

#include <QStringList>

namespace corvallet {

namespace {

constexpr double previewCacheSeconds = 2.0;

SessionFilename uniqueInFolder(const SessionFilename& name, const TakeNameRequest& request)
{
    return SessionFilename::resolveCollision(name, request.folder, request.fileExtension == QLatin1String("mp4"));
}

}  // namespace

TakeNamer::TakeNamer(UserDefaults& defaults, const Clock& clock) : m_defaults(defaults), m_clock(clock) {}

SessionFilename TakeNamer::preview(const TakeNameRequest& request)
{
    const QString key = QStringList{request.showName,
                                    rawValue(request.sessionType),
                                    request.folder,
                                    request.fileExtension,
                                    request.customLabel,
                                    QString::number(request.number.value_or(0))}
                            .join(QLatin1Char('|'));
    const double now = m_clock.nowSeconds();
    if (m_preview && m_preview->key == key && now - m_preview->at < previewCacheSeconds)
        return m_preview->info;

    const SessionFilename name = request.customLabel.isEmpty()
        ? SessionFilename::next(request.showName, request.sessionType, m_defaults)
        : SessionFilename::nextCustom(request.showName, request.customLabel, 0, true, m_defaults);
    const SessionFilename unique = uniqueInFolder(name, request);
    m_preview = CachedPreview{key, unique, now};
    return unique;
}

SessionFilename TakeNamer::take(const TakeNameRequest& request)
{
    SessionFilename name;
    if (!request.customLabel.isEmpty()) {
        name = SessionFilename::nextCustom(request.showName, request.customLabel, request.number.value_or(0),
                                           !request.number.has_value(), m_defaults);
    } else {
        if (request.number)
            SessionRecord::saveLast(request.showName, request.sessionType, *request.number, m_defaults);
        name = SessionFilename::next(request.showName, request.sessionType, m_defaults);
    }
    return uniqueInFolder(name, request);
}

void TakeNamer::commit(const QString& showName, SessionType sessionType, const SessionFilename& info)
{
    m_preview.reset();
    if (info.customLabel && !info.customLabel->trimmed().isEmpty()) {
        SessionRecord::saveCustom(showName, *info.customLabel, info, m_defaults);
        return;
    }
    SessionRecord::commit(showName, sessionType, info, m_defaults);
}

}  // namespace corvallet
