#pragma once

#include "ui/mainwindow/ConnectivityPips.h"

#include <QWidget>

namespace corvallet {

// One indicator of the connectivity strip: a 6-point dot in the indicator's
// colour, its title in grey and its value in the indicator's colour, with
// the indicator's sentence as the tooltip. A display only.
class ConnectivityPipCell : public QWidget {
public:
    explicit ConnectivityPipCell(const ConnectivityPip& pip, QWidget* parent = nullptr);

    const ConnectivityPip& pip() const { return m_pip; }
    // Repaints only when something drawn changed.
    void setPip(const ConnectivityPip& pip);
    // The dot's opacity at rest: full while offline or warning, dim while
    // quietly online.
    static double dotOpacity(const ConnectivityPip& pip);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ConnectivityPip m_pip;
};

}  // namespace corvallet
