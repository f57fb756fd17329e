#pragma once

#include "overlays/OverlayWidgetConfig.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class SerialQueue;

// The decoded pictures of image widgets, shared by the recorded overlay and
// the live one. A widget's file is its path relative to the show folder
// (never outside it) or its bookmark. Pictures are kept by path, modification
// time and size, so a replaced file is read again; at most kLimit are kept,
// each decoded at most kMaxSide pixels on its longer side.
//
// Two ways in: picture() reads the file when needed, for the frame writer's
// queue and other workers; cachedPicture() never touches the disk, for the
// main thread's painting: it answers with the newest picture decoded for the
// widget and has the queue "corvallet.overlays.pictures" look at the file (at
// most once a second per widget), emitting pictureLoaded() on the main thread
// when a new picture is ready.
class OverlayPictureCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kLimit = 16;
    static constexpr int kMaxSide = 2048;

    explicit OverlayPictureCache(QObject* parent = nullptr);
    // Reads on `loader` instead of a queue of its own.
    explicit OverlayPictureCache(std::shared_ptr<SerialQueue> loader, QObject* parent = nullptr);
    ~OverlayPictureCache() override;

    // The show folder relative paths are joined to. Any thread.
    void setShowFolder(const QString& folder);
    QString showFolder() const;

    // The widget's picture, read and decoded when the cache has no current
    // copy; none without a readable file. Reads the disk: not the main thread.
    std::optional<QImage> picture(const OverlayWidgetConfig& widget);
    // The newest picture decoded for the widget, without touching the disk;
    // none until its first read has finished. Any thread.
    std::optional<QImage> cachedPicture(const OverlayWidgetConfig& widget);

    // Pictures held now.
    int decodedCount() const;

signals:
    // A picture that cachedPicture() did not have yet is ready (main thread).
    void pictureLoaded();

private:
    QString sourceKey(const OverlayWidgetConfig& widget, const QString& folder) const;

    mutable std::mutex m_lock;
    QString m_showFolder;
    QHash<QString, QImage> m_images;  // by "path|mtime|size"
    QList<QString> m_order;
    QHash<QString, QString> m_newestBySource;  // widget's source to its newest image key
    QHash<QString, std::chrono::steady_clock::time_point> m_lastLook;
    QSet<QString> m_looking;
    std::shared_ptr<SerialQueue> m_loader;
};

}  // namespace corvallet
