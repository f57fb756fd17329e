#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace corvallet {

// One command of the reference: its copy text (selectable), the argument note
// in the accent blue, the summary under them and the copy button.
class OSCCommandRow : public QWidget {
    Q_OBJECT

public:
    explicit OSCCommandRow(QWidget* parent = nullptr);

    QLabel* lineLabel() const { return m_line; }
    QLabel* argsLabel() const { return m_args; }
    QLabel* summaryLabel() const { return m_summary; }
    QToolButton* copyButton() const { return m_copy; }

    // Shows the check mark (copied last) or the copy symbol.
    void setCopied(bool copied);
    bool isCopied() const { return m_copied; }

private:
    QLabel* m_line = nullptr;
    QLabel* m_args = nullptr;
    QLabel* m_summary = nullptr;
    QToolButton* m_copy = nullptr;
    bool m_copied = true;
};

}  // namespace corvallet
