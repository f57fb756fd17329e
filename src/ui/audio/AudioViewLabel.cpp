#include "ui/audio/AudioViewLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"

namespace corvallet {

QLabel* audioViewLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setAudioViewLabelColour(label, colour);
    return label;
}

void setAudioViewLabelColour(QLabel* label, const QColor& colour)
{
    // A style sheet set again restyles the label even when it is the same:
    // readouts refreshed at meter rate set it only when the colour changes.
    const QString sheet = QStringLiteral("color: %1;").arg(Palette::cssRgba(colour));
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

}  // namespace corvallet
