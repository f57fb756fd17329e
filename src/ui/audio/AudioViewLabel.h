#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace corvallet {

// A plain-text label of the audio views in a font and colour.
QLabel* audioViewLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
// Recolours a label made by audioViewLabel.
void setAudioViewLabelColour(QLabel* label, const QColor& colour);

}  // namespace corvallet
