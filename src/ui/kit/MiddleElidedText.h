#pragma once

#include "ui/kit/PlainLabel.h"

#include <QObject>
#include <QString>

class QLabel;

namespace corvallet {

// Keeps a label's text elided in the middle to the label's width, so a long
// path keeps its start and its last folder name; the full text is the
// label's help. Lives as the label's child.
class MiddleElidedText : public QObject {
    Q_OBJECT

public:
    explicit MiddleElidedText(QLabel* label);

    // Installs one on the label (once) and gives it the text.
    static void set(QLabel* label, const QString& text);
    const QString& fullText() const { return m_full; }
    void setFullText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QLabel* m_label;
    QString m_full;
};

// A one-line label of the kit that shows its text elided in the middle to
// the width it gets. It asks for the whole text's width, so a layout gives it
// back its room when there is some (a plain label elided once would ask only
// for its shortened text ever after), and shrinks to 40 points at least.
class MiddleElidedLabel : public PlainLabel {
public:
    explicit MiddleElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

}  // namespace corvallet
