#pragma once

#include "cloudnotes/IncomingNoteToast.h"

#include <QColor>
#include <QUuid>
#include <QWidget>

class QLabel;
class QToolButton;

namespace corvallet {

// The card at the top of the live screen announcing a note from the crew:
// the department's badge, "New note from <author>" and at most two lines of
// the note, outlined in the department's colour, with a close button over its
// top-right corner.
class LiveIncomingNoteToast : public QWidget {
    Q_OBJECT

public:
    explicit LiveIncomingNoteToast(QWidget* parent = nullptr);

    void setToast(const IncomingNoteToast& toast, const QColor& departmentColour);
    const IncomingNoteToast& toast() const { return m_toast; }
    QColor departmentColour() const { return m_colour; }
    QString headline() const;
    // The note's text as shown: at most two lines of `width`, the second
    // cut with an ellipsis when more would follow.
    QString shownText() const;
    QToolButton* closeButton() const { return m_close; }
    // The card inside the widget (the rest is room for the shadow and the
    // close button).
    QRect cardRect() const;

    static QString elidedToLines(const QString& text, const QFont& font, int width, int lines);

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    IncomingNoteToast m_toast;
    QColor m_colour;
    QLabel* m_badge = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_text = nullptr;
    QToolButton* m_close = nullptr;
};

}  // namespace corvallet
