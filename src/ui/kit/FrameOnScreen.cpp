#include "ui/kit/FrameOnScreen.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace corvallet {

namespace {

// A title bar's room while the frame is not known yet.
constexpr int kUnframedTitleBar = 40;
// The window manager tells the frame's size apart from the move that places
// the window, and nothing is announced when it does: after a show the frame
// is looked for this often, for at most this long (a loaded desktop frames a
// window seconds after it mapped).
constexpr std::chrono::milliseconds kFrameCheckEvery{50};
constexpr int kFrameChecks = 600;
// A sheet is kept centred for this many checks after it was framed.
constexpr int kCentredChecks = 10;

const char kSeenMarginsProperty[] = "corvallet.frameMargins";

bool isFramed(const QWidget& window)
{
    return window.frameGeometry().top() < window.geometry().top();
}

// Moves the window's frame to `frame` (its size the window's with its
// frame's margins), as far as the screen's free area lets it be.
void moveFrameWithin(QWidget& window, QRect frame)
{
    if (const QScreen* screen = window.screen()) {
        const QRect free = screen->availableGeometry();
        frame.moveLeft(std::max(free.left(), std::min(frame.left(), free.right() + 1 - frame.width())));
        frame.moveTop(std::max(free.top(), std::min(frame.top(), free.bottom() + 1 - frame.height())));
    }
    if (frame.topLeft() != window.frameGeometry().topLeft())
        window.move(frame.topLeft());
}

QRect outerFrame(const QWidget& window)
{
    return {QPoint(0, 0), window.size().grownBy(FrameOnScreen::frameMargins(window))};
}

// Moves the window so that its frame's centre is `centre`, as far as the
// screen's free area lets it be.
void centreFrame(QWidget& window, QPoint centre)
{
    QRect frame = outerFrame(window);
    frame.moveCenter(centre);
    moveFrameWithin(window, frame);
}

void fitFrame(QWidget& window)
{
    if (!window.isVisible() || window.isMaximized() || window.isFullScreen()
        || window.testAttribute(Qt::WA_DontShowOnScreen))
        return;
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QMargins margins = FrameOnScreen::frameMargins(window);
    const QRect frame = window.geometry().marginsAdded(margins);
    const QSize room(free.width() - margins.left() - margins.right(), free.height() - margins.top() - margins.bottom());
    // A least size set for a frame not yet known, or for a larger screen,
    // gives way to the room (the window's content scrolls); one its layout
    // holds it to, or a fixed width or height, stays.
    const QLayout* layout = window.layout();
    const bool layoutHoldsLeast = layout && layout->sizeConstraint() != QLayout::SetDefaultConstraint
                                  && layout->sizeConstraint() != QLayout::SetNoConstraint;
    if (!layoutHoldsLeast && room.width() > 0 && room.height() > 0) {
        QSize least = window.minimumSize();
        if (least.width() > room.width() && window.maximumWidth() != least.width())
            least.setWidth(room.width());
        if (least.height() > room.height() && window.maximumHeight() != least.height())
            least.setHeight(room.height());
        if (least != window.minimumSize())
            window.setMinimumSize(least);
    }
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

const QString kKeeperName = QStringLiteral("frameOnScreenKeeper");

class FrameKeeper : public QObject {
public:
    static FrameKeeper* find(const QWidget& window)
    {
        for (QObject* child : window.children()) {
            if (child->objectName() == kKeeperName)
                return static_cast<FrameKeeper*>(child);
        }
        return nullptr;
    }
    // The window's keeper, made on first use.
    static FrameKeeper& of(QWidget& window)
    {
        if (FrameKeeper* keeper = find(window))
            return *keeper;
        return *new FrameKeeper(window);
    }

    void centreEachShowOn(QWidget& over)
    {
        m_over = &over;
        m_centreEachShow = true;
        m_opening = false;
    }

    bool isPlacing() const { return m_scheduled || m_frameWatch.isActive(); }

    void openAt(QWidget* over, std::optional<QPoint> frameTopLeft)
    {
        m_over = over;
        m_openAt = frameTopLeft;
        m_centreEachShow = false;
        m_opening = true;
        // Placed before it maps, so the window manager maps it there; placed
        // again once it is framed.
        if (m_window && !m_window->isVisible())
            placeOpening(*m_window);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Show:
                m_frameChecks = 0;
                m_framedChecks = 0;
                m_placing = m_centreEachShow || m_opening;
                m_opening = false;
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
    explicit FrameKeeper(QWidget& window) : QObject(&window), m_window(&window)
    {
        setObjectName(kKeeperName);
        m_frameWatch.setInterval(kFrameCheckEvery);
        connect(&m_frameWatch, &QTimer::timeout, this, [this] { checkFrame(); });
        window.installEventFilter(this);
    }

    // Once the change has settled, on a turn of its own.
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] { place(); });
    }

    // Where it opens: where it stood, else centred on the window it was
    // opened from while that shows, else on the screen's free area.
    void placeOpening(QWidget& window)
    {
        const QWidget* over = m_over ? m_over->window() : nullptr;
        if (m_openAt) {
            QRect frame = outerFrame(window);
            frame.moveTopLeft(*m_openAt);
            moveFrameWithin(window, frame);
        } else if (over && over != &window && over->isVisible()) {
            centreFrame(window, over->frameGeometry().center());
        } else if (const QScreen* screen = window.screen()) {
            centreFrame(window, screen->availableGeometry().center());
        }
    }

    // Placed while it is to be, then kept on the screen.
    void place()
    {
        m_scheduled = false;
        if (!m_window)
            return;
        if (m_placing && m_window->isVisible() && !m_window->testAttribute(Qt::WA_DontShowOnScreen)) {
            if (m_centreEachShow && m_over)
                centreFrame(*m_window, m_over->window()->frameGeometry().center());
            else if (!m_centreEachShow)
                placeOpening(*m_window);
        }
        fitFrame(*m_window);
    }

    // Places the frame again once the window manager has framed the window
    // (the frame's size is known only then; the manager may also have put
    // the window where it likes).
    void checkFrame()
    {
        if (!m_window || ++m_frameChecks >= kFrameChecks) {
            m_frameWatch.stop();
            m_placing = false;
        } else if (m_framedChecks > 0) {
            // A window being placed is held there a little longer: the
            // window manager may still place it after framing it.
            if (--m_framedChecks == 0) {
                m_frameWatch.stop();
                m_placing = false;
            }
        } else if (isFramed(*m_window)) {
            place();
            if (m_placing)
                m_framedChecks = kCentredChecks;
            else
                m_frameWatch.stop();
        }
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_over;
    bool m_centreEachShow = false;
    // To be placed as it next shows (the first time only).
    bool m_opening = false;
    std::optional<QPoint> m_openAt;
    bool m_placing = false;
    int m_framedChecks = 0;
    bool m_scheduled = false;
    QTimer m_frameWatch;
    int m_frameChecks = 0;
};

}  // namespace

void FrameOnScreen::keep(QWidget& window)
{
    FrameKeeper::of(window);
}

void FrameOnScreen::keepCentredOn(QWidget& window, QWidget& over)
{
    FrameKeeper::of(window).centreEachShowOn(over);
}

void FrameOnScreen::keepOpeningAt(QWidget& window, QWidget* over, std::optional<QPoint> frameTopLeft)
{
    FrameKeeper::of(window).openAt(over, frameTopLeft);
}

bool FrameOnScreen::isPlacing(const QWidget& window)
{
    const FrameKeeper* keeper = FrameKeeper::find(window);
    return keeper && keeper->isPlacing();
}

QMargins FrameOnScreen::frameMargins(const QWidget& window)
{
    const QRect inner = window.geometry();
    const QRect frame = window.frameGeometry();
    if (frame != inner) {
        const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                               frame.bottom() - inner.bottom());
        if (window.property(kSeenMarginsProperty).value<QMargins>() != margins)
            const_cast<QWidget&>(window).setProperty(kSeenMarginsProperty, QVariant::fromValue(margins));
        return margins;
    }
    // The toolkit learns of the frame after the window manager drew it, and
    // reads none again for a while after some of the window's moves: the
    // frame last seen stands until a new one is read.
    const QVariant seen = window.property(kSeenMarginsProperty);
    if (seen.isValid())
        return seen.value<QMargins>();
    return {0, kUnframedTitleBar, 0, 0};
}

QSize FrameOnScreen::room(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return window.maximumSize();
    const QMargins margins = frameMargins(window);
    const QSize free = screen->availableGeometry().size();
    return {std::max(0, free.width() - margins.left() - margins.right()),
            std::max(0, free.height() - margins.top() - margins.bottom())};
}

}  // namespace corvallet
