#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace corvallet::test {

// Whether the character is drawn as an emoji by default (Unicode's
// Emoji_Presentation characters): only an emoji font has it, and where none
// is installed it shows as a box. Symbols such as ✓, ⚠ or ⏎ are not: the
// text fonts have them.
inline bool isEmojiCharacter(char32_t c)
{
    static constexpr char32_t ranges[][2] = {
        {0x1F000, 0x1FAFF}, {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3},
        {0x23F8, 0x23FA},   {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
        {0x2693, 0x2693},   {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
        {0x26CE, 0x26CE},   {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
        {0x26FA, 0x26FA},   {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
        {0x274C, 0x274C},   {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
        {0x27B0, 0x27B0},   {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    };
    for (const auto& range : ranges) {
        if (c >= range[0] && c <= range[1])
            return true;
    }
    return false;
}

inline bool holdsEmoji(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if (isEmojiCharacter(c))
            return true;
    }
    return false;
}

// The texts of the labels and buttons under `root` (itself included) that
// hold an emoji, each with its widget's object name.
inline QStringList emojiTexts(QWidget& root)
{
    QStringList found;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        if (holdsEmoji(text))
            found.append(widget->objectName() + QStringLiteral(": ") + text);
    }
    return found;
}

}  // namespace corvallet::test
