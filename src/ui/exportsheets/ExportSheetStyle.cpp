/*
 * Makes the labels the export sheets share: heading(), tertiaryHeading() and caption() pick a font
 * and a colour, and text() builds the label from them. The colour goes through setColor(), which
 * can also recolour a label that is already shown. A label made without a parent belongs to the
 * caller until a layout or widget takes it.
 */
#include "ui/exportsheets/ExportSheetStyle.h"

#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QLabel>
#include <QPushButton>

namespace corvallet {

QLabel* ExportSheetStyle::heading(const QString& text, QWidget* parent)
{
    return ExportSheetStyle::text(text, Typography::monospacedFont(9, Typography::Weight::Bold), Palette::secondary(),
                                  parent);
}

QLabel* ExportSheetStyle::tertiaryHeading(const QString& text, QWidget* parent)
{
    return ExportSheetStyle::text(text, Typography::monospacedFont(9, Typography::Weight::Semibold),
                                  Palette::tertiary(), parent);
}

QLabel* ExportSheetStyle::text(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    // Text that looks like HTML is shown as typed, not rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setColor(label, color);
    return label;
}

QLabel* ExportSheetStyle::caption(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* label = ExportSheetStyle::text(text, Typography::font(Typography::TextStyle::Caption), color, parent);
    label->setWordWrap(true);
    return label;
}

void ExportSheetStyle::setColor(QLabel* label, const QColor& color)
{
    // Changes a copy of the label's palette, so its other colour roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void ExportSheetStyle::makeProminent(QPushButton* button)
{
    SettingsTabLook::makeProminent(button);
}

}  // namespace corvallet
