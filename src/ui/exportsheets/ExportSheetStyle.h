#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace corvallet {

// The small text pieces every export and report sheet repeats: block
// headings, captions and the prominent button.
class ExportSheetStyle {
public:
    // "OUTPUT", "RANGE"…: 9-point bold monospaced in the secondary colour.
    static QLabel* heading(const QString& text, QWidget* parent = nullptr);
    // The same in semibold and the tertiary colour (the batch sheets).
    static QLabel* tertiaryHeading(const QString& text, QWidget* parent = nullptr);
    static QLabel* text(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    // A wrapping caption in the caption font.
    static QLabel* caption(const QString& text, const QColor& color, QWidget* parent = nullptr);
    static void setColor(QLabel* label, const QColor& color);
    // The bordered-prominent look: the accent filled, white text.
    static void makeProminent(QPushButton* button);
};

}  // namespace corvallet
