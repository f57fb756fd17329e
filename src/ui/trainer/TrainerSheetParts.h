#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QDialog;
class QPushButton;
class QWidget;

namespace corvallet {

class PlainLabel;

// Pieces the trainer's sheets share.
namespace TrainerSheetParts {

// The secondary text colour of the sheets.
QColor secondaryColor();
// A plain-text label in a font, tinted when a colour is given.
PlainLabel* label(const QString& text, const QFont& font, QWidget* parent, const QColor& colour = QColor());
void tint(QWidget* widget, const QColor& colour);
// "Done", the default button (Return): calls `onClose`, then accepts the sheet.
QPushButton* doneButton(QDialog* sheet, std::function<void()> onClose);

}  // namespace TrainerSheetParts

}  // namespace corvallet
