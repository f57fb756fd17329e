#pragma once

#include <QWidget>

namespace corvallet {

// The rack panel's borderless window: above normal and floating windows,
// not movable, opaque black without a shadow, and still able to take the
// keyboard and the first click although it has no frame.
class RackPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit RackPanelWindow(QWidget* parent = nullptr);
};

}  // namespace corvallet
