/*
 * Builds a small form for a name and two times and hands its buttons' clicks to the owner's
 * callbacks. Each edit of a field runs updateSaveEnabled, which passes all three texts to canSave
 * and sets the Save button from the answer. Escape takes the same path as a click on Cancel. No
 * button handler here closes the dialog.
 */
#include "ui/settings/SectionEditorSheet.h"
#include "ui/kit/PlainLabel.h"

#include "model/TimecodeSection.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/settings/EscapeCancels.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QLabel* fieldCaption(const QString& text)
{
    return PreferenceWidgets::label(text, Typography::monospacedFont(9, Typography::Weight::Semibold),
                                    Palette::tertiary());
}

// Returns a widget without a parent; the layout it is added to adopts it, and adopts the field
// along with it.
QWidget* captioned(const QString& caption, QWidget* field)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(fieldCaption(caption));
    layout->addWidget(field);
    return column;
}

// Takes any text: there is no validator or input mask, so a malformed time is only caught by
// canSave.
QLineEdit* timeField(const QString& text)
{
    auto* field = new QLineEdit(text);
    field->setPlaceholderText(QStringLiteral("00:00:00"));
    field->setFont(Typography::monospacedFont(13));
    field->setFixedWidth(110);
    return field;
}

}  // namespace

SectionEditorSheet::SectionEditorSheet(const QString& name, const QString& startLTC, const QString& endLTC,
                                       bool isEditing, Callbacks callbacks, QWidget* parent)
    : QDialog(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("SectionEditorSheet"));
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* glyph = new PlainLabel;
    glyph->setPixmap(SymbolIcon::pixmap(QStringLiteral("bookmark.fill"), SymbolIcon::boxSizeForPointSize(15),
                                        Palette::accent(), devicePixelRatioF()));
    m_title = PreferenceWidgets::label(isEditing ? tr("Edit Section") : tr("Name Section"),
                                       Typography::systemFont(15, Typography::Weight::Semibold), Palette::primary());
    header->addWidget(glyph);
    header->addWidget(m_title);
    header->addStretch(1);
    column->addLayout(header);

    m_name = new QLineEdit(name);
    m_name->setPlaceholderText(QStringLiteral("Act 1, Storm Sequence…"));
    column->addWidget(captioned(QStringLiteral("NAME"), m_name));

    auto* times = new QHBoxLayout;
    times->setSpacing(16);
    m_start = timeField(startLTC);
    m_end = timeField(endLTC);
    times->addWidget(captioned(QStringLiteral("START"), m_start));
    times->addWidget(captioned(QStringLiteral("END"), m_end));
    times->addStretch(1);
    column->addLayout(times);

    column->addWidget(PreferenceWidgets::note(
        tr("Times are LTC timecode (HH:MM:SS). The name shows on this and every future recording of the show, "
           "and live on this computer and the companion app."),
        Typography::pixelSize(Typography::TextStyle::Caption), Palette::secondary()));

    auto* buttons = new QHBoxLayout;
    // Without onDelete the button is never made and m_delete stays null.
    if (m_callbacks.onDelete) {
        m_delete = new QPushButton(tr("Delete"));
        // Push buttons in a dialog are auto-default unless told otherwise; turning this off keeps
        // Return from triggering Delete in place of Save.
        m_delete->setAutoDefault(false);
        QPalette destructive = m_delete->palette();
        destructive.setColor(QPalette::ButtonText, Palette::red());
        m_delete->setPalette(destructive);
        connect(m_delete, &QPushButton::clicked, this, [this] {
            if (m_callbacks.onDelete)
                m_callbacks.onDelete();
        });
        buttons->addWidget(m_delete);
    }
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onCancel)
            m_callbacks.onCancel();
    });
    m_save = new QPushButton(tr("Save"));
    m_save->setDefault(true);
    QPalette prominent = m_save->palette();
    // Only the Active and Inactive groups are coloured, so a disabled Save keeps the style's muted
    // look and can be told from an enabled one.
    prominent.setColor(QPalette::Active, QPalette::Button, Palette::accent());
    prominent.setColor(QPalette::Inactive, QPalette::Button, Palette::accent());
    prominent.setColor(QPalette::Active, QPalette::ButtonText, Palette::white());
    prominent.setColor(QPalette::Inactive, QPalette::ButtonText, Palette::white());
    m_save->setPalette(prominent);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_save->isEnabled())
            return;
        // The texts go out as typed. canSave trims the name only for its own test, so " Act 1 "
        // arrives with its spaces.
        if (m_callbacks.onSave)
            m_callbacks.onSave(m_name->text(), m_start->text(), m_end->text());
    });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    for (QLineEdit* field : {m_name, m_start, m_end})
        connect(field, &QLineEdit::textChanged, this, &SectionEditorSheet::updateSaveEnabled);
    // The fields were filled before their signals were connected, so the first state of Save has
    // to be worked out here.
    updateSaveEnabled();
    m_name->setFocus();
}

// Static and free of widgets, so the rule can be checked without a sheet. Each test returns early,
// which means both times are known to have parsed before they are dereferenced.
bool SectionEditorSheet::canSave(const QString& name, const QString& startLTC, const QString& endLTC)
{
    if (name.trimmed().isEmpty())
        return false;
    const auto start = parseTimecodeComponents(startLTC);
    if (!start)
        return false;
    const auto end = parseTimecodeComponents(endLTC);
    if (!end)
        return false;
    // Strictly before: 01:00:00 to 01:00:00 is refused, 01:00:00 to 01:00:01 is accepted.
    return *start < *end;
}

QString SectionEditorSheet::title() const
{
    return m_title->text();
}

void SectionEditorSheet::updateSaveEnabled()
{
    m_save->setEnabled(canSave(m_name->text(), m_start->text(), m_end->text()));
}

// Escape must not reach QDialog, which would reject and hide the sheet without calling onCancel.
// Other keys do go on to it, and Return needs that to press the default button.
void SectionEditorSheet::keyPressEvent(QKeyEvent* event)
{
    if (!clickCancelOnEscape(event, m_cancel))
        QDialog::keyPressEvent(event);
}

}  // namespace corvallet
