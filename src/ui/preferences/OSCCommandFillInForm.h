#pragma once

#include "osc/OSCCommandEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace corvallet {

// The small form a command with values asks before it is copied: one block
// per parameter (radio group, whole-number field or text field) with its
// validation message or hint, then "Cancel" and "Copy". The owner keeps the
// answers; the form reports each edit and shows the messages it is given.
class OSCCommandFillInForm : public QWidget {
    Q_OBJECT

public:
    OSCCommandFillInForm(const OSCCommandEntry& entry, const QList<OSCParameter>& parameters,
                         const QStringList& answers, QWidget* parent = nullptr);

    const OSCCommandEntry& entry() const { return m_entry; }
    // One message (or none) per parameter; "Copy" is disabled while any is set.
    void setMessages(const QList<std::optional<QString>>& messages);

    QPushButton* copyButton() const { return m_copy; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The input of a parameter (a QLineEdit, or the box of a radio group).
    QWidget* input(qint64 parameterId) const;
    QLabel* noteLabel(qint64 parameterId) const;

signals:
    void answerEdited(qint64 parameterId, const QString& answer);
    void submitRequested();
    void cancelRequested();

private:
    struct Block {
        OSCParameter parameter;
        QWidget* input = nullptr;
        QLabel* note = nullptr;
    };

    OSCCommandEntry m_entry;
    QList<Block> m_blocks;
    QPushButton* m_copy = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace corvallet
