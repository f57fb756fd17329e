/*
 * Translates Qt's screen list into `Screen` entries, and its screen notifications into
 * `screensChanged`. No list is kept: `screens()` reads the current state at each call. Screens
 * present at the start and those added later all pass through `watch()`, so geometry changes are
 * announced for both.
 */
#include "stagedisplay/QtDisplayScreens.h"

#include <QGuiApplication>

#include <algorithm>

namespace corvallet {

QtDisplayScreens::QtDisplayScreens(QObject* parent) : DisplayScreens(parent)
{
    // Without a GUI application there is nothing to connect to, and no change is ever announced.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    m_connections.append(connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit screensChanged();
    }));
    m_connections.append(connect(app, &QGuiApplication::screenRemoved, this, [this] { emit screensChanged(); }));
    m_connections.append(connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { emit screensChanged(); }));
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
}

QtDisplayScreens::~QtDisplayScreens()
{
    // Holds only the connections to the application; those made in `watch()` end with this object
    // or with their screen.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
}

void QtDisplayScreens::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] { emit screensChanged(); });
}

std::uint32_t QtDisplayScreens::displayNumberOf(const QString& connector, const QString& manufacturer,
                                                const QString& model, const QString& serial)
{
    // The line breaks keep the fields apart: "ab" with "c" and "a" with "bc" give different keys.
    const QByteArray key = (connector + QLatin1Char('\n') + manufacturer + QLatin1Char('\n') + model + QLatin1Char('\n')
                            + serial)
                               .toUtf8();
    // The numbers are stored as the user's choice, so any change to the key or to this arithmetic
    // would make stored choices miss their display.
    std::uint32_t hash = 2166136261u;
    for (const char c : key) {
        // The cast keeps bytes above 127 from being sign-extended, where `char` is signed, and
        // altering the upper bits.
        hash ^= std::uint8_t(c);
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

std::optional<std::uint32_t> QtDisplayScreens::displayNumber(const QScreen* screen)
{
    if (!screen || screen->name().isEmpty())
        return std::nullopt;
    return displayNumberOf(screen->name(), screen->manufacturer(), screen->model(), screen->serialNumber());
}

QList<DisplayScreens::Screen> QtDisplayScreens::screens() const
{
    QList<Screen> list;
    const QScreen* primary = QGuiApplication::primaryScreen();
    // `RackDisplayDetector::findRackScreen()` counts on this order when it skips the first entry.
    QList<QScreen*> all = QGuiApplication::screens();
    // The main display first, as the system lists the one with the menu bar.
    std::stable_partition(all.begin(), all.end(), [primary](const QScreen* s) { return s == primary; });
    for (QScreen* screen : all) {
        Screen entry;
        entry.displayID = displayNumber(screen);
        // Trimming removes the joining space when maker or model is missing; with both missing the
        // output name is used.
        const QString product = (screen->manufacturer() + QLatin1Char(' ') + screen->model()).trimmed();
        entry.name = product.isEmpty() ? screen->name() : product;
        entry.connector = screen->name();
        entry.frame = screen->geometry();
        // Qt gives the size in device-independent pixels: 640 by 200 at a ratio of 2 is a mode of
        // 1280 by 400.
        entry.pixelSize = (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
        entry.isMain = screen == primary;
        entry.screen = screen;
        list.append(entry);
    }
    return list;
}

}  // namespace corvallet
