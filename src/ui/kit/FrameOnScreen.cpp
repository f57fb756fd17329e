#include "ui/kit/FrameOnScreen.h"

#include "ui/kit/KeysBeforeFocus.h"

#include <QAbstractNativeEventFilter>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace corvallet {

namespace {

// A title bar's room while the frame is not known yet.
constexpr int kUnframedTitleBar = 40;
// A window to be placed as it shows is placed until the window manager has
// framed it, for at most this long (a loaded desktop frames a window
// seconds after it mapped; one with no window manager is never framed).
constexpr std::chrono::seconds kFrameBound{30};
// Once framed, it is held where it is placed this long more: the window
// manager may still place it after framing it.
constexpr std::chrono::milliseconds kHeldAfterFramed{500};

const char kSeenMarginsProperty[] = "corvalletFrameMargins";
// The frame's extents as the window manager set them, in the screen's own
// pixels.
const char kExtentsProperty[] = "corvalletFrameExtents";

xcb_connection_t* frameConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The window manager's frame property, once interned (none off X).
std::optional<xcb_atom_t>& frameExtentsAtom()
{
    static std::optional<xcb_atom_t> atom;
    return atom;
}

// Reads the frame's extents the window manager set on the window, in the
// screen's pixels, and keeps them on the window (empty while it set none,
// so that they are read again only as the window manager changes them).
std::optional<QMargins> readExtents(const QWidget& window)
{
    xcb_connection_t* connection = frameConnection();
    if (!connection || !frameExtentsAtom() || !window.testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window.internalWinId()), *frameExtentsAtom(), XCB_ATOM_CARDINAL,
                         0, 4),
        nullptr);
    std::optional<QMargins> extents;
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto* value = static_cast<const quint32*>(xcb_get_property_value(reply));
        // Left, right, top, bottom.
        extents = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
    }
    std::free(reply);
    const_cast<QWidget&>(window).setProperty(kExtentsProperty, QVariant::fromValue(extents.value_or(QMargins())));
    return extents;
}

// The extents in the window's own pixels, each side rounded up: a frame
// read a pixel short at a fractional scale would hold a window the window
// manager then makes smaller than its least size to keep its frame on the
// screen.
QMargins scaledUp(const QMargins& extents, qreal ratio)
{
    const auto side = [ratio](int pixels) { return int(std::ceil(pixels / ratio - 1e-6)); };
    // The window's position too is rounded to the screen's pixels, which
    // may push its frame a pixel right and down.
    const int rounding = std::abs(ratio - std::round(ratio)) > 1e-6 ? 1 : 0;
    return {side(extents.left()), side(extents.top()), side(extents.right()) + rounding,
            side(extents.bottom()) + rounding};
}

// The frame the widget itself reads (its own copy, taken as the window
// moves or resizes), none while it reads none.
std::optional<QMargins> widgetMargins(const QWidget& window)
{
    const QRect inner = window.geometry();
    const QRect frame = window.frameGeometry();
    if (frame == inner)
        return std::nullopt;
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// The frame the window manager reports now: the native window's, which the
// toolkit reads again each time the manager changes it, else the widget's.
std::optional<QMargins> reportedMargins(const QWidget& window)
{
    if (window.testAttribute(Qt::WA_WState_Created) && !window.testAttribute(Qt::WA_DontShowOnScreen)) {
        if (const QWindow* handle = window.windowHandle()) {
            const QMargins margins = handle->frameMargins();
            if (!margins.isNull())
                return margins;
        }
    }
    return widgetMargins(window);
}

bool isFramed(const QWidget& window)
{
    return reportedMargins(window).has_value();
}

// The room the window manager's frames took around the windows of this
// application, on each side the most any took (none before it framed one).
std::optional<QMargins>& framedBefore()
{
    static std::optional<QMargins> margins;
    return margins;
}

void rememberRoom(const QMargins& margins)
{
    QMargins& before = framedBefore().emplace(framedBefore().value_or(QMargins()));
    before = QMargins(std::max(before.left(), margins.left()), std::max(before.top(), margins.top()),
                      std::max(before.right(), margins.right()), std::max(before.bottom(), margins.bottom()));
}

void remember(const QWidget& window, const QMargins& margins)
{
    if (window.property(kSeenMarginsProperty).value<QMargins>() != margins)
        const_cast<QWidget&>(window).setProperty(kSeenMarginsProperty, QVariant::fromValue(margins));
}

// Reads the window's frame again now that the window manager changed it:
// the widget's own copy is brought up to it (a move event of the native
// window where it stands makes the widget take the frame again, as the
// window's moves do), and the window is told.
void readFrameAgain(QWidget& window)
{
    QWindow* handle = window.windowHandle();
    if (!handle || !window.isWindow())
        return;
    readExtents(window);
    const QMargins margins = handle->frameMargins();
    if (!margins.isNull()) {
        remember(window, margins);
        if (widgetMargins(window) != margins) {
            QMoveEvent again(handle->position(), handle->position());
            QCoreApplication::sendEvent(handle, &again);
        }
    }
    QEvent changed(FrameOnScreen::frameChangedEvent());
    QCoreApplication::sendEvent(&window, &changed);
}

// Follows the window manager's frame property on the application's
// windows. The toolkit reads the property after this filter has seen its
// change, so the frame is read again on a turn of its own.
class FrameWatch : public QObject, public QAbstractNativeEventFilter {
public:
    // Once, under X (main thread).
    static void install()
    {
        if (s_installed || !qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        s_installed = true;
        xcb_connection_t* connection = frameConnection();
        if (!connection)
            return;
        static const char kName[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr);
        if (!reply)
            return;
        frameExtentsAtom() = reply->atom;
        auto* watch = new FrameWatch(reply->atom);
        std::free(reply);
        watch->setParent(qApp);
        qApp->installNativeEventFilter(watch);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t"))
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->atom != m_atom)
            return false;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->internalWinId() == WId(property->window)) {
                QTimer::singleShot(0, top, [top] { readFrameAgain(*top); });
                break;
            }
        }
        return false;
    }

private:
    explicit FrameWatch(xcb_atom_t atom) : m_atom(atom) {}
    static inline bool s_installed = false;
    xcb_atom_t m_atom;
};

// Moves the window's frame to `frame` (its size the window's with its
// frame's margins), as far as the screen's free area lets it be.
void moveFrameWithin(QWidget& window, QRect frame)
{
    if (const QScreen* screen = window.screen()) {
        const QRect free = screen->availableGeometry();
        frame.moveLeft(std::max(free.left(), std::min(frame.left(), free.right() + 1 - frame.width())));
        frame.moveTop(std::max(free.top(), std::min(frame.top(), free.bottom() + 1 - frame.height())));
    }
    if (frame.topLeft() != FrameOnScreen::frameGeometry(window).topLeft())
        FrameOnScreen::moveFrameTo(window, frame.topLeft());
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

// Where a window opened from `over` is centred: on `over`'s window's frame
// while the person sees it, else (hidden, minimised) on the free area of
// the window's screen.
std::optional<QPoint> centreOver(const QWidget& window, const QWidget* over)
{
    if (over && over != &window && over->isVisible() && !over->isMinimized())
        return FrameOnScreen::frameGeometry(*over).center();
    if (const QScreen* screen = window.screen())
        return screen->availableGeometry().center();
    return std::nullopt;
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
    const QMargins taken = FrameOnScreen::roomMargins(window);
    const QSize room(free.width() - taken.left() - taken.right(), free.height() - taken.top() - taken.bottom());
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
        FrameOnScreen::moveFrameTo(window, topLeft);
}

// Once the window manager has framed and placed the window: a size the
// toolkit asked for that the window does not have on the X server (one sent
// while the manager was answering the map, which then put back the size it
// mapped at) is asked for again, so that the window stands at the size it
// is laid out at.
void askSizeAgainIfNotTaken(QWidget& window)
{
    xcb_connection_t* connection = frameConnection();
    QWindow* handle = window.windowHandle();
    if (!connection || !handle || !window.testAttribute(Qt::WA_WState_Created) || !window.isVisible())
        return;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, xcb_window_t(window.internalWinId())), nullptr);
    if (!geometry)
        return;
    const qreal ratio = handle->devicePixelRatio();
    const bool taken = std::abs(geometry->width / ratio - window.width()) <= 1.0
                       && std::abs(geometry->height / ratio - window.height()) <= 1.0;
    std::free(geometry);
    if (!taken)
        handle->resize(window.size());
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

    bool isPlacing() const { return m_scheduled || m_placing; }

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
                // Placed until the window manager has framed it since
                // this showing (it frames the window anew each time it
                // maps it), held there a little longer, within a bound.
                m_placing = m_centreEachShow || m_opening;
                m_opening = false;
                m_framedSinceShow = false;
                m_held.stop();
                if (m_placing)
                    m_frameBound.start();
                // Fitted to the free area now, before it maps: the window
                // manager maps it at that size. A resize sent once it is
                // mapped can meet the manager's answer to the map, which
                // then leaves the window at its mapped size on the server
                // while the toolkit lays it out at the size it asked for.
                fitFrame(*m_window);
                schedule();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                schedule();
                break;
            default:
                if (event->type() == FrameOnScreen::frameChangedEvent())
                    framed();
                break;
            }
        }
        return false;
    }

private:
    explicit FrameKeeper(QWidget& window) : QObject(&window), m_window(&window)
    {
        setObjectName(kKeeperName);
        FrameWatch::install();
        m_frameBound.setSingleShot(true);
        m_frameBound.setInterval(kFrameBound);
        connect(&m_frameBound, &QTimer::timeout, this, [this] { stopPlacing(); });
        m_held.setSingleShot(true);
        m_held.setInterval(kHeldAfterFramed);
        connect(&m_held, &QTimer::timeout, this, [this] {
            place();
            stopPlacing();
            if (m_window)
                askSizeAgainIfNotTaken(*m_window);
        });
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
        } else if (const std::optional<QPoint> centre = centreOver(window, over)) {
            centreFrame(window, *centre);
        }
    }

    // Placed while it is to be, then kept on the screen.
    void place()
    {
        m_scheduled = false;
        if (!m_window)
            return;
        if (m_placing && m_window->isVisible() && !m_window->testAttribute(Qt::WA_DontShowOnScreen)) {
            if (m_centreEachShow) {
                if (const std::optional<QPoint> centre = centreOver(*m_window, m_over ? m_over->window() : nullptr))
                    centreFrame(*m_window, *centre);
            } else
                placeOpening(*m_window);
        }
        fitFrame(*m_window);
    }

    // The window manager has framed the window (or framed it anew): the
    // frame's size is known only now, and the manager may have put the
    // window where it likes.
    void framed()
    {
        if (!m_window || !isFramed(*m_window))
            return;
        place();
        if (m_placing && !m_framedSinceShow) {
            m_framedSinceShow = true;
            m_held.start();
        }
    }

    void stopPlacing()
    {
        m_placing = false;
        m_frameBound.stop();
        m_held.stop();
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_over;
    bool m_centreEachShow = false;
    // To be placed as it next shows (the first time only).
    bool m_opening = false;
    std::optional<QPoint> m_openAt;
    bool m_placing = false;
    bool m_framedSinceShow = false;
    bool m_scheduled = false;
    QTimer m_frameBound;
    QTimer m_held;
};

// Gives every dialog that shows without a keeper of its own one: centred on
// the window it belongs to each time it shows, else kept on the screen; and
// every window with a text field its keeper of keys typed before it has the
// keyboard.
class DialogKeeping : public QObject {
    static bool takesText(const QWidget& window)
    {
        const auto editable = [](const auto* field) { return !field->isReadOnly(); };
        const QList<QLineEdit*> lines = window.findChildren<QLineEdit*>();
        const QList<QTextEdit*> texts = window.findChildren<QTextEdit*>();
        const QList<QPlainTextEdit*> plains = window.findChildren<QPlainTextEdit*>();
        return std::any_of(lines.begin(), lines.end(), editable) || std::any_of(texts.begin(), texts.end(), editable)
               || std::any_of(plains.begin(), plains.end(), editable);
    }

public:
    static void install()
    {
        static bool installed = false;
        if (installed || !qApp)
            return;
        installed = true;
        auto* keeping = new DialogKeeping;
        keeping->setParent(qApp);
        qApp->installEventFilter(keeping);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Seen here before the dialog's own filters: the keeper made now
        // sees this showing.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow())
            return false;
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
            return false;
        // A person types as the key that opens a window with a text field
        // is pressed: what is typed before it has the keyboard is its own,
        // never the main window's key commands (Space, Return). A modal one
        // at every showing (the window it blocks takes no key meanwhile); one
        // that blocks none only when a person's key or click opens it with
        // its field first, and for a bounded moment (KeysBeforeFocus::
        // Showings::asOpened), as keys held for one that opened by itself,
        // which the window manager may keep in the background, would be the
        // main window's Stop.
        if (takesText(*window))
            KeysBeforeFocus::keep(*window, KeysBeforeFocus::Showings::asOpened);
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog || FrameKeeper::find(*dialog))
            return false;
        if (QWidget* over = dialog->parentWidget())
            FrameOnScreen::keepCentredOn(*dialog, *over->window());
        else
            FrameOnScreen::keep(*dialog);
        return false;
    }
};

// A window's whole content, scrolling: it asks for the content's own size
// (a scroll area asks for no more than a few dozen lines), the window then
// opening at it where the screen has room.
class WindowScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        const QWidget* body = widget();
        if (!body)
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return body->sizeHint().expandedTo(body->minimumSize()).boundedTo(body->maximumSize())
               + QSize(frame, frame);
    }
    // As small as its scroll bars: the content's own least size is what
    // scrolls, not a least size of the window.
    QSize minimumSizeHint() const override
    {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const int frame = 2 * frameWidth();
        return {4 * bar + frame, 4 * bar + frame};
    }
};

}  // namespace

void FrameOnScreen::keepEveryDialog()
{
    DialogKeeping::install();
}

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
    FrameWatch::install();
    if (const std::optional<QMargins> margins = reportedMargins(window)) {
        remember(window, *margins);
        return *margins;
    }
    // The frame last seen stands while none is read (a window hidden and
    // shown again, before the window manager framed it anew).
    const QVariant seen = window.property(kSeenMarginsProperty);
    if (seen.isValid())
        return seen.value<QMargins>();
    // Before it is framed, the most room another window's frame took (a
    // pixel more on each side), else a title bar's room: a window fitted to
    // its screen before it maps then needs no smaller size once framed, as
    // a resize sent once it is mapped can meet the window manager's answer
    // to the map and be lost on the screen.
    if (const std::optional<QMargins>& before = framedBefore())
        return *before + QMargins(1, 1, 1, 1);
    return {0, kUnframedTitleBar, 0, 0};
}

QRect FrameOnScreen::frameGeometry(const QWidget& window)
{
    return window.geometry().marginsAdded(frameMargins(window));
}

void FrameOnScreen::moveFrameTo(QWidget& window, QPoint topLeft)
{
    // Before the native window is made, the toolkit places the frame by
    // the position it is given.
    if (!window.testAttribute(Qt::WA_WState_Created)) {
        window.move(topLeft);
        return;
    }
    // The widget places its frame by its own copy of the frame's margins.
    const QMargins margins = frameMargins(window);
    const QPoint widgetFrame = window.geometry().topLeft() - window.frameGeometry().topLeft();
    window.move(topLeft + QPoint(margins.left(), margins.top()) - widgetFrame);
}

QEvent::Type FrameOnScreen::frameChangedEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QMargins FrameOnScreen::roomMargins(const QWidget& window)
{
    const QMargins margins = FrameOnScreen::frameMargins(window);
    if (!isFramed(window))
        return margins;
    if (!window.property(kExtentsProperty).isValid())
        readExtents(window);
    const QMargins extents = window.property(kExtentsProperty).value<QMargins>();
    if (extents.isNull()) {
        rememberRoom(margins);
        return margins;
    }
    const QMargins up = scaledUp(extents, window.devicePixelRatioF());
    const QMargins room(std::max(up.left(), margins.left()), std::max(up.top(), margins.top()),
                        std::max(up.right(), margins.right()), std::max(up.bottom(), margins.bottom()));
    rememberRoom(room);
    return room;
}

QWidget& FrameOnScreen::scrollingBody(QWidget& window)
{
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new WindowScroll(&window);
    scroll->setObjectName(QStringLiteral("windowScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("windowBody"));
    scroll->setWidget(body);
    column->addWidget(scroll);
    return *body;
}

void FrameOnScreen::keepBelowBody(QWidget& window, QWidget& part)
{
    auto* column = qobject_cast<QVBoxLayout*>(window.layout());
    Q_ASSERT(column && window.findChild<WindowScroll*>(QStringLiteral("windowScroll")));
    if (column)
        column->addWidget(&part);
}

QWidget& FrameOnScreen::keepButtonsBelowBody(QWidget& window, std::initializer_list<QAbstractButton*> leading,
                                              std::initializer_list<QAbstractButton*> trailing,
                                              QPushButton& defaultButton)
{
    auto* foot = new QWidget(&window);
    foot->setObjectName(QStringLiteral("buttonsBelowBody"));
    auto* column = new QVBoxLayout(foot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* rule = new QFrame(foot);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    column->addWidget(rule);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(24, 16, 24, 16);
    for (QAbstractButton* button : leading)
        row->addWidget(button);
    row->addStretch(1);
    for (QAbstractButton* button : trailing)
        row->addWidget(button);
    row->addWidget(&defaultButton);
    defaultButton.setDefault(true);
    column->addLayout(row);
    keepBelowBody(window, *foot);
    return *foot;
}

QSize FrameOnScreen::room(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return window.maximumSize();
    const QMargins margins = FrameOnScreen::roomMargins(window);
    const QSize free = screen->availableGeometry().size();
    return {std::max(0, free.width() - margins.left() - margins.right()),
            std::max(0, free.height() - margins.top() - margins.bottom())};
}

}  // namespace corvallet
