#pragma once

#include <QLabel>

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

}  // namespace corvallet
