#pragma once

#include "ui/kit/Typography.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace corvallet {

// A label in one of the design's text styles and colours. Plain text: what
// it shows may come from phones and the cloud, and a QLabel would otherwise
// take HTML-looking text as rich text.
QLabel* styledLabel(const QString& text, Typography::TextStyle style, const QColor& color, QWidget* parent,
                    Typography::Weight weight = Typography::Weight::Regular);
// The same in a font of its own, with an object name when one is given.
QLabel* styledLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                    const QString& objectName = QString());

}  // namespace corvallet
