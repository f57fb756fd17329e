#include "NoticeBannerStack.h"

#include "log/AlertCenter.h"
#include "ui/kit/FadeIn.h"
#include "ui/notices/NoticeBanner.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvallet {

namespace {

// Draws a banner that stays moving from where it showed to where the layout
// puts it now (read as it draws, so a layout pass during the glide moves its
// end with it).
class NoticeGlideEffect : public QGraphicsEffect {
public:
    NoticeGlideEffect(QWidget& banner, QPoint from) : QGraphicsEffect(&banner), m_banner(&banner), m_from(from) {}

    void setProgress(qreal progress)
    {
        m_progress = progress;
        updateBoundingRect();
        update();
    }
    // The offset from the banner's place at which it is drawn now.
    QPoint offset() const
    {
        if (!m_banner)
            return {};
        const QPointF shift = QPointF(m_from - m_banner->pos()) * (1.0 - m_progress);
        return shift.toPoint();
    }

    QRectF boundingRectFor(const QRectF& rect) const override { return rect | rect.translated(offset()); }

protected:
    void draw(QPainter* painter) override
    {
        QPoint origin;
        const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &origin);
        if (picture.isNull())
            return;
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(origin + offset(), picture);
        painter->restore();
    }

private:
    QPointer<QWidget> m_banner;
    QPoint m_from;  // in the stack
    qreal m_progress = 0;
};

// The stack is a group named "Notices"; a banner is one element (a group
// named by its title, described by its message) holding its children.
QAccessibleInterface* noticeBannersAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("corvallet::NoticeBannerStack")
        || className == QLatin1String("corvallet::NoticeBanner"))
        if (auto* widget = qobject_cast<QWidget*>(object))
            return new QAccessibleWidget(widget, QAccessible::Grouping);
    return nullptr;
}

// The ids of the banners above each one: a banner whose set changes moves.
QHash<NoticeBanner*, QList<QUuid>> idsAbove(const QList<NoticeBanner*>& banners)
{
    QHash<NoticeBanner*, QList<QUuid>> above;
    QList<QUuid> ids;
    for (NoticeBanner* banner : banners) {
        above.insert(banner, ids);
        ids.append(banner->notice().id);
    }
    return above;
}

}  // namespace

NoticeBannerStack::NoticeBannerStack(AlertCenter& center, QWidget* parent) : QWidget(parent), m_center(&center)
{
    setObjectName(QStringLiteral("noticeBannerStack"));
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(noticeBannersAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAccessibleName(QStringLiteral("Notices"));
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
    const QList<NoticeBanner*> before = banners();
    const QHash<NoticeBanner*, QList<QUuid>> aboveBefore = idsAbove(before);
    QHash<NoticeBanner*, QPoint> shownAt;
    for (NoticeBanner* banner : before)
        shownAt.insert(banner, drawnPosition(banner));
    for (NoticeBanner* banner : before) {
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
        // in and out); with reduced motion it only fades.
        if (fresh)
            fadeIn(*banner, Motion::easeInOut020(),
                   Motion::reduceMotion() ? QPoint() : QPoint(0, -banner->sizeHint().height()));
    }
    // The banners that stay glide to their new places when the ones above
    // them changed.
    const QHash<NoticeBanner*, QList<QUuid>> aboveAfter = idsAbove(banners());
    for (NoticeBanner* banner : kept) {
        if (aboveAfter.value(banner) != aboveBefore.value(banner))
            glide(banner, shownAt.value(banner));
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

QPoint NoticeBannerStack::drawnPosition(const NoticeBanner* banner) const
{
    if (!banner)
        return {};
    if (const auto* moving = dynamic_cast<const NoticeGlideEffect*>(banner->graphicsEffect()))
        return banner->pos() + moving->offset();
    return banner->pos();
}

void NoticeBannerStack::glide(NoticeBanner* banner, QPoint from)
{
    const Motion::Animation animation = Motion::easeInOut020();
    const int ms = Motion::durationMs(animation);
    // One glide at a time: a newer one starts where the last one showed it.
    if (auto* running = banner->findChild<QVariantAnimation*>(QStringLiteral("noticeGlide")))
        delete running;
    if (ms <= 0 || Motion::reduceMotion() || !isVisible()) {
        if (dynamic_cast<NoticeGlideEffect*>(banner->graphicsEffect()))
            banner->setGraphicsEffect(nullptr);
        return;
    }
    // A banner still fading in is whole at once: the glide takes its place.
    if (auto* fade = banner->findChild<QVariantAnimation*>(QStringLiteral("fadeIn")))
        fade->setCurrentTime(fade->duration());
    auto* effect = new NoticeGlideEffect(*banner, from);
    banner->setGraphicsEffect(effect);
    auto* motion = new QVariantAnimation(banner);
    motion->setObjectName(QStringLiteral("noticeGlide"));
    motion->setStartValue(0.0);
    motion->setEndValue(1.0);
    motion->setDuration(ms);
    motion->setEasingCurve(Motion::easingCurve(animation));
    connect(motion, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& value) { effect->setProgress(value.toDouble()); });
    const QPointer<NoticeBanner> target(banner);
    const QPointer<NoticeGlideEffect> own(effect);
    connect(motion, &QVariantAnimation::finished, banner, [target, own] {
        if (target && own && target->graphicsEffect() == own)
            target->setGraphicsEffect(nullptr);
    });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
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
    // Out of the layout, where it showed, over the others.
    if (auto* running = banner->findChild<QVariantAnimation*>(QStringLiteral("noticeGlide")))
        delete running;
    banner->setProperty("corvallet.leaving", true);
    banner->raise();
    auto* effect = new QGraphicsOpacityEffect(banner);
    banner->setGraphicsEffect(effect);
    const QPoint from = drawnPosition(banner);
    const int rise = Motion::reduceMotion() ? 0 : banner->height() + 6;
    auto* animation = new QVariantAnimation(banner);
    animation->setObjectName(QStringLiteral("noticeSlideOut"));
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
