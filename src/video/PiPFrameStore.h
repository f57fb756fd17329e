#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <mutex>
#include <optional>
#include <set>

namespace corvallet {

// The pictures of the picture-in-picture feeds, by feed key ("cam:<unique
// ID>", "ndi:<source name>"), that the overlay drawing of each recorded frame
// reads: one process-wide store, written by the secondary feeds and read by
// the renderer, each under the store's lock. Any thread.
class PiPFrameStore {
public:
    static PiPFrameStore& shared();

    void store(const QString& key, const QImage& image);
    std::optional<QImage> image(const QString& key) const;
    QHash<QString, QImage> frames() const;
    // Drops every feed not in `keys`.
    void retainOnly(const std::set<QString>& keys);
    void clear();

private:
    mutable std::mutex m_lock;
    QHash<QString, QImage> m_frames;
};

}  // namespace corvallet
