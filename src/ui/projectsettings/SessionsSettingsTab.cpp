/*
 * Lets the user stage names for the four session types and the next number for three of them. The
 * constructor fills the fields from the draft, and each edit goes straight back into the draft
 * through the field's textEdited signal. Nothing is written to the project here; that happens when
 * the sheet saves the draft. The maps from type to widget serve the reset button and the
 * accessors.
 */
#include "ui/projectsettings/SessionsSettingsTab.h"

#include "model/SessionTypeNames.h"
#include "project/ProjectSettingsDraft.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

using namespace SettingsTabLook;

namespace {

QString shortWord(SessionType type)
{
    switch (type) {
    case SessionType::techRehearsal: return QStringLiteral("Tech");
    case SessionType::dressRehearsal: return QStringLiteral("Dress");
    case SessionType::show: return QStringLiteral("Show");
    default: return rawValue(type);
    }
}

// Gives a pointer into the draft, so one handler can both read and write the right number; it is
// valid as long as the draft is. The default branch returns the show number, so an off-venue type
// passed here would share the show's counter. The numbering rows below pass only the three
// numbered types.
QString* numberText(ProjectSettingsDraft& draft, SessionType type)
{
    switch (type) {
    case SessionType::techRehearsal: return &draft.nextTechNumber;
    case SessionType::dressRehearsal: return &draft.nextDressNumber;
    default: return &draft.nextShowNumber;
    }
}

}  // namespace

// A type named "Piano Stage" gives "Next Piano Stage #"; a tech rehearsal without a name of its
// own gives "Next Tech #". The name comes from SessionTypeNames, not from the staged drafts, so
// text being typed above does not alter the label.
QString SessionsSettingsTab::numberLabelText(SessionType type)
{
    return QStringLiteral("Next ") + SessionTypeNames::customName(type).value_or(shortWord(type)) + QStringLiteral(" #");
}

SessionsSettingsTab::SessionsSettingsTab(ProjectSettingsDraft& draft, QWidget* parent)
    : QWidget(parent)
    , m_draft(draft)
{
    setObjectName(QStringLiteral("sessionsSettingsTab"));
    QVBoxLayout* column = tabColumn(this);

    QVBoxLayout* names = section(column);
    names->addWidget(sectionHeader(QStringLiteral("Session type names"), this));
    names->addWidget(caption(QStringLiteral("Name the four session types to suit this production. Piano Stage, "
                                            "Pre-General, G\u00e9n\u00e9rale, Final Dress. The names are saved in the "
                                            "project, so they travel with the show."),
                             this));
    for (SessionType type : {SessionType::offVenueRehearsal, SessionType::techRehearsal, SessionType::dressRehearsal,
                             SessionType::show}) {
        QHBoxLayout* row = labelledRow(names, rawValue(type), this);
        // Drafts are keyed by the type's raw value. A missing entry reads as empty text, so the
        // placeholder with the default name shows through.
        auto* field = new QLineEdit(m_draft.typeNameDrafts.value(rawValue(type)), this);
        field->setPlaceholderText(rawValue(type));
        field->setFixedWidth(200);
        connect(field, &QLineEdit::textEdited, this,
                [this, type](const QString& text) { m_draft.typeNameDrafts.insert(rawValue(type), text); });
        row->addWidget(field);
        if (type == SessionType::show) {
            auto* lock = new PlainLabel(this);
            lock->setPixmap(SymbolIcon::icon(QStringLiteral("lock.fill"), Palette::secondary()).pixmap(12, 12));
            lock->setToolTip(QStringLiteral("Blocks console output while recording; date-stamped filenames"));
            row->addWidget(lock);
            QLabel* words = caption(QStringLiteral("Show-safe locks"), this);
            words->setWordWrap(false);
            words->setToolTip(QStringLiteral("Blocks console output while recording; date-stamped filenames"));
            row->addWidget(words);
        }
        finishRow(row);
        m_names[type] = field;
    }
    auto* reset = new QPushButton(QStringLiteral("Reset to Default Names"), this);
    reset->setObjectName(QStringLiteral("resetSessionTypeNames"));
    // clear() on a line edit does not emit textEdited, so emptying the fields leaves the cleared
    // map empty. A handler on textChanged would put an empty entry back for each type.
    connect(reset, &QPushButton::clicked, this, [this] {
        m_draft.typeNameDrafts.clear();
        for (auto& [type, field] : m_names)
            field->clear();
    });
    names->addWidget(reset, 0, Qt::AlignLeft);
    names->addWidget(footnote(QStringLiteral("The behaviour stays attached to the type underneath: renaming never changes "
                                             "the show-safe lock, and never resets recording numbering. Recordings "
                                             "made under an old name still resolve in the library."),
                              this));

    QVBoxLayout* numbering = section(column);
    numbering->addWidget(sectionHeader(QStringLiteral("Session numbering"), this));
    numbering->addWidget(
        caption(QStringLiteral("Set the next auto-advance number used in filenames for each session type."), this));
    // Off-venue rehearsals have no row here. numberField and numberLabel look up with map::at,
    // which throws for a type without an entry.
    for (SessionType type : {SessionType::techRehearsal, SessionType::dressRehearsal, SessionType::show}) {
        QHBoxLayout* row = labelledRow(numbering, numberLabelText(type), this);
        // Relies on labelledRow putting its label first in the row; numberLabel hands out this
        // pointer.
        m_numberLabels[type] = qobject_cast<QLabel*>(row->itemAt(0)->widget());
        auto* field = new QLineEdit(*numberText(m_draft, type), this);
        field->setPlaceholderText(QStringLiteral("1"));
        field->setFixedWidth(90);
        // The draft holds numbers as text, so the typed text is stored unparsed, and an emptied
        // field is stored as empty.
        connect(field, &QLineEdit::textEdited, this,
                [this, type](const QString& text) { *numberText(m_draft, type) = text; });
        row->addWidget(field);
        finishRow(row);
        m_numbers[type] = field;
    }
    numbering->addWidget(footnote(QStringLiteral("If a generated filename already exists, Corvallet automatically adds "
                                                 "a suffix letter to avoid conflicts."),
                                  this));
}

}  // namespace corvallet
