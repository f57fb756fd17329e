#pragma once

#include "diagnostics/ConnectivityPips.h"

#include <QColor>
#include <QWidget>

namespace corvallet {

// One indicator of the connectivity strip: a 6-point dot in the indicator's
// colour, its title in grey and its value in the indicator's colour, with
// the indicator's sentence as the tooltip. An indicator with a link to copy
// shows the pointing hand and reports a click over its whole cell.
class ConnectivityPipCell : public QWidget {
    Q_OBJECT

public:
    explicit ConnectivityPipCell(const ConnectivityPip& pip, QWidget* parent = nullptr);

    const ConnectivityPip& pip() const { return m_pip; }
    // Repaints only when something drawn changed.
    void setPip(const ConnectivityPip& pip);
    // The value reads "Copied!" in green while set.
    void setCopied(bool copied);
    bool isCopied() const { return m_copied; }
    // The value as drawn now.
    QString valueText() const;
    QColor valueTextColor() const;

    // Warning orange, then caution yellow, then online green, then critical
    // red, else the idle grey.
    static QColor valueColor(const ConnectivityPip& pip);
    // The dot's opacity at rest: full while offline or warning, dim while
    // quietly online.
    static double dotOpacity(const ConnectivityPip& pip);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A click on an indicator that has a link to copy.
    void copyRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateCursor();

    ConnectivityPip m_pip;
    bool m_copied = false;
};

}  // namespace corvallet
