/*
 * Raises a timed red flash and paints it over a host widget. flash() stores the name and the
 * visible flag, emits changed() and queues runPulse(), which chains single-shot timers from one
 * pulse to the next. The overlay keeps no copy of that state: changed() leads to follow(), which
 * shows or hides it and asks for a repaint, and paintEvent() reads the flags again.
 */
#include "ui/chat/MacAlertFlash.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace corvallet {

MacAlertFlash::MacAlertFlash(QObject* parent)
    : QObject(parent)
    , m_beep([] { QApplication::beep(); })
{
}

MacAlertFlash& MacAlertFlash::shared()
{
    // Never deleted, so no static destructor runs for this object after the QApplication has gone.
    static MacAlertFlash* flash = new MacAlertFlash();
    return *flash;
}

void MacAlertFlash::flash(const QString& name)
{
    m_fromName = name;
    m_visible = true;
    emit changed();
    if (m_beep)
        m_beep();
    // Starts after this call returns, as its own sequence.
    QPointer<MacAlertFlash> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->runPulse(0);
    });
}

void MacAlertFlash::setPulseOn(bool on)
{
    // An unchanged value emits nothing, which spares the overlay a needless repaint.
    if (m_pulseOn == on)
        return;
    m_pulseOn = on;
    emit changed();
}

void MacAlertFlash::runPulse(int pulse)
{
    // Pulses count 0, 1, 2 and the call with 3 ends the sequence. The last dark phase is waited
    // out too, so hiding comes about 3 × (220 + 320) = 1620 ms after the first pulse lights.
    if (pulse >= kPulses) {
        m_visible = false;
        emit changed();
        return;
    }
    setPulseOn(true);
    QPointer<MacAlertFlash> self(this);
    QTimer::singleShot(kLitMs, this, [self, pulse] {
        if (!self)
            return;
        self->setPulseOn(false);
        QTimer::singleShot(kDarkMs, self.data(), [self, pulse] {
            if (self)
                self->runPulse(pulse + 1);
        });
    });
}

MacAlertFlashOverlay::MacAlertFlashOverlay(MacAlertFlash& flash, QWidget& host)
    : QWidget(&host)
    , m_flash(flash)
{
    setObjectName(QStringLiteral("macAlertFlashOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // No layout manages the overlay, so it watches the host's events to keep covering it after a
    // resize.
    host.installEventFilter(this);
    connect(&m_flash, &MacAlertFlash::changed, this, &MacAlertFlashOverlay::follow);
    setGeometry(host.rect());
    // Picks up a flash that was already running when the overlay was made.
    follow();
}

QString MacAlertFlashOverlay::caption() const
{
    return QStringLiteral("ALERT, ") + m_flash.fromName();
}

void MacAlertFlashOverlay::follow()
{
    setVisible(m_flash.visible());
    if (m_flash.visible())
        raise();
    update();
}

bool MacAlertFlashOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        setGeometry(parentWidget()->rect());
        if (isVisible())
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void MacAlertFlashOverlay::paintEvent(QPaintEvent*)
{
    if (!m_flash.visible() || !m_flash.pulseOn())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor red(Qt::red);
    red.setAlphaF(0.65);
    painter.fillRect(rect(), red);

    // A beacon above the caption, both white and centred.
    QFont beaconFont = font();
    beaconFont.setPixelSize(52);
    QFont captionFont = font();
    // pointSizeF() is -1 for a font sized in pixels; the lower bound keeps the new size positive.
    // A 13 pt font gives 20.8 pt.
    captionFont.setPointSizeF(std::max(captionFont.pointSizeF(), 1.0) * 1.6);
    captionFont.setBold(true);
    const QFontMetrics beaconMetrics(beaconFont);
    const QFontMetrics captionMetrics(captionFont);
    const int total = beaconMetrics.height() + 6 + captionMetrics.height();
    const int top = (height() - total) / 2;
    painter.setPen(Qt::white);
    painter.setFont(beaconFont);
    painter.drawText(QRect(0, top, width(), beaconMetrics.height()), Qt::AlignCenter, QStringLiteral("\u26A0"));
    painter.setFont(captionFont);
    // Plain text: the sender's name comes from the network.
    painter.drawText(QRect(0, top + beaconMetrics.height() + 6, width(), captionMetrics.height()),
                     Qt::AlignCenter | Qt::TextSingleLine, caption());
}

}  // namespace corvallet
