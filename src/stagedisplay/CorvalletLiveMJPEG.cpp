// The programme picture as a motion-JPEG stream: one encode per interval on
// the frame thread, one part shared by every reader, at most one part in
// flight per reader, and a "NO CAMERA" still when no frame has come for two
// seconds.

#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/MainThread.h"
#include "platform/net/ByteStreamServer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>

namespace corvallet {

namespace {

constexpr std::chrono::nanoseconds kWarmInterval = std::chrono::milliseconds(1500);
constexpr std::chrono::seconds kFallbackAfter{2};
constexpr std::chrono::seconds kFallbackTick{1};
// Bytes one picture reader may have waiting: a few parts. The gate keeps it
// at one part in flight; this is the backstop for a reader that stops.
constexpr std::size_t kPictureQueueLimit = std::size_t(4) << 20;

QByteArray liveEncodeJPEG(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality))
        return {};
    return bytes;
}

}  // namespace

QByteArray CorvalletLiveServer::mjpegPart(const QByteArray& jpeg)
{
    QByteArray part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size())
                      + "\r\n\r\n";
    part += jpeg;
    return part;
}

QByteArray CorvalletLiveServer::noCameraJPEG()
{
    static const QByteArray still = [] {
        QImage image(640, 360, QImage::Format_RGB32);
        image.fill(QColor::fromRgbF(0.05f, 0.05f, 0.05f));
        // Text needs the font system of a GUI application.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QPainter painter(&image);
            QFont font(QStringLiteral("monospace"));
            font.setStyleHint(QFont::Monospace);
            font.setPixelSize(26);
            font.setWeight(QFont::DemiBold);
            painter.setFont(font);
            painter.setPen(QColor::fromRgbF(0.35f, 0.35f, 0.35f));
            painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("NO CAMERA"));
        }
        return liveEncodeJPEG(image, 82);
    }();
    return still;
}

bool CorvalletLiveServer::wantsPreviewFrame(std::chrono::nanoseconds monotonicNow) const
{
    const bool watched = m_hasMJPEGClients.load();
    if (!watched && !m_keepWarm.load())
        return false;
    const std::int64_t interval = watched ? m_previewIntervalNs.load() : std::int64_t(kWarmInterval.count());
    const std::int64_t last = m_lastPreviewNs.load();
    return last == std::numeric_limits<std::int64_t>::min() || monotonicNow.count() - last >= interval;
}

void CorvalletLiveServer::previewFrame(const QImage& frame, std::chrono::nanoseconds monotonicNow)
{
    const bool watched = m_hasMJPEGClients.load();
    if (!watched && !m_keepWarm.load())
        return;
    const std::int64_t interval = watched ? m_previewIntervalNs.load() : std::int64_t(kWarmInterval.count());
    const std::int64_t last = m_lastPreviewNs.load();
    if (last != std::numeric_limits<std::int64_t>::min() && monotonicNow.count() - last < interval)
        return;
    // Before the encode, so a failed encode still spaces the attempts.
    m_lastPreviewNs = monotonicNow.count();
    if (frame.isNull())
        return;
    const QImage scaled = frame.height() > 720 ? frame.scaledToHeight(720, Qt::SmoothTransformation) : frame;
    const QByteArray jpeg = liveEncodeJPEG(scaled, 72);
    if (jpeg.isEmpty())
        return;
    QPointer<CorvalletLiveServer> self(this);
    runOnMain([self, jpeg] {
        if (self)
            self->deliverPreviewJPEG(jpeg, true);
    });
}

void CorvalletLiveServer::deliverPreviewJPEG(const QByteArray& jpeg, bool real)
{
    m_lastVideoFrameAt = QDateTime::currentDateTimeUtc();
    m_latestJPEG = jpeg;
    m_latestJPEGIsReal = real;
    // Built once; every reader's write shares these bytes.
    const QByteArray part = mjpegPart(jpeg);
    const QList<Connection> clients = m_mjpegClients;
    for (const Connection& connection : clients)
        sendPart(connection, part);
}

void CorvalletLiveServer::sendPart(const Connection& connection, const QByteArray& part)
{
    const quint64 id = connection->id();
    if (m_mjpegBusy.contains(id))
        return;  // this image is dropped for a reader still busy with the last
    m_mjpegBusy.insert(id);
    QPointer<CorvalletLiveServer> self(this);
    connection->write(part, [self, id](bool) {
        runOnMain([self, id] {
            if (self)
                self->m_mjpegBusy.remove(id);
        });
    });
}

void CorvalletLiveServer::openMJPEGStream(const Connection& connection, ByteStreamConnection::StreamClaim claim)
{
    // A stream like the events: counted against the same caps, and given
    // up by a network over its share when another host needs room.
    if (!connection->claimStreamSlot(claim)) {
        connection->writeAndClose(fullReply());
        return;
    }
    connection->setQueueLimit(kPictureQueueLimit);
    connection->write(QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                                        "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n"));
    m_mjpegClients.append(connection);
    updatePictureClients();
    recountClients();
    if (m_latestJPEGIsReal && !m_latestJPEG.isEmpty())
        sendPart(connection, mjpegPart(m_latestJPEG));
    // Watched once its first answer is on the way, as an event stream is.
    watchForClose(connection);
}

void CorvalletLiveServer::updatePictureClients()
{
    const bool any = !m_mjpegClients.isEmpty();
    m_hasMJPEGClients = any;
    if (!any) {
        m_fallbackWork.cancel();
        return;
    }
    if (m_fallbackWork.isPending() || !m_options.mainScheduler)
        return;
    QPointer<CorvalletLiveServer> self(this);
    m_fallbackWork = m_options.mainScheduler->schedule(kFallbackTick, [self] {
        if (self)
            self->previewFallbackTick();
    });
}

void CorvalletLiveServer::previewFallbackTick()
{
    if (m_mjpegClients.isEmpty() || !m_options.mainScheduler)
        return;
    const std::int64_t last = m_lastPreviewNs.load();
    const auto now = m_options.mainScheduler->clock().now();
    if (last == std::numeric_limits<std::int64_t>::min() || now.count() - last > std::int64_t(std::chrono::nanoseconds(kFallbackAfter).count()))
        deliverPreviewJPEG(noCameraJPEG(), false);
    QPointer<CorvalletLiveServer> self(this);
    m_fallbackWork = m_options.mainScheduler->schedule(kFallbackTick, [self] {
        if (self)
            self->previewFallbackTick();
    });
}

}  // namespace corvallet
