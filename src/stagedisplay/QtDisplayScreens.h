#pragma once

#include "stagedisplay/DisplayScreens.h"

#include <QMetaObject>

#include <cstdint>
#include <optional>

namespace corvallet {

// The windowing system's displays (QGuiApplication's screens). A display's
// number is a hash of its output name, maker, model and serial number, so the
// same monitor on the same output keeps its number across a restart and a
// replug (the stand-in for the platform's display number). Main thread.
class QtDisplayScreens final : public DisplayScreens {
    Q_OBJECT
public:
    explicit QtDisplayScreens(QObject* parent = nullptr);
    ~QtDisplayScreens() override;

    QList<Screen> screens() const override;

    static std::optional<std::uint32_t> displayNumber(const QScreen* screen);
    // FNV-1a over the identifying texts, 0 mapped to 1 (0 means none).
    static std::uint32_t displayNumberOf(const QString& connector, const QString& manufacturer, const QString& model,
                                         const QString& serial);

private:
    void watch(QScreen* screen);
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace corvallet
