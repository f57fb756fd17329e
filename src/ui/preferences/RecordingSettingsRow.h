#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace corvallet {

class ToggleSwitch;

// Builders for the rows of the video preferences' "Recording" section: a
// label in a 140-wide column followed by the row's controls, help texts in
// the caption font and secondary colour, and switches whose label is a title
// over a caption.
class RecordingSettingsRow {
public:
    static constexpr int kLabelWidth = 140;

    // `alignTop` false centres the label and content vertically.
    static QWidget* labelled(const QString& label, QWidget* content, bool alignTop, QWidget* parent = nullptr);
    // Wrapping caption text.
    static QLabel* help(const QString& text, const QColor& color, QWidget* parent = nullptr);
    // One line, shortened in the middle to the width it gets.
    static QLabel* pathLabel(QWidget* parent = nullptr);
    static void setPathText(QLabel* label, const QString& text);
    // A small bordered push button.
    static QPushButton* smallButton(const QString& text, QWidget* parent = nullptr);
    // A switch with a title and, under it, a caption in the caption2 font.
    static QWidget* switchWithCaption(ToggleSwitch* toggle, const QString& title, const QString& caption,
                                      QWidget* parent = nullptr);
};

}  // namespace corvallet
