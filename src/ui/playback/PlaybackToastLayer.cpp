/*
 * Builds two hidden-or-shown overlay surfaces on a host widget and drives them from text. A show
 * call cancels the pending hide, presents the new text and schedules the next hide; both showing
 * and hiding go through setFired or setInfo, which keep the stored text, the label and the overlay
 * in step. The two toasts have separate texts and timers, so neither disturbs the other.
 */
#include "ui/playback/PlaybackToastLayer.h"
#include "log/ReadingTime.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/OverlayHost.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvallet {

// The layer is a child of the host and is destroyed with it. The scheduler is kept by reference
// and must outlive the layer.
PlaybackToastLayer::PlaybackToastLayer(QWidget* host, Scheduler& scheduler) : QObject(host), m_scheduler(scheduler)
{
    m_overlays = new OverlayHost(host);

    Surface::Style firedStyle;
    firedStyle.material = Surface::Material::None;
    firedStyle.fill = Palette::withOpacity(Qt::black, 0.82);
    firedStyle.capsule = true;
    firedStyle.stroke.reset();
    firedStyle.shadow = Surface::Shadow{QColor(0, 0, 0, 84), 6, QPointF(0, 0)};
    m_fired = new SurfaceWidget(firedStyle);
    m_fired->setObjectName(QStringLiteral("playbackFiredToast"));
    m_fired->setPadding(QMargins(14, 8, 14, 8));
    auto* firedRow = new QHBoxLayout(m_fired);
    m_firedLabel = new PlainLabel;
    m_firedLabel->setFont(Typography::monospacedFont(12, Typography::Weight::Semibold));
    QPalette white = m_firedLabel->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_firedLabel->setPalette(white);
    firedRow->addWidget(m_firedLabel);
    OverlayHost::Placement bottom;
    bottom.alignment = Qt::AlignBottom | Qt::AlignHCenter;
    bottom.edgeDistance = 24;
    // The slide edge matches the alignment, so this toast enters from the bottom; the information
    // toast mirrors it at the top.
    m_overlays->addOverlay(m_fired, bottom, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Bottom),
                           Motion::spring028());

    Surface::Style infoStyle;
    infoStyle.material = Surface::Material::Regular;
    infoStyle.cornerRadius = 10;
    infoStyle.shadow = Surface::Shadow{QColor(0, 0, 0, 84), 8, QPointF(0, 0)};
    m_info = new SurfaceWidget(infoStyle);
    m_info->setObjectName(QStringLiteral("playbackInfoToast"));
    m_info->setPadding(QMargins(16, 10, 16, 10));
    auto* infoRow = new QHBoxLayout(m_info);
    infoRow->setSpacing(8);
    auto* icon = new PlainLabel;
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("info.circle"), 14, Palette::accentBlue()));
    infoRow->addWidget(icon);
    m_infoLabel = new PlainLabel;
    m_infoLabel->setFont(Typography::systemFont(12, Typography::Weight::Medium));
    QPalette primary = m_infoLabel->palette();
    primary.setColor(QPalette::WindowText, Palette::white92());
    m_infoLabel->setPalette(primary);
    infoRow->addWidget(m_infoLabel);
    OverlayHost::Placement top;
    top.alignment = Qt::AlignTop | Qt::AlignHCenter;
    top.edgeDistance = 16;
    m_overlays->addOverlay(m_info, top, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Top),
                           Motion::spring028());
}

QWidget* PlaybackToastLayer::firedToastWidget() const
{
    return m_fired;
}

QWidget* PlaybackToastLayer::infoToastWidget() const
{
    return m_info;
}

void PlaybackToastLayer::showToast(const QString& text)
{
    // Without this cancel, the earlier toast's timer could fire midway and hide the newer text.
    m_firedToastTask.cancel();
    setFired(text);
    QPointer<PlaybackToastLayer> self(this);
    m_firedToastTask = m_scheduler.schedule(readingTime(text), [self] {
        if (self)
            self->setFired(std::nullopt);
    });
}

void PlaybackToastLayer::showInfoToast(const QString& text)
{
    m_infoToastTask.cancel();
    setInfo(text);
    QPointer<PlaybackToastLayer> self(this);
    // Five seconds is the minimum: a reading time of 3 s gives 5 s, and 8 s gives 8 s. The type is
    // spelled out because std::max needs both arguments to have the same one.
    m_infoToastTask = m_scheduler.schedule(std::max<std::chrono::milliseconds>(std::chrono::seconds(5), readingTime(text)), [self] {
        if (self)
            self->setInfo(std::nullopt);
    });
}

void PlaybackToastLayer::setFired(const std::optional<QString>& text)
{
    m_firedToast = text;
    // On hiding, the label keeps its old text, so the toast does not turn blank while it moves out
    // and fades.
    if (text)
        m_firedLabel->setText(*text);
    m_overlays->setPresented(m_fired, text.has_value());
    // A new text can change the toast's size, so the overlays are placed again after the label is
    // set.
    m_overlays->relayout();
    // Listeners hear of hiding as well as showing; firedToast() is already up to date at this
    // point.
    emit toastsChanged();
}

void PlaybackToastLayer::setInfo(const std::optional<QString>& text)
{
    m_infoToast = text;
    if (text)
        m_infoLabel->setText(*text);
    // Same order as in setFired: store, label, presentation, layout, then the signal.
    m_overlays->setPresented(m_info, text.has_value());
    m_overlays->relayout();
    emit toastsChanged();
}

}  // namespace corvallet
