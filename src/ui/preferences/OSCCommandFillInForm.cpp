/*
 * Builds a small form that asks for the parameters of one OSC command, with one block of title,
 * input and note for each parameter. The form neither checks nor stores answers: it emits
 * answerEdited() on each edit, and its owner hands back the problems through setMessages(), which
 * fills the notes and enables or disables Copy. Copying and cancelling are likewise only requested
 * by signals.
 */
#include "ui/preferences/OSCCommandFillInForm.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace corvallet {

namespace {

constexpr int kWidth = 300;
constexpr int kPadding = 14;

}  // namespace

OSCCommandFillInForm::OSCCommandFillInForm(const OSCCommandEntry& entry, const QList<OSCParameter>& parameters,
                                           const QStringList& answers, QWidget* parent)
    : QWidget(parent), m_entry(entry)
{
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(12);

    const QFont caption = Typography::font(Typography::TextStyle::Caption);
    auto* address = PreferenceWidgets::label(entry.address, Typography::monospacedFont(caption.pixelSize()),
                                             Palette::secondary(), this);
    address->setObjectName(QStringLiteral("address"));
    column->addWidget(address);

    for (const OSCParameter& parameter : parameters) {
        Block block{parameter, nullptr, nullptr};
        // The parameter's id doubles as its index into the answers. An id outside the list starts
        // with an empty answer.
        const QString answer = parameter.id >= 0 && parameter.id < answers.size() ? answers[parameter.id] : QString();
        const qint64 id = parameter.id;

        auto* stack = new QVBoxLayout;
        stack->setSpacing(4);
        stack->addWidget(
            PreferenceWidgets::label(parameter.label(), Typography::font(Typography::TextStyle::Headline), Palette::primary(), this));

        // A choice becomes a group of radio buttons; every other kind becomes a text field, which
        // is made narrow for integers.
        if (const auto* choice = std::get_if<OSCChoice>(&parameter.kind)) {
            auto* box = new QWidget(this);
            auto* radios = new QVBoxLayout(box);
            radios->setContentsMargins(0, 0, 0, 0);
            radios->setSpacing(4);
            auto* group = new QButtonGroup(box);
            for (const QString& option : choice->options) {
                auto* radio = new QRadioButton(OSCChoice::optionLabel(option), box);
                // The button's text is a label made from the option, so the raw option is kept
                // here for code that needs the value itself.
                radio->setProperty("option", option);
                // Set before the connection below, so the initial answer does not come back as an
                // edit. An answer that matches no option leaves every button off.
                radio->setChecked(option == answer);
                group->addButton(radio);
                radios->addWidget(radio);
                // A change of choice toggles two buttons, the old one off and the new one on.
                // Reacting to "on" alone gives one answerEdited() for it.
                connect(radio, &QRadioButton::toggled, this, [this, id, option](bool on) {
                    if (on)
                        emit answerEdited(id, option);
                });
            }
            block.input = box;
            stack->addWidget(box);
        } else {
            auto* field = new QLineEdit(answer, this);
            field->setClearButtonEnabled(false);
            // textEdited, unlike textChanged, is not emitted when code sets the text, so only the
            // user's typing is reported.
            connect(field, &QLineEdit::textEdited, this, [this, id](const QString& text) { emit answerEdited(id, text); });
            connect(field, &QLineEdit::returnPressed, this, &OSCCommandFillInForm::submitRequested);
            block.input = field;
            if (const auto* integer = std::get_if<OSCIntegerArgument>(&parameter.kind)) {
                field->setFixedWidth(80);
                field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                auto* row = new QHBoxLayout;
                row->setSpacing(8);
                row->addWidget(field, 0, Qt::AlignVCenter);
                // The range is shown as a hint only, such as "1 to 99"; the field itself accepts
                // other text.
                if (integer->range) {
                    row->addWidget(PreferenceWidgets::label(QString::number(integer->range->first) + QStringLiteral(" to ")
                                                                + QString::number(integer->range->second),
                                                            caption, Palette::secondary(), this),
                                   0, Qt::AlignVCenter);
                }
                row->addStretch(1);
                stack->addLayout(row);
            } else {
                stack->addWidget(field);
            }
        }
        block.note = PreferenceWidgets::label(QString(), caption, Palette::secondary(), this);
        block.note->setWordWrap(true);
        // Stays hidden until setMessages() has something to show, so a new form has no hints
        // before the first call.
        block.note->setVisible(false);
        stack->addWidget(block.note);
        column->addLayout(stack);
        // The order of the blocks is the order of the parameters, and setMessages() relies on it.
        m_blocks.append(block);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_copy);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &OSCCommandFillInForm::cancelRequested);
    connect(m_copy, &QPushButton::clicked, this, &OSCCommandFillInForm::submitRequested);

    // The form lives in its own popover window: Escape cancels, Return copies
    // (text fields submit through returnPressed themselves).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &OSCCommandFillInForm::cancelRequested);
    // Qt gives the main Return key and the Enter key of the number pad different codes, so each
    // needs a shortcut.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* enter = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, &OSCCommandFillInForm::submitRequested);
    }
}

// Messages are matched to blocks by position, not by parameter id; a list that is too short counts
// as no message for the rest. A message takes the place of a text parameter's hint, and the hint
// returns once the message is gone.
void OSCCommandFillInForm::setMessages(const QList<std::optional<QString>>& messages)
{
    bool blocked = false;
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        const Block& block = m_blocks[i];
        const std::optional<QString> message = i < messages.size() ? messages[i] : std::nullopt;
        // The presence of a message blocks, not its text: even an empty string disables Copy,
        // while a hint never does.
        blocked = blocked || message.has_value();
        if (message) {
            block.note->setText(*message);
            PreferenceWidgets::setTextColor(block.note, Palette::orange());
            block.note->setVisible(true);
        } else if (const auto* text = std::get_if<OSCTextArgument>(&block.parameter.kind); text && !text->hint.isEmpty()) {
            block.note->setText(text->hint);
            PreferenceWidgets::setTextColor(block.note, Palette::secondary());
            block.note->setVisible(true);
        } else {
            block.note->clear();
            block.note->setVisible(false);
        }
    }
    // One message among three parameters is enough to disable Copy; it is enabled again when a
    // call brings none.
    m_copy->setEnabled(!blocked);
}

// Returns the line edit itself, or for a choice the box around the radio buttons. The result is
// null for an unknown id.
QWidget* OSCCommandFillInForm::input(qint64 parameterId) const
{
    for (const Block& block : m_blocks) {
        if (block.parameter.id == parameterId)
            return block.input;
    }
    return nullptr;
}

QLabel* OSCCommandFillInForm::noteLabel(qint64 parameterId) const
{
    for (const Block& block : m_blocks) {
        if (block.parameter.id == parameterId)
            return block.note;
    }
    return nullptr;
}

}  // namespace corvallet
