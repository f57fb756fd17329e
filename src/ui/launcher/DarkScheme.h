#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include "ui/kit/Typography.h"

class QLabel;
class QWidget;

namespace corvallet {

// The dark scheme the launcher-type windows keep whatever the desktop's:
// white text, the secondary style as PlaceholderText and the tertiary style
// as Mid, on `background`.
QPalette darkScheme(const QColor& background = QColor::fromRgbF(0.12, 0.12, 0.12));

// A plain-text label in the system font at `size`, drawn in `role`.
QLabel* schemeLabel(const QString& text, qreal size, QPalette::ColorRole role, QWidget* parent,
                    Typography::Weight weight = Typography::Weight::Regular);

}  // namespace corvallet
