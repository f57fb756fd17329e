#pragma once

#include "Binding.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

namespace corvallet {

// A text entry for secrets (passcodes, stream keys): masked until the eye
// button beside it shows the text in clear. Every keystroke reaches the
// bound text; revealing is display only and never remembered. The eye button
// takes no focus, so revealing keeps the caret where it was and never pulls
// the focus into the field.
class RevealableSecureField : public QWidget {
    Q_OBJECT

public:
    explicit RevealableSecureField(QWidget* parent = nullptr);

    void setPlaceholder(const QString& text);
    // Monospaced system font at 12 (codes are easier to check).
    void setMonospaced(bool monospaced);
    // No limit by default.
    void setMaxWidth(std::optional<int> width);
    void setOnSubmit(std::function<void()> action) { m_onSubmit = std::move(action); }

    // Two-way: the field shows the binding's value and writes each edit back.
    void bindText(Binding<QString> text);

    QString text() const;
    void setText(const QString& text);
    bool isRevealed() const { return m_revealed; }
    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* revealButton() const { return m_button; }

public slots:
    void toggleReveal();

signals:
    void textEdited(const QString& text);
    void submitted();
    void revealedChanged(bool revealed);

private:
    void updateButton();

    QLineEdit* m_edit = nullptr;
    QToolButton* m_button = nullptr;
    Binding<QString> m_binding;
    std::function<void()> m_onSubmit;
    bool m_revealed = false;
};

}  // namespace corvallet
