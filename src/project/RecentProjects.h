#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

class UserDefaults;

// The recently used project documents, most recent first (at most ten), and
// when each was last opened, kept in the user defaults
// ("corvallet.recentProjects", "corvallet.recentProjectsOpenedAt"; open times
// are keyed by the document's encoded URL). Main thread only.
class RecentProjects {
public:
    // `urlsChanged` and `openedAtChanged` are called after every assignment of
    // the list or of the open times.
    RecentProjects(UserDefaults& defaults, std::function<void()> urlsChanged, std::function<void()> openedAtChanged);

    const QList<QUrl>& urls() const { return m_urls; }
    const QMap<QString, QDateTime>& openedAt() const { return m_openedAt; }
    void setURLs(const QList<QUrl>& urls);
    void setOpenedAt(const QMap<QString, QDateTime>& openedAt);

    // Reads both from the defaults. Documents that no longer exist are left
    // out; a stored value of a wrong kind leaves the open times empty.
    void load();
    // Moves `url` to the front (stamped with `openedAt` when given) and stores.
    void note(const QUrl& url, const std::optional<QDateTime>& openedAt);
    // Takes `url` off the list and stores.
    void remove(const QUrl& url);
    // Writes both to the defaults; open times of unlisted documents are dropped.
    void save() const;

private:
    UserDefaults& m_defaults;
    std::function<void()> m_urlsChanged;
    std::function<void()> m_openedAtChanged;
    QList<QUrl> m_urls;
    QMap<QString, QDateTime> m_openedAt;
};

}  // namespace corvallet
