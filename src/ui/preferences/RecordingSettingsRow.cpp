/*
 * Builds the row shapes and small controls that the recording settings share. Each builder creates
 * its widgets under the given parent and returns the outermost one, so Qt's parent chain owns
 * them. labelled() and switchWithCaption() also take a widget made by the caller and move it into
 * the new row. pathLabel() and setPathText() belong together: the first attaches an eliding helper
 * to the label, and the second finds it again to pass on the full text.
 */
#include "ui/preferences/RecordingSettingsRow.h"

#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

QWidget* RecordingSettingsRow::labelled(const QString& label, QWidget* content, bool alignTop, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const Qt::Alignment alignment = alignTop ? Qt::AlignTop : Qt::AlignVCenter;
    QLabel* caption = PreferenceWidgets::label(label, Typography::font(Typography::TextStyle::Body), Palette::primary(), row);
    // The fixed width makes the contents of rows stacked above each other start at the same place.
    caption->setFixedWidth(kLabelWidth);
    caption->setAlignment(Qt::AlignLeading | alignment);
    layout->addWidget(caption, 0, alignment);
    content->setParent(row);
    // Replaces any accessible name the content had, because the visible caption is a separate
    // label that a screen reader would not link to it.
    content->setAccessibleName(label);
    layout->addWidget(content, 1, alignment);
    return row;
}

QLabel* RecordingSettingsRow::help(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* label = PreferenceWidgets::label(text, Typography::font(Typography::TextStyle::Caption), color, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* RecordingSettingsRow::pathLabel(QWidget* parent)
{
    QLabel* label = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary(), parent);
    // With the width hint ignored, a long path cannot widen the window; the minimum below keeps
    // the label from shrinking to nothing.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(40);
    // No pointer is kept: the helper is a child of the label, is deleted with it and is looked up
    // by setPathText().
    new MiddleElidedText(label);
    return label;
}

// A label without the helper simply gets the text.
void RecordingSettingsRow::setPathText(QLabel* label, const QString& text)
{
    if (auto* elider = label->findChild<MiddleElidedText*>(QString(), Qt::FindDirectChildrenOnly))
        elider->setFullText(text);
    else
        label->setText(text);
}

QPushButton* RecordingSettingsRow::smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(Typography::systemFont(11));
    // In a dialog an auto-default button can be pressed by the Enter key, which would start its
    // action while the user is typing elsewhere.
    button->setAutoDefault(false);
    return button;
}

QWidget* RecordingSettingsRow::switchWithCaption(ToggleSwitch* toggle, const QString& title, const QString& caption,
                                                 QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    QLabel* titleLabel = PreferenceWidgets::label(title, Typography::font(Typography::TextStyle::Body), Palette::primary(), box);
    titleLabel->setWordWrap(true);
    words->addWidget(titleLabel);
    QLabel* captionLabel = PreferenceWidgets::label(caption, Typography::font(Typography::TextStyle::Caption2), Palette::secondary(), box);
    captionLabel->setWordWrap(true);
    words->addWidget(captionLabel);
    // The words take all spare width, which pushes the switch to the trailing edge.
    layout->addLayout(words, 1);
    toggle->setParent(box);
    toggle->setAccessibleName(title);
    layout->addWidget(toggle, 0, Qt::AlignTop);
    return box;
}

}  // namespace corvallet
