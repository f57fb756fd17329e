// Recently used project documents and when each was last opened.

#include "project/ProjectManager.h"

#include "foundation/Json.h"
#include "foundation/UserDefaults.h"

#include <QFileInfo>

namespace corvallet {

namespace {

// Keeps the recent documents and their opening times in two defaults entries joined by the URL's
// text. Loading checks each value; noting a document moves it to the front and saves both entries.
// Times are found by exact match of the text, so both sides must build it with urlText().
const QString kRecentKey = QStringLiteral("corvallet.recentProjects");
const QString kOpenedAtKey = QStringLiteral("corvallet.recentProjectsOpenedAt");
constexpr qsizetype kMaxRecent = 10;

QString urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace

void ProjectManager::loadRecentProjects()
{
    QList<QUrl> urls;
    for (const QString& text : m_defaults.stringArrayValue(kRecentKey).value_or(QStringList())) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty() || url.isRelative()) {
            continue;
        }
        // A project on a drive that is not connected is left out of the list. The stored entry is
        // not rewritten here, only at the next save.
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile())) {
            urls.append(url);
        }
    }
    setRecentProjectURLs(urls);

    QMap<QString, QDateTime> openedAt;
    if (const auto stored = m_defaults.dictionaryValue(kOpenedAtKey)) {
        bool allNumbers = true;
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            const int type = it.value().typeId();
            // A whole number of seconds may come back as an integer type, so those are accepted
            // beside Double.
            if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int) {
                allNumbers = false;
                break;
            }
            if (const auto date = dateFromSecondsSince2001(it.value().toDouble())) {
                openedAt.insert(it.key(), *date);
            }
        }
        if (!allNumbers) {
            openedAt.clear();  // one stray value makes the whole table untrustworthy
        }
    }
    setRecentOpenedAt(openedAt);
}

void ProjectManager::noteRecentProject(const QUrl& url, bool stampOpened)
{
    // Opening B when the list is A, B, C gives B, A, C.
    QList<QUrl> list{url};
    for (const QUrl& existing : std::as_const(m_recentProjectURLs)) {
        if (existing != url) {
            list.append(existing);
        }
    }
    QMap<QString, QDateTime> openedAt = m_recentOpenedAt;
    if (stampOpened) {
        openedAt.insert(urlText(url), currentTime());
    }
    // An eleventh document pushes out the last one in the list.
    if (list.size() > kMaxRecent) {
        list.resize(kMaxRecent);
    }
    setRecentProjectURLs(list);
    setRecentOpenedAt(openedAt);
    saveRecentProjects();
}

void ProjectManager::saveRecentProjects()
{
    QStringList texts;
    for (const QUrl& url : std::as_const(m_recentProjectURLs)) {
        texts.append(urlText(url));
    }
    m_defaults.set(kRecentKey, texts);

    QVariantMap openedAt;
    for (auto it = m_recentOpenedAt.begin(); it != m_recentOpenedAt.end(); ++it) {
        // Times of documents that have dropped off the list are not written, so the stored table
        // cannot outgrow it.
        if (texts.contains(it.key())) {
            openedAt.insert(it.key(), secondsSince2001(it.value()));
        }
    }
    m_defaults.set(kOpenedAtKey, openedAt);
}

}  // namespace corvallet
