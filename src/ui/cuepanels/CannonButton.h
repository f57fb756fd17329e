#pragma once

#include <QColor>
#include <QString>
#include <QToolButton>

#include <functional>

namespace corvallet {

// A fire-back button of a cue row: the cannon artwork (a barrel on a wheel)
// at 18 x 18 in `color`, its tooltip and accessible name `help` as written;
// a click runs `action`.
class CannonButton : public QToolButton {
public:
    CannonButton(const QColor& color, const QString& help, std::function<void()> action,
                 QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    static QIcon icon(const QColor& color);

private:
    QColor m_color;
};

}  // namespace corvallet
