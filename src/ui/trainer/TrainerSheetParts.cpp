/*
 * Small builders for the labels, text tint and closing button of the trainer's sheets.
 */
#include "ui/trainer/TrainerSheetParts.h"

#include "ui/kit/PlainLabel.h"

#include <QDialog>
#include <QPushButton>

namespace corvallet::TrainerSheetParts {

QColor secondaryColor()
{
    return QColor(142, 142, 147);
}

void tint(QWidget* widget, const QColor& colour)
{
    // Edits a copy of the widget's palette, so its other colour roles stay as they are.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

PlainLabel* label(const QString& text, const QFont& font, QWidget* parent, const QColor& colour)
{
    auto* made = new PlainLabel(text, parent);
    made->setFont(font);
    // A default-constructed QColor is invalid and leaves the inherited text colour.
    if (colour.isValid())
        tint(made, colour);
    return made;
}

QPushButton* doneButton(QDialog* sheet, std::function<void()> onClose)
{
    auto* done = new QPushButton(QStringLiteral("Done"), sheet);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    // With the sheet as context, the connection ends when the sheet is destroyed. An empty onClose
    // just accepts.
    QObject::connect(done, &QPushButton::clicked, sheet, [sheet, onClose = std::move(onClose)] {
        if (onClose)
            onClose();
        sheet->accept();
    });
    return done;
}

}  // namespace corvallet::TrainerSheetParts
