/*
 * Couples a line edit with a button that switches its echo mode, and passes the text on to an
 * optional binding. A user's edit goes to the binding first and then out as textEdited; a change
 * in the binding comes back through its observer into setText. The two directions don't loop,
 * because setText ignores equal text and programmatic changes don't raise the line edit's
 * textEdited.
 */
#include "RevealableSecureField.h"
#include "ui/kit/PlainToolTip.h"

#include "Palette.h"
#include "SymbolIcon.h"
#include "Typography.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace corvallet {

RevealableSecureField::RevealableSecureField(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_edit = new QLineEdit(this);
    m_edit->setEchoMode(QLineEdit::Password);
    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setIconSize(QSize(SymbolIcon::boxSizeForPointSize(11), SymbolIcon::boxSizeForPointSize(11)));
    m_button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px; }"));
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button, 0);
    // Focus given to this widget goes to the line edit, so callers can call setFocus() on the
    // whole field.
    setFocusProxy(m_edit);
    connect(m_button, &QToolButton::clicked, this, &RevealableSecureField::toggleReveal);
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_binding.isValid())
            m_binding.set(text);
        emit textEdited(text);
    });
    // The stored action runs before the signal, so listeners to submitted() see its effects.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (m_onSubmit)
            m_onSubmit();
        emit submitted();
    });
    updateButton();
}

void RevealableSecureField::setPlaceholder(const QString& text)
{
    m_edit->setPlaceholderText(text);
}

void RevealableSecureField::setMonospaced(bool monospaced)
{
    m_edit->setFont(monospaced ? Typography::monospacedFont(12) : font());
}

void RevealableSecureField::setMaxWidth(std::optional<int> width)
{
    setMaximumWidth(width ? *width : QWIDGETSIZE_MAX);
}

void RevealableSecureField::bindText(Binding<QString> text)
{
    m_binding = std::move(text);
    // An invalid binding leaves the current text alone, and later edits are then only signalled.
    if (!m_binding.isValid())
        return;
    setText(m_binding.value());
    m_binding.observe(this, [this] {
        const QString value = m_binding.value();
        // The observer also fires for edits that began in this field; by then the texts match and
        // nothing is set.
        if (value != m_edit->text())
            setText(value);
    });
}

QString RevealableSecureField::text() const
{
    return m_edit->text();
}

void RevealableSecureField::setText(const QString& text)
{
    // Keep the caret where the user left it when the owner echoes an edit.
    if (text == m_edit->text())
        return;
    // QLineEdit::setText moves the caret to the end, which is why equal text returns early above.
    m_edit->setText(text);
}

void RevealableSecureField::toggleReveal()
{
    m_revealed = !m_revealed;
    m_edit->setEchoMode(m_revealed ? QLineEdit::Normal : QLineEdit::Password);
    updateButton();
    emit revealedChanged(m_revealed);
}

void RevealableSecureField::updateButton()
{
    m_button->setIcon(SymbolIcon::icon(m_revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye"), Palette::secondary()));
    m_button->setToolTip(plainToolTip(m_revealed ? tr("Hide") : tr("Show")));
    m_button->setAccessibleName(m_revealed ? tr("Hide passcode") : tr("Show passcode"));
}

}  // namespace corvallet
