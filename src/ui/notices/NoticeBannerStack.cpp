#include "NoticeBannerStack.h"

#include "log/AlertCenter.h"
#include "ui/kit/FadeIn.h"
#include "ui/notices/NoticeBanner.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvallet {

NoticeBannerStack::NoticeBannerStack(AlertCenter& center, QWidget* parent) : QWidget(parent), m_center(&center)
{
    setObjectName(QStringLiteral("noticeBannerStack"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 6, 12, 6);
    m_layout->setSpacing(6);
    connect(&center, &AlertCenter::bannersChanged, this, &NoticeBannerStack::rebuild);
    rebuild();
}

QList<NoticeBanner*> NoticeBannerStack::banners() const
{
    QList<NoticeBanner*> list;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* banner = qobject_cast<NoticeBanner*>(m_layout->itemAt(i)->widget()))
            list.append(banner);
    }
    return list;
}

void NoticeBannerStack::rebuild()
{
    const QList<AppNotice> notices = m_center ? m_center->banners() : QList<AppNotice>();
    // Banners whose notice is still shown stay (a button press in one of
    // them is what may have changed the list); the rest go.
    QList<NoticeBanner*> kept;
    for (NoticeBanner* banner : banners()) {
        const bool open = std::any_of(notices.cbegin(), notices.cend(),
                                      [&](const AppNotice& n) { return n.id == banner->notice().id; });
        m_layout->removeWidget(banner);
        if (open)
            kept.append(banner);
        else
            slideOut(banner);
    }
    for (const AppNotice& notice : notices) {
        auto it = std::find_if(kept.begin(), kept.end(), [&](NoticeBanner* b) { return b->notice().id == notice.id; });
        const bool fresh = it == kept.end();
        NoticeBanner* banner = fresh ? new NoticeBanner(notice, *m_center, this) : *it;
        m_layout->addWidget(banner);
        banner->show();
        // A new banner moves in from the top as it fades in (0.2 s, eased
        // in and out).
        if (fresh)
            fadeIn(*banner, Motion::easeInOut020(), QPoint(0, -banner->sizeHint().height()));
    }
    setVisible(!notices.isEmpty() || leavingCount() > 0);
}

int NoticeBannerStack::leavingCount() const
{
    int leaving = 0;
    for (const NoticeBanner* banner : findChildren<NoticeBanner*>(Qt::FindDirectChildrenOnly))
        leaving += banner->property("corvallet.leaving").toBool() ? 1 : 0;
    return leaving;
}

void NoticeBannerStack::slideOut(NoticeBanner* banner)
{
    const Motion::Animation slide = Motion::easeInOut020();
    const int ms = Motion::durationMs(slide);
    if (ms <= 0 || !isVisible()) {
        banner->hide();
        banner->deleteLater();
        return;
    }
    // Out of the layout, where it stood, over the others.
    banner->setProperty("corvallet.leaving", true);
    banner->raise();
    auto* effect = new QGraphicsOpacityEffect(banner);
    banner->setGraphicsEffect(effect);
    const QPoint from = banner->pos();
    const int rise = banner->height() + 6;
    auto* animation = new QVariantAnimation(banner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(ms);
    animation->setEasingCurve(Motion::easingCurve(slide));
    connect(animation, &QVariantAnimation::valueChanged, banner, [banner, effect, from, rise](const QVariant& value) {
        const double p = value.toDouble();
        effect->setOpacity(1.0 - p);
        banner->move(from.x(), from.y() - static_cast<int>(rise * p));
    });
    const QPointer<NoticeBannerStack> self(this);
    connect(animation, &QVariantAnimation::finished, banner, [self, banner] {
        banner->hide();
        banner->deleteLater();
        banner->setProperty("corvallet.leaving", false);
        if (self && self->banners().isEmpty() && self->leavingCount() == 0)
            self->hide();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace corvallet
