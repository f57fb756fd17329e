#pragma once

#include <QLineEdit>

class QAction;

namespace corvallet {

// A search field: a rounded text field with a magnifying glass in front and a
// clear button (xmark.circle.fill) while it holds text. Escape clears it.
class SearchField : public QLineEdit {
    Q_OBJECT

public:
    explicit SearchField(QWidget* parent = nullptr);

    QAction* clearAction() const { return m_clear; }

signals:
    // The clear button or Escape emptied the field.
    void cleared();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void clearText();

    QAction* m_clear = nullptr;
};

}  // namespace corvallet
