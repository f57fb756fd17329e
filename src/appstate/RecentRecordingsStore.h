#pragma once

#include "appstate/RecentRecording.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

class UserDefaults;

// The recent-recordings list, most recent first, kept in the user defaults.
// Entries whose file went away drop out when the list is read. Main thread
// only.
class RecentRecordingsStore {
public:
    static constexpr int maxCount = 12;

    // `changed` runs after every change of the list, before it is saved.
    RecentRecordingsStore(UserDefaults& defaults, std::function<void()> changed);

    const QList<RecentRecording>& list() const { return m_list; }
    // Reads the stored list, or the earlier form (a list of URL texts), which
    // stays stored as it was until the next save. Reports the change.
    void load();
    void save();
    // Puts `url` first as a new entry (an older entry for it goes), keeps the
    // most recent twelve and saves.
    void add(const QUrl& url, const std::optional<QString>& showName, const std::optional<QDateTime>& recordingDate);

private:
    void assign(const QList<RecentRecording>& list);

    UserDefaults& m_defaults;
    std::function<void()> m_changed;
    QList<RecentRecording> m_list;
};

}  // namespace corvallet
