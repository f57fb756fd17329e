/*
 * Holds the recent list in memory and writes it to the defaults as JSON. Loading and adding both
 * replace the list through assign, which runs the change callback; add then saves, while load
 * writes nothing back.
 */
#include "appstate/RecentRecordingsStore.h"

#include "appstate/AppStateSettingsKeys.h"
#include "foundation/UserDefaults.h"

#include <QFileInfo>
#include <QStringList>
#include <QUuid>

#include <utility>

namespace corvallet {

namespace {


bool fileExists(const QUrl& url)
{
    return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

}  // namespace

RecentRecordingsStore::RecentRecordingsStore(UserDefaults& defaults, std::function<void()> changed)
    : m_defaults(defaults), m_changed(std::move(changed))
{
}

void RecentRecordingsStore::assign(const QList<RecentRecording>& list)
{
    m_list = list;
    // The list is already replaced here, so the callback reads the new one through list().
    if (m_changed)
        m_changed();
}

void RecentRecordingsStore::load()
{
    if (const auto data = m_defaults.dataValue(AppStateSettingsKeys::recentsV2)) {
        // Data that does not decode falls through to the reading as URL texts below, under the
        // same key.
        if (auto decoded = RecentRecording::decodeList(*data)) {
            QList<RecentRecording> kept;
            for (const RecentRecording& entry : *decoded) {
                if (fileExists(entry.url))
                    kept.append(entry);
            }
            assign(kept);
            return;
        }
    }
    QList<RecentRecording> converted;
    for (const QString& text : m_defaults.stringArrayValue(AppStateSettingsKeys::recentsV2).value_or(QStringList())) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty() || !fileExists(url))
            continue;
        // The texts carry no id, so each load makes new ones until a save stores them.
        converted.append(RecentRecording{QUuid::createUuid(), url, std::nullopt, std::nullopt});
    }
    assign(converted);
}

void RecentRecordingsStore::save()
{
    m_defaults.set(AppStateSettingsKeys::recentsV2, RecentRecording::encodeList(m_list));
}

void RecentRecordingsStore::add(const QUrl& url, const std::optional<QString>& showName,
                                const std::optional<QDateTime>& recordingDate)
{
    QList<RecentRecording> list = m_list;
    // Removing before prepending keeps a repeated URL from appearing twice; the new entry gets a
    // new id.
    list.removeIf([&url](const RecentRecording& entry) { return entry.url == url; });
    list.prepend(RecentRecording{QUuid::createUuid(), url, showName, recordingDate});
    // A new URL on a full list makes 13 entries, and the last, the oldest, is cut.
    if (list.size() > maxCount)
        list.resize(maxCount);
    assign(list);
    save();
}

}  // namespace corvallet
