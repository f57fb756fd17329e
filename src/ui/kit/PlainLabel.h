#pragma once

#include <QLabel>
#include <QString>

namespace corvallet {

// The one label of the views. It shows its text exactly as written: names,
// cue labels and notes come from files, consoles, phones and the cloud, and a
// plain QLabel guesses that text looking like HTML is rich text (and would
// load any picture such text names). A label that must be rich sets
// Qt::RichText itself and escapes every outside text it shows.
class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
};

// A text as a button, check box, radio button, tab or group box title shows
// it as written. Those take "&" as the mark of a keyboard mnemonic (drawn as
// an underline under the next character, so "Apply & Reconnect" reads
// "Apply _Reconnect"); the views use no mnemonics, so every "&" of designed
// or outside text is doubled to show as itself.
QString plainButtonText(const QString& text);

}  // namespace corvallet
