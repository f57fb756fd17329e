#pragma once

#include "diagnostics/ConnectivityPips.h"

#include <QWidget>

namespace corvallet {

class ActivityDot;

// One link indicator as a free-standing pill (the rack display's links
// row): the strip's dot, title and value in its colours, on the panel
// background in a capsule with a hairline edge. The dot flashes on activity
// and pulses with viewers as the strip's does (the same ActivityDot), the indicator's sentence as
// its tooltip. No click-to-copy. `scale` sizes the whole pill.
class ConnectivityPillView : public QWidget {
    Q_OBJECT

public:
    ConnectivityPillView(const ConnectivityPip& pip, double maxValueWidth, double scale, QWidget* parent = nullptr);

    const ConnectivityPip& pip() const { return m_pip; }
    // Repaints (and resizes) only when something drawn changed.
    void setPip(const ConnectivityPip& pip);
    double maxValueWidth() const { return m_maxValueWidth; }
    double scale() const { return m_scale; }
    const ActivityDot& dot() const { return *m_dot; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ConnectivityPip m_pip;
    double m_maxValueWidth;
    double m_scale;
    ActivityDot* m_dot = nullptr;
};

}  // namespace corvallet
