#pragma once

#include "library/BoundedLRU.h"

#include <QImage>
#include <QString>

#include <mutex>
#include <optional>

namespace corvallet {

// The hover frames made so far, keyed by movie and bucket, in a bounded
// least-recently-used cache. Safe from any thread.
class FrameStore {
public:
    // 160 frames of at most 320 x 180: about 37 MB at most.
    static constexpr int kDefaultLimit = 160;

    explicit FrameStore(int limit = kDefaultLimit);

    // The application-wide store the providers share.
    static FrameStore& shared();

    static QString key(const QString& moviePath, int bucket);

    std::optional<QImage> frame(const QString& moviePath, int bucket);
    void insert(const QString& moviePath, int bucket, const QImage& image);
    qsizetype size() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    BoundedLRU<QImage> m_frames;
};

}  // namespace corvallet
