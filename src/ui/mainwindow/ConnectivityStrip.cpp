#include "ui/mainwindow/ConnectivityStrip.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"
#include "ui/mainwindow/BottomBarFigures.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvallet {

namespace {
QLabel* connectivityStripLabel(QWidget* parent, const QString& name, const QString& toolTip)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(Typography::monospacedFont(10));
    label->setToolTip(toolTip);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::white62());
    label->setPalette(palette);
    return label;
}
}  // namespace

ConnectivityStrip::ConnectivityStrip(DiskReadMaker disk, MirrorRead mirror, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent),
      m_makeDiskRead(std::move(disk)),
      m_mirrorRead(std::move(mirror)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.Corvallet.statusbar.disk")))
{
    setObjectName(QStringLiteral("connectivityStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_diskLabel = connectivityStripLabel(this, QStringLiteral("diskFigure"),
                                         QStringLiteral("Free space and recording time left on the recording drive"));
    m_mirrorLabel = connectivityStripLabel(this, QStringLiteral("mirrorFigure"),
                                           QStringLiteral("Free space on the backup mirror's drive"));
    m_mirrorLabel->hide();
    row->addWidget(m_diskLabel);
    row->addWidget(m_mirrorLabel);
    m_diskLabel->setText(diskText());
    m_ticker = std::make_unique<Ticker>(std::chrono::seconds(5), [this](std::chrono::nanoseconds) { refresh(); },
                                        scheduler);
    m_ticker->attach(this);
    m_ticker->start();
    refresh();
}

// The queue drains before it is joined, so a reading under way finishes
// before the objects its read captured by reference go away.
ConnectivityStrip::~ConnectivityStrip() = default;

void ConnectivityStrip::refresh()
{
    // A hung disk does not pile readings up.
    if (m_makeDiskRead && !m_diskReading) {
        m_diskReading = true;
        DiskRead read = m_makeDiskRead();
        const QPointer<ConnectivityStrip> self(this);
        const std::weak_ptr<int> alive = m_alive;
        m_queue->async([self, alive, read = std::move(read)] {
            const DiskReading reading = read ? read() : DiskReading{};
            runOnMain([self, alive, reading] {
                if (self && !alive.expired())
                    self->applyDisk(reading);
            });
        });
    }
    if (m_mirrorRead && !m_mirrorReading) {
        m_mirrorReading = true;
        const QPointer<ConnectivityStrip> self(this);
        m_mirrorRead([self](std::optional<qint64> freeBytes) {
            if (self)
                self->applyMirror(freeBytes);
        });
    }
}

QString ConnectivityStrip::diskText() const
{
    if (!m_disk)
        return QStringLiteral("Disk \u2026");
    if (!m_disk->freeBytes)
        return QStringLiteral("Disk unavailable");
    return QStringLiteral("Disk ") + BottomBarFigures::bytesText(*m_disk->freeBytes) + QStringLiteral(" \u00B7 ")
           + BottomBarFigures::timeLeftText(m_disk->secondsLeft) + QStringLiteral(" left");
}

QString ConnectivityStrip::mirrorText() const
{
    if (!m_mirrorFreeBytes)
        return QString();
    return QStringLiteral("Mirror ") + BottomBarFigures::bytesText(*m_mirrorFreeBytes);
}

void ConnectivityStrip::applyDisk(const DiskReading& reading)
{
    m_diskReading = false;
    if (m_disk == reading)
        return;
    m_disk = reading;
    m_diskLabel->setText(diskText());
    emit figuresChanged();
}

void ConnectivityStrip::applyMirror(std::optional<qint64> freeBytes)
{
    m_mirrorReading = false;
    if (m_mirrorFreeBytes == freeBytes && m_mirrorLabel->isVisibleTo(this) == freeBytes.has_value())
        return;
    m_mirrorFreeBytes = freeBytes;
    m_mirrorLabel->setText(mirrorText());
    m_mirrorLabel->setVisible(freeBytes.has_value());
    emit figuresChanged();
}

}  // namespace corvallet
