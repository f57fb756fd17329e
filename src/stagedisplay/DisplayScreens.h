#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// The displays attached to this computer as the live display window and the
// rack panel see them. `QtDisplayScreens` reads them from the windowing
// system; tests give their own list and announce changes.
class DisplayScreens : public QObject {
    Q_OBJECT
public:
    struct Screen {
        // A display's stable number (never 0); none when it cannot be made.
        std::optional<std::uint32_t> displayID;
        QString name;      // the product name, as a person reads it
        QRect frame;       // in desktop coordinates
        QSize pixelSize;   // the current mode; empty when unknown
        bool isMain = false;
        QString connector; // the output it hangs on (such as HDMI-1); empty when unknown
        QPointer<QScreen> screen;
    };

    using QObject::QObject;
    // In the system's order, the main display first.
    virtual QList<Screen> screens() const = 0;

    std::optional<Screen> screen(std::uint32_t displayID) const;
    std::optional<std::uint32_t> mainDisplayID() const;

signals:
    // A display came, went, moved or changed its mode.
    void screensChanged();
};

}  // namespace corvallet
