#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvallet {

// A small sheet that edits one text: a heading, an optional caption, a
// one-line field (Return saves) or a multi-line editor, Cancel and Save. The
// text is handed to `save` as typed; cleaning it is the store's work.
class LibraryFieldSheet : public QDialog {
    Q_OBJECT

public:
    struct Setup {
        QString heading;
        QString caption;
        QString placeholder;
        QString text;
        bool multiLine = false;
        int editorHeight = 96;
        int editorFontSize = 12;
        QString captionAbove;  // a help line between heading and field
    };
    LibraryFieldSheet(const Setup& setup, std::function<void(const QString&)> save, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* saveButton() const { return m_save; }
    void saveAndClose();

private:
    std::function<void(const QString&)> m_saveAction;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_save = nullptr;
};

}  // namespace corvallet
