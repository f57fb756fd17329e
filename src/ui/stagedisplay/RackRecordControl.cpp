/*
 * Draws the record button and turns touches into a start or a stop callback. A press while idle
 * calls the start callback at once; a press during a take begins a hold, and its timer calls the
 * stop callback when it runs out. Both are only requests: the owner reports the take's real state
 * through setRecording(), which decides between the record and the stop face. The scheduled timer
 * alone decides when a hold is complete, while the animation just moves m_progress for painting.
 */
#include "ui/stagedisplay/RackRecordControl.h"

#include "foundation/MainThread.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/TouchTarget.h"
#include "ui/kit/Typography.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <cmath>

namespace corvallet {

namespace {

const QColor kRed = QColor::fromRgbF(0.95f, 0.15f, 0.15f);
const QColor kGrey = QColor::fromRgbF(0.26f, 0.26f, 0.26f);

QFont labelFont()
{
    return Typography::systemFont(15, Typography::Weight::Heavy);
}

}  // namespace

RackRecordControl::RackRecordControl(std::function<void()> onStart, std::function<void()> onStop, Scheduler* scheduler,
                                     QWidget* parent)
    : QWidget(parent), m_onStart(std::move(onStart)), m_onStop(std::move(onStop)),
      m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
    m_touch = new TouchTarget(this);
    connect(m_touch, &TouchTarget::pressed, this, &RackRecordControl::press);
    connect(m_touch, &TouchTarget::released, this, &RackRecordControl::release);
    m_animation = new QVariantAnimation(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
}

QSize RackRecordControl::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // Measures both labels of the stop face, so the hint stays the same when a hold begins. The
    // fixed part is 20 inset, 20 icon, 9 gap and 20 inset, 69 in all, and paintEvent() takes the
    // same 69 off the width for the text.
    const int text = std::max(metrics.horizontalAdvance(QStringLiteral("KEEP HOLDING\u2026")),
                              metrics.horizontalAdvance(QStringLiteral("HOLD TO STOP")));
    return {20 + 20 + 9 + text + 20, std::max(20, metrics.height()) + 22};
}

QString RackRecordControl::label() const
{
    if (!m_recording)
        return QStringLiteral("RECORD");
    return m_holding ? QStringLiteral("KEEP HOLDING\u2026") : QStringLiteral("HOLD TO STOP");
}

void RackRecordControl::setRecording(bool recording)
{
    // Repeating the current state leaves a running hold alone. A change to false cancels it, so
    // its timer cannot ask to stop a take that has already ended.
    if (recording == m_recording)
        return;
    m_recording = recording;
    if (!recording)
        cancelHold();
    update();
}

void RackRecordControl::press()
{
    // The press that starts a take cannot go on to stop it: setRecording(true) begins no hold, so
    // a new press is needed.
    if (!m_recording) {
        if (m_onStart)
            m_onStart();
        return;
    }
    pressBegan();
}

void RackRecordControl::release()
{
    // The start face does nothing on release; the stop face (or a ring still
    // running back after the take ended) resets.
    if (m_recording || m_holding || m_progress > 0)
        cancelHold();
}

void RackRecordControl::pressBegan()
{
    if (!m_holding)
        beginHold();
}

void RackRecordControl::beginHold()
{
    m_holdTask.cancel();
    const std::uint64_t generation = ++m_holdGeneration;
    m_holding = true;
    // The ring may still be running back from an earlier release, so that run is ended and the
    // ring emptied first.
    m_animation->stop();
    setProgress(0);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(int(kHold.count()));
    m_animation->setEasingCurve(QEasingCurve::Linear);
    m_animation->start();
    const QPointer<RackRecordControl> self(this);
    // The timer checks that this hold was not cancelled since (a release,
    // a new hold, the take ending) and still runs before it stops anything.
    m_holdTask = m_scheduler->schedule(kHold, [self, generation] {
        if (self && self->m_holdGeneration == generation && self->m_holding)
            self->holdElapsed();
    });
    update();
}

void RackRecordControl::cancelHold()
{
    // Moving the count disowns the old timer: hold 1 is cancelled as 2, the next hold begins as 3,
    // and a late timer of hold 1 finds 3 and does nothing.
    ++m_holdGeneration;
    m_holdTask.cancel();
    m_holdTask = {};
    m_holding = false;
    m_animation->stop();
    // Starts from where the ring stands: released after 1.5 of the 3 seconds, it goes from about
    // 0.5 to 0 in 200 ms.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(0.0);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->start();
    update();
}

void RackRecordControl::holdElapsed()
{
    // The state is settled before the callback, which may end the take and come back through
    // setRecording(false); cancelHold() then runs the ring back from 1. If the take goes on, the
    // ring stays full until the release.
    m_holding = false;
    m_animation->stop();
    setProgress(1);
    if (m_onStop)
        m_onStop();
}

void RackRecordControl::setProgress(double progress)
{
    m_progress = progress;
    update();
}

void RackRecordControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_touch->setGeometry(rect());
    m_touch->raise();
}

void RackRecordControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    painter.setClipPath(shape);
    QColor face = m_recording ? kRed : kGrey;
    QColor fill = face;
    fill.setAlphaF(m_holding ? 0.45f : 1.0f);
    painter.fillPath(shape, fill);
    if (m_holding) {
        const qreal width = capsule.width() * m_progress;
        if (std::isfinite(width) && width > 0) {
            QPainterPath grown;
            grown.addRoundedRect(QRectF(capsule.left(), capsule.top(), width, capsule.height()), radius, radius);
            painter.fillPath(grown, face);
        }
    }
    painter.setClipping(false);
    QColor outline = Qt::white;
    outline.setAlphaF(0.18f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    // Icon (and the ring while the hold runs), then the label.
    const QRectF icon(20, (height() - 20) / 2.0, 20, 20);
    if (m_recording && m_progress > 0) {
        QColor track = Qt::white;
        track.setAlphaF(0.3f);
        painter.setPen(QPen(track, 2.5));
        painter.drawEllipse(icon.adjusted(1.25, 1.25, -1.25, -1.25));
        painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: 90 *
        // 16 is the top, and a negative span runs clockwise. At progress 0.25 the span is -1440, a
        // quarter turn.
        painter.drawArc(icon.adjusted(1.25, 1.25, -1.25, -1.25), 90 * 16, -int(std::lround(m_progress * 360 * 16)));
    }
    const QString symbol = m_recording ? QStringLiteral("stop.fill") : QStringLiteral("record.circle.fill");
    const int glyph = m_recording ? 10 : SymbolIcon::boxSizeForPointSize(15);
    const QPixmap pixmap = SymbolIcon::pixmap(symbol, glyph, m_recording ? QColor(Qt::white) : kRed, devicePixelRatioF());
    painter.drawPixmap(QPointF(icon.center().x() - glyph / 2.0, icon.center().y() - glyph / 2.0), pixmap);
    painter.setPen(Qt::white);
    painter.setFont(labelFont());
    painter.drawText(QRectF(icon.right() + 9, 0, width() - icon.right() - 29, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label());
}

}  // namespace corvallet
