/*
 * Holds the recent documents and their open times in memory and mirrors them to the user defaults.
 * load replaces both from the store; note and remove build a new list, assign it through the
 * setters, which call the callbacks, and then save.
 */
#include "project/RecentProjects.h"

#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "project/ProjectSettingsKeys.h"

#include <QFileInfo>

namespace corvallet {

namespace {

constexpr qsizetype kMaxRecent = 10;

QString urlText(const QUrl& url)
{
    // Serves both as the stored form and as the key of the open times. The two uses must stay
    // identical, or save would find no match and drop the times.
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace

RecentProjects::RecentProjects(UserDefaults& defaults, std::function<void()> urlsChanged,
                               std::function<void()> openedAtChanged)
    : m_defaults(defaults), m_urlsChanged(std::move(urlsChanged)), m_openedAtChanged(std::move(openedAtChanged))
{
}

void RecentProjects::setURLs(const QList<QUrl>& urls)
{
    // Assigned before the callback runs, so a listener that reads urls() gets the new list.
    m_urls = urls;
    if (m_urlsChanged) {
        m_urlsChanged();
    }
}

void RecentProjects::setOpenedAt(const QMap<QString, QDateTime>& openedAt)
{
    m_openedAt = openedAt;
    if (m_openedAtChanged) {
        m_openedAtChanged();
    }
}

void RecentProjects::load()
{
    QList<QUrl> urls;
    for (const QString& text : m_defaults.stringArrayValue(ProjectSettingsKeys::recentProjects).value_or(QStringList())) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty() || url.isRelative()) {
            continue;
        }
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile())) {
            urls.append(url);
        }
    }
    // Nothing is written back here, so entries skipped above stay in the defaults until the next
    // save.
    setURLs(urls);

    QMap<QString, QDateTime> openedAt;
    if (const auto stored = m_defaults.dictionaryValue(ProjectSettingsKeys::recentProjectsOpenedAt)) {
        bool allNumbers = true;
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            const int type = it.value().typeId();
            if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int) {
                allNumbers = false;
                break;
            }
            // A number that yields no date costs only its own entry.
            if (const auto date = dateFromSecondsSince2001(it.value().toDouble())) {
                openedAt.insert(it.key(), *date);
            }
        }
        if (!allNumbers) {
            openedAt.clear();  // one stray value makes the whole table untrustworthy
        }
    }
    setOpenedAt(openedAt);
}

void RecentProjects::note(const QUrl& url, const std::optional<QDateTime>& openedAt)
{
    QList<QUrl> list{url};
    for (const QUrl& existing : std::as_const(m_urls)) {
        if (existing != url) {
            list.append(existing);
        }
    }
    QMap<QString, QDateTime> times = m_openedAt;
    if (openedAt) {
        times.insert(urlText(url), *openedAt);
    }
    // Cut after the duplicate is removed: with ten documents listed, noting one of them keeps all
    // ten, while a new one pushes out the last.
    if (list.size() > kMaxRecent) {
        list.resize(kMaxRecent);
    }
    setURLs(list);
    setOpenedAt(times);
    save();
}

void RecentProjects::remove(const QUrl& url)
{
    // The open time stays in memory, though save leaves it out of the store. Noting the document
    // again without a time therefore stores the old one once more.
    QList<QUrl> remaining = m_urls;
    remaining.removeAll(url);
    setURLs(remaining);
    save();
}

void RecentProjects::save() const
{
    QStringList texts;
    for (const QUrl& url : std::as_const(m_urls)) {
        texts.append(urlText(url));
    }
    m_defaults.set(ProjectSettingsKeys::recentProjects, texts);

    QVariantMap openedAt;
    for (auto it = m_openedAt.begin(); it != m_openedAt.end(); ++it) {
        if (texts.contains(it.key())) {
            openedAt.insert(it.key(), secondsSince2001(it.value()));
        }
    }
    m_defaults.set(ProjectSettingsKeys::recentProjectsOpenedAt, openedAt);
}

}  // namespace corvallet
