/*
 * Mirrors the server's operator message in a capsule that hides itself when the text is empty. A
 * change signal from the server leads to refresh(), which compares the message with the last one
 * shown to decide whether the entrance plays and whether the flash starts over. The flash is a
 * chain of one-shot timers flipping m_flashPhase, while a separate fade eases m_flashShown towards
 * the level that phase asks for. paintEvent() multiplies that level by the entrance's progress.
 */
#include "ui/stagedisplay/RackStageMessagePill.h"

#include "foundation/MainThread.h"
#include "shared-client/HexColor.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Typography.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

namespace corvallet {

namespace {

constexpr double kDimOpacity = 0.35;

Motion::Animation entranceSpring()
{
    return Motion::spring(0.44, 0.85);
}

Motion::Animation flashEase()
{
    return Motion::easeInOut(0.42);
}

QFont pillFont()
{
    return Typography::systemFont(20, Typography::Weight::Bold);
}

}  // namespace

RackStageMessagePill::RackStageMessagePill(CorvalletLiveServer& server, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_server(server), m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
    m_entrance = new QVariantAnimation(this);
    m_entrance->setEasingCurve(Motion::easingCurve(entranceSpring()));
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_entranceProgress = value.toDouble();
        update();
    });
    m_flashFade = new QVariantAnimation(this);
    m_flashFade->setEasingCurve(Motion::easingCurve(flashEase()));
    connect(m_flashFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_flashShown = value.toDouble();
        update();
    });
    connect(&m_server, &CorvalletLiveServer::changed, this, &RackStageMessagePill::refresh);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    refresh();
}

// The level the flash is heading for, not the one drawn: m_flashShown lags behind it while a fade
// runs.
double RackStageMessagePill::shownOpacity() const
{
    if (!m_appeared)
        return 0;
    return m_flashes && m_flashPhase ? kDimOpacity : 1.0;
}

QSize RackStageMessagePill::sizeHint() const
{
    const QFontMetrics metrics(pillFont());
    return {metrics.horizontalAdvance(m_text) + 36, metrics.height() + 16};
}

void RackStageMessagePill::refresh()
{
    const QString text = m_server.operatorMessageText();
    const bool flashes = m_server.operatorMessageFlashes();
    // A colour that does not parse becomes white. The colour is not part of the identity below, so
    // a new colour alone repaints without restarting the flash.
    m_color = CorvalletKit::colorFromHex(m_server.operatorMessageColor()).value_or(QColor(Qt::white));
    if (text.isEmpty()) {
        // Gone: the entrance plays again with the next message.
        m_text.clear();
        m_appeared = false;
        m_flashPhase = false;
        m_flashFade->stop();
        m_flashShown = 1.0;
        m_flashes = false;
        // With the identity forgotten, the same text sent again later counts as new and starts its
        // flash; otherwise it would match and no timer would be scheduled.
        m_identity.clear();
        m_flashTask.cancel();
        ++m_flashGeneration;
        hide();
        return;
    }
    m_text = text.toUpper();
    m_flashes = flashes;
    // One message replacing another finds m_appeared still set, so only a message that follows
    // none plays the entrance.
    if (!m_appeared) {
        m_appeared = true;
        m_entrance->stop();
        const int ms = Motion::durationMs(entranceSpring());
        if (ms > 0) {
            m_entranceProgress = 0;
            m_entrance->setDuration(ms);
            m_entrance->setStartValue(0.0);
            m_entrance->setEndValue(1.0);
            m_entrance->start();
        } else {
            m_entranceProgress = 1;
        }
        show();
    }
    // The size hint follows the text, so the layout has to ask for it again.
    updateGeometry();
    const QString identity = text + QLatin1Char('|') + (flashes ? QStringLiteral("true") : QStringLiteral("false"));
    // A signal that leaves text and flashing as they were matches here, and the running flash
    // keeps its beat. Anything else goes back to full brightness and starts a new generation,
    // which also ends the older chain of timers.
    if (identity != m_identity) {
        m_identity = identity;
        m_flashTask.cancel();
        m_flashPhase = false;
        easeFlashTo(1.0);
        const quint64 generation = ++m_flashGeneration;
        if (flashes)
            scheduleFlash(generation);
    }
    update();
}

// Each timer flips the phase and schedules the next one under the same generation, so the chain
// ends once the generation moves. The target is 0.35 at 0.46 s and 1 again at 0.92 s; a 0.42 s
// ease is over 0.04 s before the next flip.
void RackStageMessagePill::scheduleFlash(quint64 generation)
{
    const QPointer<RackStageMessagePill> self(this);
    m_flashTask = m_scheduler->schedule(kFlashInterval, [self, generation] {
        if (!self || generation != self->m_flashGeneration)
            return;
        self->m_flashPhase = !self->m_flashPhase;
        self->easeFlashTo(self->shownOpacity());
        self->scheduleFlash(generation);
    });
}

void RackStageMessagePill::easeFlashTo(double opacity)
{
    m_flashFade->stop();
    const int ms = Motion::durationMs(flashEase());
    if (ms <= 0 || opacity == m_flashShown) {
        m_flashShown = opacity;
        update();
        return;
    }
    m_flashFade->setDuration(ms);
    // Starts from the level on screen, so a fade broken off halfway goes on without a jump.
    m_flashFade->setStartValue(m_flashShown);
    m_flashFade->setEndValue(opacity);
    m_flashFade->start();
}

void RackStageMessagePill::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The spring can carry the progress past 1, so the opacity is clamped while the movement below
    // uses the raw value.
    const double entered = std::clamp(m_entranceProgress, 0.0, 1.0);
    painter.setOpacity((m_appeared ? m_flashShown : 0.0) * entered);
    if (!Motion::reduceMotion()) {
        // The entrance drops the pill 8 points into place and grows it from
        // 96.5 % about its centre (the spring may overshoot a little).
        const double rest = 1 - m_entranceProgress;
        const QPointF centre = QRectF(rect()).center();
        // At progress 0.5 the pill sits 4 points high at 98.25 % of its size. The origin is moved
        // to the centre and back so that the scaling does not shift the pill sideways.
        painter.translate(centre.x(), centre.y() - 8 * rest);
        const double grown = 1 - 0.035 * rest;
        painter.scale(grown, grown);
        painter.translate(-centre.x(), -centre.y());
    }
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    QLinearGradient fill(capsule.topLeft(), capsule.bottomLeft());
    QColor top = QColor::fromRgbF(0.075f, 0.094f, 0.118f, 0.92f);
    QColor bottom = QColor::fromRgbF(0.031f, 0.043f, 0.059f, 0.85f);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    painter.fillPath(shape, fill);
    QColor outline = Qt::white;
    outline.setAlphaF(0.16f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
    // Shrinks to as little as half size to fit.
    QFont font = pillFont();
    const QRectF textBox = capsule.adjusted(18, 8, -18, -8);
    const qreal natural = QFontMetricsF(font).horizontalAdvance(m_text);
    // Text 600 wide in a box of 400 takes a 20 pixel font down to 13 (13.3 cut to a whole number).
    // The factor stops at 0.5 and the size at 10 pixels.
    if (natural > textBox.width() && natural > 0)
        font.setPixelSize(std::max(10, int(font.pixelSize() * std::max(0.5, textBox.width() / natural))));
    painter.setFont(font);
    QColor shadow = Qt::black;
    shadow.setAlphaF(0.7f);
    painter.setPen(shadow);
    painter.drawText(textBox.translated(0, 2), Qt::AlignCenter, m_text);
    painter.setPen(m_color);
    painter.drawText(textBox, Qt::AlignCenter, m_text);
}

}  // namespace corvallet
