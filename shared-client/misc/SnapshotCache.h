#pragma once

#include "shared-client/RemoteNote.h"
#include "shared-client/ServerEndpoint.h"

#include <foundation/Clock.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace CorvalletKit {

// Note pictures downloaded from the host and kept as files in the user's
// caches folder ("Snapshots"). A failed name is left alone for five minutes;
// nothing is evicted. Names from a host never name a path outside the folder:
// empty, ".", "..", NUL and names over 255 bytes are refused, "/" becomes "_".
// Bodies over the cap are refused. Main thread; files are read and written off it.
class SnapshotCache : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kRetryAfter{300};
    static constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;
    static constexpr int kPrefetchWindow = 40;

    // `folder` empty: "<caches>/Snapshots". `cloudBaseURL`: tests' fake cloud.
    explicit SnapshotCache(QString folder = {}, const corvallet::Clock& clock = corvallet::SystemClock::shared(),
                           QObject* parent = nullptr);
    ~SnapshotCache() override;

    static SnapshotCache& shared();

    const QString& folder() const { return m_folder; }
    // The file of a name; none for an unsafe name.
    std::optional<QString> filePath(const QString& name) const;
    // The cached bytes (a disk read on the calling thread).
    std::optional<QByteArray> cachedData(const QString& name) const;

    QCoro::Task<std::optional<QByteArray>> fetch(RemoteNote note, ServerEndpoint endpoint);
    // Starts the downloads that are due among the last 40 notes; returns at once.
    void prefetch(const QList<RemoteNote>& notes, const ServerEndpoint& endpoint);

    void setCloudBaseURL(std::optional<QUrl> url) { m_cloudBaseURL = std::move(url); }
    int inflightCount() const { return int(m_inflight.size()); }

signals:
    void prefetched(const QString& name);

private:
    bool recentlyFailed(const QString& name) const;

    QString m_folder;
    const corvallet::Clock& m_clock;
    std::optional<QUrl> m_cloudBaseURL;
    QSet<QString> m_inflight;
    QHash<QString, std::chrono::nanoseconds> m_failedAt;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace CorvalletKit
