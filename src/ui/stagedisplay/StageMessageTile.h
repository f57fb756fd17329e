#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace corvallet {

// One message button of the stage display messages window: a rounded face
// in the message's colour, faint until its message is the one on the
// screens, then filled with black text.
class StageMessageTile : public QAbstractButton {
    Q_OBJECT
public:
    enum class Badge { none, pinned, timed };

    // `colorHex` that is not "#rrggbb" draws in the accent colour.
    StageMessageTile(const QString& title, const QString& colorHex, QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setFlashes(bool flashes);
    void setBadge(Badge badge);
    QColor tileColor() const { return m_color; }

    // The colour of a "#rrggbb" text; none for anything else.
    static std::optional<QColor> colorFromHex(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_active = false;
    bool m_flashes = false;
    Badge m_badge = Badge::none;
};

}  // namespace corvallet
