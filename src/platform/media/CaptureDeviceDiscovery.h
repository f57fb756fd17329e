#pragma once

#include "platform/media/CaptureDevice.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QFileSystemWatcher;

namespace corvallet {

class SerialQueue;
class Timer;

// The video devices this computer offers: every V4L2 capture node (camera or
// capture card) in node order, then the always-listed "Test Pattern". Devices
// keep their identity across scans (same unique ID, same object), so a chosen
// format stays with the device. Blocking (opens the nodes): call it off the
// main thread.
class CaptureDeviceDiscovery {
public:
    static std::vector<CaptureDeviceRef> videoDevices(const QString& devFolder = QStringLiteral("/dev"));
    // The first V4L2 device, else the Test Pattern.
    static CaptureDeviceRef defaultVideoDevice(const QString& devFolder = QStringLiteral("/dev"));
    // The "video<N>" nodes of the folder, sorted by N.
    static QStringList videoNodePaths(const QString& devFolder = QStringLiteral("/dev"));
};

// Tells when video nodes come or go: a watch on the device folder plus a
// periodic re-poll (hot-plug events can be missed or arrive before the node
// is usable). devicesChanged is emitted on the main thread, once per change
// of the node list. The listing runs on a queue of its own.
class CaptureDeviceWatch : public QObject {
    Q_OBJECT
public:
    explicit CaptureDeviceWatch(QString devFolder = QStringLiteral("/dev"),
                                std::chrono::milliseconds repoll = std::chrono::seconds(3), QObject* parent = nullptr);
    ~CaptureDeviceWatch() override;

    QStringList nodes() const { return m_nodes; }
    // The first listing has arrived (it sets the nodes without a change).
    bool hasListed() const { return m_scanned; }

signals:
    void devicesChanged();

private:
    void rescan();
    static void listAndPublish(const QPointer<CaptureDeviceWatch>& self, const QString& folder);

    QString m_devFolder;
    std::shared_ptr<SerialQueue> m_queue;
    std::unique_ptr<Timer> m_repoll;
    QFileSystemWatcher* m_watcher = nullptr;
    QStringList m_nodes;
    bool m_scanned = false;
};

}  // namespace corvallet
