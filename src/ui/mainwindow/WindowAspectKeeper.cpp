#include "WindowAspectKeeper.h"

#include "foundation/MainThread.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/Motion.h"

#include <QEvent>
#include <QMargins>
#include <QResizeEvent>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace corvallet {

using namespace std::chrono_literals;

WindowAspectKeeper::WindowAspectKeeper(Scheduler* scheduler, QObject* parent)
    : QObject(parent), m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
}

WindowAspectKeeper::~WindowAspectKeeper()
{
    for (const DelayedWork& work : m_pending)
        work.cancel();
    m_forgetAskedSizes.cancel();
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_watchedHandle)
        m_watchedHandle->removeEventFilter(this);
}

QRect WindowAspectKeeper::visibleArea() const
{
    if (!m_window)
        return {};
    if (m_visibleArea)
        return m_visibleArea(*m_window);
    const QScreen* screen = m_window->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isEmpty())
        return area;
    // The window manager's frame (title bar, borders) lies around the window
    // the model sizes: the room for the window is the screen's area less the
    // frame, so the frame stays on the screen too; before the manager framed
    // it, less a title bar's room, so the frame it gets fits as well.
    return area.marginsRemoved(frameMargins());
}

QMargins WindowAspectKeeper::frameMargins() const
{
    if (!m_window)
        return {};
    return FrameOnScreen::roomMargins(*m_window);
}

void WindowAspectKeeper::followFrame()
{
    if (!m_window || m_snapping || m_visibleArea)
        return;
    const QMargins margins = frameMargins();
    if (margins == m_frameMargins)
        return;
    // The minimum set before the manager framed the window took the whole
    // screen's room: with the frame around it, it would hold the frame past
    // the screen's edges.
    m_frameMargins = margins;
    updateMinimumSize();
}

bool WindowAspectKeeper::isFullScreen() const
{
    // A maximised window belongs to the window manager's layout as much as a
    // full-screen one: re-fitting it would fight the manager.
    return m_window && (m_window->isFullScreen() || m_window->isMaximized());
}

void WindowAspectKeeper::attach(QWidget* window)
{
    if (!window || window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    window->installEventFilter(this);
    watchScreen();
    updateMinimumSize();
    snapToAspect();
    scheduleSnap(150ms);
    scheduleSnap(600ms);
}

void WindowAspectKeeper::watchScreen()
{
    // The native window exists only once the widget was created (shown).
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    if (!handle || handle == m_watchedHandle)
        return;
    if (m_watchedHandle)
        m_watchedHandle->removeEventFilter(this);
    m_watchedHandle = handle;
    // The manager frames the window before it shows it: its first exposure
    // tells the frame, which moves and resizes nothing where the manager
    // keeps the window's own place.
    handle->installEventFilter(this);
    connect(handle, &QWindow::screenChanged, this, [this] {
        updateMinimumSize();
        scheduleSnap();
    });
}

void WindowAspectKeeper::updateMinimumSize()
{
    if (!m_window)
        return;
    const QRect visible = visibleArea();
    if (visible.isEmpty())
        return;
    // The window's own minimum would otherwise hold a window larger than a
    // small screen: the clamp to the visible area wins.
    const QSize minimum = m_model.minimumSize(visible);
    if (m_window->minimumSize() != minimum) {
        // A larger minimum resizes the window at once: a request of this
        // keeper's like any frame it sets, answered in the manager's time.
        const QSize size = m_window->size();
        m_snapping = true;
        m_window->setMinimumSize(minimum);
        if (m_window->size() != size)
            noteAskedSize();
        m_snapping = false;
    }
    // A window that opened larger than this screen (its first size, or the
    // minimum of a larger screen) is brought inside it.
    if (!isFullScreen()) {
        if (const std::optional<QRect> fitted = WindowAspectModel::fittedFrame(m_window->geometry(), visible))
            setFrame(*fitted);
    }
}

void WindowAspectKeeper::snapToAspect()
{
    if (!m_window || m_snapping || isFullScreen())
        return;
    const std::optional<QRect> frame = m_model.snappedFrame(m_window->geometry(), visibleArea(), false);
    if (!frame)
        return;
    setFrame(*frame);
}

void WindowAspectKeeper::setFrame(const QRect& frame)
{
    m_snapping = true;
    ++m_snapCount;
    m_window->setGeometry(frame);
    noteAskedSize();
    m_snapping = false;
}

void WindowAspectKeeper::noteAskedSize()
{
    // The widget takes the size at once (limited by its minimum); the
    // window manager's ConfigureNotify for it arrives later, possibly after
    // the next request went out.
    const QSize size = m_window->size();
    if (!m_askedSizes.isEmpty() && m_askedSizes.last() == size)
        return;
    m_askedSizes.append(size);
    // Room for every step of the dock's animation at a fast display's rate;
    // answers that never come (a size the window already had) leave a few.
    while (m_askedSizes.size() > 64)
        m_askedSizes.removeFirst();
    m_forgetAskedSizes.cancel();
    const QPointer<WindowAspectKeeper> self(this);
    m_forgetAskedSizes = m_scheduler->schedule(2s, [self] {
        if (self)
            self->m_askedSizes.clear();
    });
}

bool WindowAspectKeeper::isStaleAnswer(QSize size)
{
    const qsizetype answered = m_askedSizes.indexOf(size);
    if (answered < 0) {
        // A size nobody here asked for: the person's resize (or the manager's
        // own), which the window follows; earlier requests are past.
        m_askedSizes.clear();
        return false;
    }
    // The answer to that request, and to the ones before it, has come.
    m_askedSizes.remove(0, answered + 1);
    return !m_askedSizes.isEmpty();
}

void WindowAspectKeeper::updateMeasuredContentHeight(double modeAreaHeight)
{
    if (!m_window)
        return;
    if (m_model.takeMeasuredContentHeight(m_window->height(), modeAreaHeight))
        scheduleSnap();
}

void WindowAspectKeeper::updateDockWidth(double width)
{
    const double before = m_model.extra();
    // A dock change while the window still moves for the last one starts
    // from where that move ends.
    QRect current = m_window ? m_window->geometry() : QRect();
    if (m_dockAnimation && m_dockAnimation->state() == QAbstractAnimation::Running)
        current = m_dockAnimation->endValue().toRect();
    const std::optional<QRect> frame = m_model.dockWidthChanged(width, current, visibleArea());
    if (m_model.extra() == before || !m_window)
        return;
    updateMinimumSize();
    if (!frame || isFullScreen())
        return;
    if (m_dockAnimation)
        m_dockAnimation->stop();
    // The window jumps to its new frame when the desktop asks for less motion.
    const int duration = Motion::reduceMotion() ? 0 : Motion::durationMs(Motion::easeInOut018());
    if (duration <= 0) {
        setFrame(*frame);
        snapToAspect();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(m_window->geometry());
    animation->setEndValue(*frame);
    animation->setDuration(duration);
    animation->setEasingCurve(Motion::easingCurve(Motion::easeInOut018()));
    const QPointer<WindowAspectKeeper> self(this);
    connect(animation, &QVariantAnimation::valueChanged, this, [self](const QVariant& value) {
        if (self && self->m_window)
            self->setFrame(value.toRect());
    });
    connect(animation, &QVariantAnimation::finished, this, [self] {
        if (self)
            self->snapToAspect();
    });
    m_dockAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void WindowAspectKeeper::scheduleSnap(std::chrono::nanoseconds delay)
{
    const QPointer<WindowAspectKeeper> self(this);
    // Finished work is dropped first, so the list stays short.
    m_pending.removeIf([](const DelayedWork& work) { return !work.isPending(); });
    m_pending.append(m_scheduler->schedule(delay, [self] {
        if (self)
            self->snapToAspect();
    }));
}

void WindowAspectKeeper::followResize()
{
    m_resizeFollowPending = false;
    if (!m_window || m_snapping || isFullScreen() || (m_dockAnimation && m_dockAnimation->state() == QAbstractAnimation::Running))
        return;
    // The window still shows a stale answer and the answer to a later
    // request of this keeper's is on its way.
    if (!m_askedSizes.isEmpty() && m_window->size() != m_askedSizes.last())
        return;
    const QRect visible = visibleArea();
    const std::optional<QSize> size = m_model.resizedSize(m_window->size(), visible, false);
    if (!size)
        return;
    // The size the screen holds, kept on it: a window whose followed height
    // would run past the screen's bottom edge, or whose frame a resize left
    // past an edge, moves back inside.
    QRect followed(m_window->geometry().topLeft(), *size);
    followed = WindowAspectModel::fittedFrame(followed, visible).value_or(followed);
    if (followed == m_window->geometry())
        return;
    m_snapping = true;
    if (followed.topLeft() == m_window->geometry().topLeft())
        m_window->resize(followed.size());
    else
        m_window->setGeometry(followed);
    noteAskedSize();
    m_snapping = false;
}

bool WindowAspectKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedHandle && event->type() == QEvent::Expose) {
        const QPointer<WindowAspectKeeper> self(this);
        m_pending.removeIf([](const DelayedWork& work) { return !work.isPending(); });
        m_pending.append(m_scheduler->post([self] {
            if (self)
                self->followFrame();
        }));
        return QObject::eventFilter(watched, event);
    }
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Resize:
            followFrame();
            // The width the user drags is kept and the height follows, one
            // correction per turn however many resize steps arrive.
            // A late answer to a request of this keeper's that a later one
            // replaced is no resize to follow: following it would undo the
            // later request (a window manager answers each in its own time).
            if (!m_snapping && isStaleAnswer(m_window->size()))
                break;
            if (!m_snapping && !m_resizeFollowPending) {
                m_resizeFollowPending = true;
                const QPointer<WindowAspectKeeper> self(this);
                m_pending.append(m_scheduler->post([self] {
                    if (self)
                        self->followResize();
                }));
            }
            break;
        case QEvent::WindowStateChange: {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            if ((change->oldState() & Qt::WindowFullScreen) && !m_window->isFullScreen())
                scheduleSnap();
            break;
        }
        case QEvent::Show:
            watchScreen();
            followFrame();
            break;
        case QEvent::Move:
            followFrame();
            break;
        default:
            // The window manager framed the window, or changed its frame.
            if (event->type() == FrameOnScreen::frameChangedEvent())
                followFrame();
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvallet
