#pragma once

#include <QString>

class QBoxLayout;
class QCheckBox;
class QColor;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace corvallet {

// The look shared by the tabs of a settings sheet: a tab is a leading-aligned
// column inset by 24 points with 24 points between its sections; a section
// header is its title in capitals (9 points, bold, monospaced, secondary,
// letter spacing 1); a caption is secondary text in the caption font; a
// labelled row puts its label (callout font, 160 points wide) before its
// controls, 8 points apart, then flexible space. Every text is plain.
namespace SettingsTabLook {

constexpr int tabInset = 24;
constexpr int sectionSpacing = 24;
constexpr int sectionItemSpacing = 12;
constexpr int rowSpacing = 8;
constexpr int rowLabelWidth = 160;

// The tab's column on `tab` (inset and spacing set).
QVBoxLayout* tabColumn(QWidget* tab);
// A section's column, added to `parent`.
QVBoxLayout* section(QBoxLayout* parent, int spacing = sectionItemSpacing);
QLabel* sectionHeader(const QString& title, QWidget* parent = nullptr);
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// The smaller caption.
QLabel* footnote(const QString& text, QWidget* parent = nullptr);
// A labelled row added to `parent`: the label, then the controls added to
// the returned layout; call finishRow once they are in.
QHBoxLayout* labelledRow(QBoxLayout* parent, const QString& label, QWidget* owner);
void finishRow(QHBoxLayout* row);
// A horizontal line between sections.
QWidget* divider(QWidget* parent = nullptr);
// A check box in the callout font.
QCheckBox* calloutCheckBox(const QString& text, QWidget* parent);
// A borderless button with a symbol, and its text beside it when given.
QToolButton* symbolButton(const QString& symbol, const QString& text, QWidget* parent);
// A bordered button in the small control size.
QPushButton* smallButton(const QString& text, QWidget* parent);
// The bordered-prominent look: filled with the accent, white text, and the
// default button of its window.
void makeProminent(QPushButton* button);
// The colour of a label's (or any widget's) text.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace SettingsTabLook

}  // namespace corvallet
