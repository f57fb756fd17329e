/*
 * Puts one text value in a fixed-width dialog and hands it to a callback when the user saves. The
 * constructor makes either a one-line field or a multi-line editor and leaves the other pointer
 * null, so the two accessors pick the live widget by testing m_line. Return in the one-line field
 * and a click on Save both end in saveAndClose(), while Cancel rejects without calling back.
 */
#include "ui/recordings/LibraryFieldSheet.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

LibraryFieldSheet::LibraryFieldSheet(const Setup& setup, std::function<void(const QString&)> save, QWidget* parent)
    : QDialog(parent), m_saveAction(std::move(save))
{
    setWindowTitle(setup.heading);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // Widgets here are made without a parent: the layout already belongs to the dialog, so adding
    // them makes the dialog their owner.
    auto* heading = new PlainLabel(setup.heading);
    heading->setFont(Typography::font(Typography::TextStyle::Headline, Typography::Weight::Semibold));
    column->addWidget(heading);
    const auto caption = [](const QString& text) {
        auto* label = new PlainLabel(text);
        label->setWordWrap(true);
        label->setFont(Typography::font(Typography::TextStyle::Caption));
        label->setStyleSheet(QStringLiteral("color: %1").arg(Palette::secondary().name(QColor::HexArgb)));
        return label;
    };
    if (!setup.captionAbove.isEmpty())
        column->addWidget(caption(setup.captionAbove));
    if (setup.multiLine) {
        m_editor = new QPlainTextEdit;
        m_editor->setObjectName(QStringLiteral("fieldEditor"));
        m_editor->setFont(Typography::systemFont(setup.editorFontSize));
        m_editor->setFixedHeight(setup.editorHeight);
        m_editor->setPlainText(setup.text);
        column->addWidget(m_editor);
    } else {
        m_line = new QLineEdit(setup.text);
        m_line->setObjectName(QStringLiteral("fieldLine"));
        m_line->setPlaceholderText(setup.placeholder);
        connect(m_line, &QLineEdit::returnPressed, this, &LibraryFieldSheet::saveAndClose);
        column->addWidget(m_line);
    }
    if (!setup.caption.isEmpty())
        column->addWidget(caption(setup.caption));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_save = new QPushButton(QStringLiteral("Save"));
    // Return saves only from the one-line field; in the multi-line editor it starts a new line.
    m_save->setDefault(!setup.multiLine);
    connect(m_save, &QPushButton::clicked, this, &LibraryFieldSheet::saveAndClose);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    setFixedWidth(380);
}

QString LibraryFieldSheet::text() const
{
    return m_line ? m_line->text() : m_editor->toPlainText();
}

void LibraryFieldSheet::setText(const QString& text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_editor->setPlainText(text);
}

void LibraryFieldSheet::saveAndClose()
{
    // Calling an empty std::function throws, so a sheet given no action just closes. The action
    // runs before accept(), so the text is delivered before listeners to accepted or finished
    // react.
    if (m_saveAction)
        m_saveAction(text());
    accept();
}

}  // namespace corvallet
