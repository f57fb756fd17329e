/*
 * Builds a modal alert from a Spec and reports the answer as a response code with the text field's
 * content. The constructor first brings the button list to one to three titles, then lays out
 * icon, texts, optional field and buttons, and fixes the size last, when all content is in place.
 * A click goes through answer() to done(), and reject() ends there too, so done() is the one place
 * that emits answered().
 */
#include "AlertDialog.h"
#include "ui/kit/PlainLabel.h"

#include "Palette.h"
#include "SymbolIcon.h"
#include "TransientWindows.h"
#include "Typography.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

// Copies the four fields both types share; the text field settings and the destructive button keep
// the defaults of Spec. toModalAlert() drops them in the other direction.
AlertDialog::Spec AlertDialog::Spec::fromModalAlert(const DialogTracker::ModalAlert& alert)
{
    Spec s;
    s.style = alert.style;
    s.messageText = alert.messageText;
    s.informativeText = alert.informativeText;
    s.buttons = alert.buttons;
    return s;
}

DialogTracker::ModalAlert AlertDialog::Spec::toModalAlert() const
{
    DialogTracker::ModalAlert a;
    a.style = style;
    a.messageText = messageText;
    a.informativeText = informativeText;
    a.buttons = buttons;
    return a;
}

AlertDialog::AlertDialog(const Spec& spec, QWidget* parent) : QDialog(parent), m_spec(spec)
{
    TransientWindows::mark(*this);
    // After these two checks there are one to three buttons, so m_buttons.first() below is valid
    // and the button codes stay within the range that Result::buttonIndex() maps.
    if (m_spec.buttons.isEmpty())
        m_spec.buttons = {tr("OK")};
    if (m_spec.buttons.size() > 3) {
        qWarning("AlertDialog: %d buttons given, showing the first three", static_cast<int>(m_spec.buttons.size()));
        m_spec.buttons = m_spec.buttons.mid(0, 3);
    }
    setWindowTitle(m_spec.messageText);
    setModal(true);
    setMinimumWidth(360);
    setMaximumWidth(480);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    auto* icon = new PlainLabel(this);
    // Warning and critical share the triangle; only the tint tells them apart.
    const QString symbol = m_spec.style == Style::informational ? QStringLiteral("info.circle.fill")
                                                                : QStringLiteral("exclamationmark.triangle.fill");
    const QColor tint = m_spec.style == Style::critical ? Palette::red()
        : m_spec.style == Style::warning               ? Palette::yellow()
                                                       : Palette::accent();
    icon->setPixmap(SymbolIcon::pixmap(symbol, 40, tint, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    outer->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* message = new PlainLabel(m_spec.messageText, this);
    message->setObjectName(QStringLiteral("messageText"));
    message->setFont(Typography::systemFont(13, Typography::Weight::Bold));
    message->setWordWrap(true);
    column->addWidget(message);
    if (!m_spec.informativeText.isEmpty()) {
        auto* info = new PlainLabel(m_spec.informativeText, this);
        info->setObjectName(QStringLiteral("informativeText"));
        info->setFont(Typography::systemFont(11));
        info->setWordWrap(true);
        column->addWidget(info);
    }
    if (m_spec.hasTextField) {
        m_field = new QLineEdit(this);
        m_field->setPlaceholderText(m_spec.textFieldPlaceholder);
        m_field->setText(m_spec.textFieldText);
        if (m_spec.secureTextField)
            m_field->setEchoMode(QLineEdit::Password);
        column->addWidget(m_field);
    }
    column->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (int i = 0; i < m_spec.buttons.size(); ++i) {
        auto* b = new QPushButton(plainButtonText(m_spec.buttons[i]), this);
        b->setMinimumWidth(80);
        if (i == 0) {
            b->setDefault(true);
            b->setAutoDefault(true);
        } else {
            // Push buttons in a dialog are auto-default unless told otherwise, and one with the
            // focus would take over Return. With this off, Return keeps answering the first button
            // after Tab has moved the focus.
            b->setAutoDefault(false);
        }
        if (m_spec.destructiveButton == i)
            b->setStyleSheet(QStringLiteral("QPushButton { color: #ff453a; }"));
        // The first match wins, in any letter case: with Save, cancel and Delete the index is 1,
        // so Escape and closing the window answer 1001.
        if (m_cancelIndex < 0 && m_spec.buttons[i].compare(QStringLiteral("Cancel"), Qt::CaseInsensitive) == 0)
            m_cancelIndex = i;
        connect(b, &QPushButton::clicked, this, [this, i] { answer(i); });
        // The list keeps the order of the titles, so an index means the same button here, in
        // button() and in the response code. Only the row is filled in reverse.
        m_buttons.append(b);
    }
    // Rightmost is the first button.
    for (int i = static_cast<int>(m_buttons.size()) - 1; i >= 0; --i)
        row->addWidget(m_buttons[i]);
    column->addLayout(row);
    outer->addLayout(column, 1);
    if (m_field)
        m_field->setFocus();
    else
        m_buttons.first()->setFocus();
    fitToText();
}

void AlertDialog::fitToText()
{
    // A window's own size ignores how tall its wrapped text grows at the
    // width it gets: the alert takes the width its content asks for within
    // its bounds, and then the height its texts need at that width.
    QLayout* content = layout();
    content->activate();
    // A content width of 700 becomes 480, and one of 200 becomes 360.
    const int width = std::clamp(content->totalSizeHint().width(), minimumWidth(), maximumWidth());
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(width)
                                                    : content->totalSizeHint().height();
    // Fixing the size also replaces the 360 and 480 bounds, so a second call would clamp to the
    // width chosen here.
    setFixedSize(width, std::max(height, content->totalMinimumSize().height()));
}

QPushButton* AlertDialog::button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

AlertDialog::Result AlertDialog::alertResult() const
{
    Result r;
    r.response = result();
    if (m_field)
        r.text = m_field->text();
    return r;
}

void AlertDialog::answer(int index)
{
    // An index without a button leaves the alert open. Otherwise the code is 1000 plus the index,
    // so the third button gives 1002.
    if (index < 0 || index >= m_buttons.size())
        return;
    done(firstButton + index);
}

void AlertDialog::reject()
{
    // Closing the window acts as "Cancel" when there is one, else aborts.
    if (m_cancelIndex >= 0)
        answer(m_cancelIndex);
    else
        done(abortResponse);
}

void AlertDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape answers "Cancel"; an alert without one ignores it, as on the Mac.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Handled before the base class, which would turn Escape into reject() and so abort an
        // alert that has no Cancel button.
        if (m_cancelIndex >= 0)
            answer(m_cancelIndex);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AlertDialog::done(int response)
{
    // The base call stores the response that alertResult() reads, so it must come before the
    // signal. Button codes differ from QDialog::Accepted, so accepted() is not emitted for them;
    // listeners use answered().
    QDialog::done(response);
    emit answered(alertResult());
}

}  // namespace corvallet
