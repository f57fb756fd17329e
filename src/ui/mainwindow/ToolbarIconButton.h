#pragma once

#include <QAbstractButton>
#include <QColor>

namespace corvallet {

// One of the toolbar's trailing icon buttons: a 14-point symbol in a 30 by 30
// frame that is clickable as a whole, with an optional count badge (a red
// circle over the top-trailing corner).
class ToolbarIconButton : public QAbstractButton {
    Q_OBJECT

public:
    ToolbarIconButton(const QString& symbol, const QString& toolTip, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setTint(const QColor& tint);
    // Empty: no badge.
    void setBadge(const QString& badge);
    QString badge() const { return m_badge; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_badge;
    QColor m_tint;
};

}  // namespace corvallet
