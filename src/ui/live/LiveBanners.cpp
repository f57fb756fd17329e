/*
 * Shows, times and places four messages over a host widget. Each message pairs a widget with an
 * AnimatedVisibility that moves it in and out, while this class decides when it shows and where it
 * rests. New content is followed by layoutIn() with the remembered area, so the message is
 * measured again before it comes into view. The cloud and note toasts each have one delayed hide
 * task; the strip and the signal banner have none and follow what their setters are given.
 */
#include "ui/live/LiveBanners.h"

#include "ui/kit/AnimatedVisibility.h"
#include "ui/live/LiveCloudSyncToast.h"
#include "ui/live/LiveStyle.h"
#include "ui/live/LiveTopBannerStrip.h"
#include "ui/live/LiveVideoSignalLostBanner.h"
#include "ui/notes/DepartmentColors.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace corvallet {

using namespace std::chrono_literals;

LiveBanners::LiveBanners(QWidget* host, Scheduler& scheduler) : QObject(host), m_host(host), m_scheduler(scheduler)
{
    // The show's colour for the department when it has one, else the
    // department's built-in colour.
    m_departmentColour = [](NoteCategory category) { return departmentColor(category); };
    using Edge = AnimatedVisibility::Edge;
    m_cloudToast = new LiveCloudSyncToast(host);
    m_noteToast = new LiveIncomingNoteToast(host);
    m_videoLost = new LiveVideoSignalLostBanner(host);
    m_topBanner = new LiveTopBannerStrip(host);
    m_cloudToastVisibility = new AnimatedVisibility(m_cloudToast, AnimatedVisibility::moveAndFade(Edge::Bottom),
                                                    Motion::easeIn(0.2), this);
    m_noteToastVisibility = new AnimatedVisibility(m_noteToast, AnimatedVisibility::moveAndFade(Edge::Top),
                                                   LiveStyle::standardAnimation(), this);
    m_videoLostVisibility = new AnimatedVisibility(m_videoLost, AnimatedVisibility::moveAndFade(Edge::Top),
                                                   LiveStyle::standardAnimation(), this);
    m_topBannerVisibility = new AnimatedVisibility(m_topBanner, AnimatedVisibility::moveAndFade(Edge::Top),
                                                   LiveStyle::standardAnimation(), this);
    // Qt shows child widgets together with their parent unless they were hidden explicitly, so all
    // four are hidden here.
    for (QWidget* w : {static_cast<QWidget*>(m_cloudToast), static_cast<QWidget*>(m_noteToast),
                       static_cast<QWidget*>(m_videoLost), static_cast<QWidget*>(m_topBanner)})
        w->hide();
    connect(m_topBanner, &LiveTopBannerStrip::dismissRequested, this, &LiveBanners::topBannerDismissed);
    connect(m_noteToast, &LiveIncomingNoteToast::closeRequested, this, &LiveBanners::closeIncomingNoteToast);
}

LiveBanners::~LiveBanners()
{
    // A task still waiting must not reach a screen that is gone.
    m_cloudSyncToastTask.cancel();
    m_noteToastTask.cancel();
}

void LiveBanners::setTopBanner(const std::optional<TopBanner>& banner)
{
    // Without a banner the strip keeps its last content, so the text does not vanish while the
    // strip moves out.
    if (banner)
        m_topBanner->setBanner(*banner);
    layoutIn(m_area);
    m_topBannerVisibility->setVisible(banner.has_value());
}

void LiveBanners::setVideoStalled(bool stalled)
{
    // Stored before the layout below, which reads it to choose the strip's top.
    m_videoStalled = stalled;
    // The strip moves down to make room while the feed is lost.
    layoutIn(m_area);
    m_videoLostVisibility->setVisible(stalled);
}

void LiveBanners::showCloudSyncToast(const QString& text)
{
    m_cloudSyncToastTask.cancel();
    m_cloudSyncToast = text;
    m_cloudToast->setText(text);
    layoutIn(m_area);
    // An earlier hide leaves its 0.3 s ease-out set on this visibility, so the entry animation has
    // to be set again each time.
    m_cloudToastVisibility->setAnimation(Motion::easeIn(0.2));
    m_cloudToastVisibility->show();
    // The callback holds a weak pointer instead of this, so one that still ran after destruction
    // would return without touching a member.
    QPointer<LiveBanners> self(this);
    m_cloudSyncToastTask = m_scheduler.schedule(4s, [self] {
        if (!self)
            return;
        self->m_cloudSyncToast.reset();
        self->m_cloudToastVisibility->setAnimation(Motion::easeOut(0.3));
        self->m_cloudToastVisibility->hide();
    });
}

std::optional<QUuid> LiveBanners::newestNoteToastId() const
{
    if (m_noteToasts.isEmpty())
        return std::nullopt;
    return m_noteToasts.last().id;
}

void LiveBanners::setIncomingNoteToasts(const QList<IncomingNoteToast>& toasts)
{
    // Read before the list is replaced, so the old and new newest can be compared. Going from [A,
    // B] to [A, B, C] shows C for a fresh 5 s; going from [A, B] to [B] only refreshes the card,
    // leaving the running task alone and a closed card closed.
    const std::optional<QUuid> before = newestNoteToastId();
    m_noteToasts = toasts;
    const std::optional<QUuid> after = newestNoteToastId();
    if (after != before)
        showIncomingNoteToast(before, after);
    else
        applyNoteToast();
}

void LiveBanners::showIncomingNoteToast(const std::optional<QUuid>&, const std::optional<QUuid>& newId)
{
    m_noteToastTask.cancel();
    if (!newId) {
        m_noteToastVisible = false;
        applyNoteToast();
        return;
    }
    m_noteToastVisible = true;
    m_noteToastVisibility->setAnimation(LiveStyle::standardAnimation());
    applyNoteToast();
    QPointer<LiveBanners> self(this);
    m_noteToastTask = m_scheduler.schedule(5s, [self] {
        if (!self)
            return;
        self->m_noteToastVisible = false;
        self->m_noteToastVisibility->setAnimation(Motion::easeOut(0.3));
        self->applyNoteToast();
    });
}

void LiveBanners::closeIncomingNoteToast()
{
    m_noteToastTask.cancel();
    // With the flag cleared the card stays closed through later list updates, until a different
    // note becomes the newest.
    m_noteToastVisible = false;
    m_noteToastVisibility->setAnimation(Motion::easeOut(0.3));
    applyNoteToast();
}

void LiveBanners::applyNoteToast()
{
    // Both are needed: the flag says the card's time has not run out, and the list supplies its
    // content, since last() may not be called on an empty list.
    const bool show = m_noteToastVisible && !m_noteToasts.isEmpty();
    if (show) {
        const IncomingNoteToast& newest = m_noteToasts.last();
        m_noteToast->setToast(newest, m_departmentColour(newest.category));
        layoutIn(m_area);
    }
    m_noteToastVisibility->setVisible(show);
}

std::optional<AnimatedVisibility::Transition> LiveBanners::transitionOf(const QWidget* message) const
{
    for (const AnimatedVisibility* v :
         {m_topBannerVisibility, m_videoLostVisibility, m_cloudToastVisibility, m_noteToastVisibility})
        if (v->target() == message)
            return v->transition();
    return std::nullopt;
}

bool LiveBanners::topBannerShown() const
{
    return m_topBannerVisibility->isShown();
}

bool LiveBanners::videoSignalLostShown() const
{
    return m_videoLostVisibility->isShown();
}

bool LiveBanners::cloudSyncToastShown() const
{
    return m_cloudToastVisibility->isShown();
}

bool LiveBanners::incomingNoteToastShown() const
{
    return m_noteToastVisibility->isShown();
}

void LiveBanners::layoutIn(const QRect& area)
{
    m_area = area;
    // An empty area places nothing but is still remembered, so setters called before the first
    // real layout pass through here without effect on positions.
    if (area.isEmpty())
        return;
    const auto place = [](QWidget* w, AnimatedVisibility* visibility, const QRect& geometry) {
        w->resize(geometry.size());
        visibility->setRestingPos(geometry.topLeft());
        // While an animation runs, the position is left to it; only the size and the resting
        // position change.
        if (!visibility->isAnimating())
            w->move(geometry.topLeft());
    };
    // Left edge that centres a width in the area.
    const auto centred = [&area](int w) { return area.left() + (area.width() - w) / 2; };

    // Top banner strip: at most 720 wide, its height following the wrapped text.
    const int stripWidth = std::min({LiveTopBannerStrip::kMaxWidth, m_topBanner->sizeHint().width(), area.width() - 32});
    // Wrapped text needs the height for the width just chosen, so the width comes first. An area
    // 500 wide caps the strip at 468, which leaves 16 on each side.
    const int stripHeight = m_topBanner->hasHeightForWidth() ? m_topBanner->heightForWidth(stripWidth)
                                                             : m_topBanner->sizeHint().height();
    // With the area's top at 0 the strip rests at 16, or at 68 while the feed is lost, since the
    // signal banner then takes the place at 16.
    const int stripTop = area.top() + (m_videoStalled ? 68 : 16);
    place(m_topBanner, m_topBannerVisibility, QRect(centred(stripWidth), stripTop, stripWidth, stripHeight));

    const QSize lost = m_videoLost->sizeHint();
    place(m_videoLost, m_videoLostVisibility, QRect(centred(lost.width()), area.top() + 16, lost.width(), lost.height()));

    const QSize cloud = m_cloudToast->sizeHint();
    // QRect::bottom() is top + height - 1, so the 1 restores the true edge. An area from 0 with
    // height 600 and a toast 36 high give 600 - 24 - 36 = 540, leaving 24 free below.
    place(m_cloudToast, m_cloudToastVisibility,
          QRect(centred(cloud.width()), area.bottom() + 1 - 24 - cloud.height(), cloud.width(), cloud.height()));

    // The note card's own margin (shadow room) counts toward its 16 from the top.
    const QSize note = m_noteToast->sizeHint();
    // If the card begins 12 inside its widget, the widget goes to 4 below the area's top and the
    // visible card to 16.
    const int noteMargin = m_noteToast->cardRect().top() - m_noteToast->rect().top();
    place(m_noteToast, m_noteToastVisibility,
          QRect(centred(note.width()), area.top() + 16 - noteMargin, note.width(), note.height()));
}

void LiveBanners::raise()
{
    // Each raise() puts its widget above all its siblings, so the order of these calls is the
    // stacking order and the strip, raised last, ends on top.
    m_cloudToast->raise();
    m_noteToast->raise();
    m_videoLost->raise();
    m_topBanner->raise();
}

}  // namespace corvallet
