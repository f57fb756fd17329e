#include "ui/kit/FrameOnScreen.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace corvallet {

namespace {

// A title bar's room while the frame is not known yet.
constexpr int kUnframedTitleBar = 40;
// The window manager tells the frame's size apart from the move that places
// the window, and nothing is announced when it does: after a show the frame
// is looked for this often, for at most this long.
constexpr std::chrono::milliseconds kFrameCheckEvery{50};
constexpr int kFrameChecks = 60;
// A sheet is kept centred for this many checks after it was framed.
constexpr int kCentredChecks = 10;

bool isFramed(const QWidget& window)
{
    return window.frameGeometry().top() < window.geometry().top();
}

// The margins the window manager's frame adds around the window (a title
// bar's room while it has not framed it yet).
QMargins frameMargins(const QWidget& window)
{
    const QRect inner = window.geometry();
    QRect frame = window.frameGeometry();
    if (frame == inner)
        frame.setTop(inner.top() - kUnframedTitleBar);
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// Moves the window so that its frame's centre is the centre of `over`'s
// frame, as far as the screen's free area lets it be.
void centreFrame(QWidget& window, const QWidget& over)
{
    const QMargins margins = frameMargins(window);
    QRect frame(QPoint(0, 0), window.size().grownBy(margins));
    frame.moveCenter(over.frameGeometry().center());
    if (const QScreen* screen = window.screen()) {
        const QRect free = screen->availableGeometry();
        frame.moveLeft(std::max(free.left(), std::min(frame.left(), free.right() + 1 - frame.width())));
        frame.moveTop(std::max(free.top(), std::min(frame.top(), free.bottom() + 1 - frame.height())));
    }
    if (frame.topLeft() != window.frameGeometry().topLeft())
        window.move(frame.topLeft());
}

void fitFrame(QWidget& window)
{
    if (!window.isVisible() || window.isMaximized() || window.isFullScreen())
        return;
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QMargins margins = frameMargins(window);
    QRect frame = window.frameGeometry();
    if (frame == window.geometry())
        frame.setTop(window.geometry().top() - kUnframedTitleBar);
    const QSize room(free.width() - margins.left() - margins.right(), free.height() - margins.top() - margins.bottom());
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
    if (size != window.size())
        window.resize(size);
    const QSize outer(size.width() + margins.left() + margins.right(), size.height() + margins.top() + margins.bottom());
    QPoint topLeft = frame.topLeft();
    topLeft.setX(std::max(free.left(), std::min(topLeft.x(), free.right() + 1 - outer.width())));
    topLeft.setY(std::max(free.top(), std::min(topLeft.y(), free.bottom() + 1 - outer.height())));
    if (topLeft != frame.topLeft())
        window.move(topLeft);
}

class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWidget& window, QWidget* over = nullptr)
        : QObject(&window), m_window(&window), m_over(over)
    {
        m_frameWatch.setInterval(kFrameCheckEvery);
        connect(&m_frameWatch, &QTimer::timeout, this, [this] { checkFrame(); });
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Show:
                m_frameChecks = 0;
                m_framedChecks = 0;
                m_centring = m_over != nullptr;
                m_frameWatch.start();
                schedule();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                schedule();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    // Once the change has settled, on a turn of its own.
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] { place(); });
    }

    // Centred while it is to be, then kept on the screen.
    void place()
    {
        m_scheduled = false;
        if (!m_window)
            return;
        if (m_centring && m_over && m_window->isVisible())
            centreFrame(*m_window, *m_over->window());
        fitFrame(*m_window);
    }

    // Places the frame again once the window manager has framed the window
    // (the frame's size is known only then; the manager may also have put
    // the window where it likes).
    void checkFrame()
    {
        if (!m_window || ++m_frameChecks >= kFrameChecks) {
            m_frameWatch.stop();
            m_centring = false;
        } else if (m_framedChecks > 0) {
            // A window to centre is held centred a little longer: the window
            // manager may still place it after framing it.
            if (--m_framedChecks == 0) {
                m_frameWatch.stop();
                m_centring = false;
            }
        } else if (isFramed(*m_window)) {
            place();
            if (m_centring)
                m_framedChecks = kCentredChecks;
            else
                m_frameWatch.stop();
        }
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_over;
    bool m_centring = false;
    int m_framedChecks = 0;
    bool m_scheduled = false;
    QTimer m_frameWatch;
    int m_frameChecks = 0;
};

}  // namespace

void FrameOnScreen::keep(QWidget& window)
{
    new FrameKeeper(window);
}

void FrameOnScreen::keepCentredOn(QWidget& window, QWidget& over)
{
    new FrameKeeper(window, &over);
}

}  // namespace corvallet
