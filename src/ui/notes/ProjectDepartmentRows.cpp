/*
 * Builds a row of widgets per department and keeps them in step with m_edits, the staged tables
 * that hold the user's changes. A user's action writes into m_edits and then calls changed(),
 * which redraws the rows through refreshRow() and emits editsChanged(). setEdits() takes the other
 * direction: it replaces the tables and redraws without emitting, so loading values is not
 * reported as an edit. Widgets are never read back as the source of truth; a missing table entry
 * means the built-in value.
 */
#include "ui/notes/ProjectDepartmentRows.h"
#include "ui/kit/PlainLabel.h"

#include "model/NoteCategory.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/notes/DepartmentIconPicker.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>

#include <algorithm>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The hotkey a department's position gives: 1-9, then 0; none after ten.
QString departmentRowsHotkey(int position)
{
    // The position counts from zero: 0 gives "1" and 8 gives "9". Position 9 gives "0", and from
    // 10 on the text is empty.
    if (position < 9)
        return QString::number(position + 1);
    if (position == 9)
        return QStringLiteral("0");
    return {};
}

}  // namespace

ProjectDepartmentRows::ProjectDepartmentRows(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new PlainLabel(QStringLiteral("DEPARTMENTS"), this);
    QFont headerFont = header->font();
    headerFont.setPointSize(9);
    headerFont.setBold(true);
    headerFont.setStyleHint(QFont::Monospace);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    header->setFont(headerFont);
    column->addWidget(header);
    auto* caption = new PlainLabel(
        QStringLiteral("Rename departments to suit your show (e.g. Lighting \u2192 \u201cCue\u201d, Stage Management \u2192 "
                       "\u201cSM\u201d) and set their tag colours. Names + colours appear in the Notes panel, session "
                       "summary PDF, and the Live Notes web/phone clients. Travels with the show."),
        this);
    caption->setWordWrap(true);
    column->addWidget(caption);
    auto* keys = new PlainLabel(QStringLiteral("During recording, press a department's number key (1\u20130) to tag a note, "
                                           "then type it. Quick entry for a live run."),
                            this);
    keys->setWordWrap(true);
    column->addWidget(keys);

    const QList<NoteCategory>& categories = allNoteCategories();
    // The rows are added only here in the constructor, so the pointers that row() hands out stay
    // valid for the widget's lifetime.
    m_rows.reserve(std::size_t(categories.size()));
    for (int position = 0; position < categories.size(); ++position) {
        const NoteCategory category = categories.at(position);
        Row row;
        // The raw value is the key of the three tables in m_edits and of the lookups by
        // department, so it has to stay the same when the user renames the department.
        row.department = rawValue(category);
        row.defaultIcon = defaultWebIconName(category);
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        const QString key = departmentRowsHotkey(position);
        auto* badge = new PlainLabel(key, this);
        badge->setFixedSize(22, 22);
        badge->setAlignment(Qt::AlignCenter);
        // A department without a hotkey keeps an unstyled, empty badge; its fixed size still holds
        // the column, so the wells below one another stay aligned.
        if (!key.isEmpty()) {
            badge->setAccessibleName(QStringLiteral("Hotkey ") + key);
            // The accent lightened for its digit: the accent itself reads
            // 3.4 : 1 on the badge's tint of it.
            badge->setStyleSheet(QStringLiteral("QLabel{color:#8fb0ff;font-weight:bold;font-size:12pt;"
                                                "background:rgba(59,110,246,0.12);border:1px solid rgba(59,110,246,0.55);"
                                                "border-radius:6px}"));
        }
        line->addWidget(badge);
        row.well = new QPushButton(this);
        row.well->setFixedWidth(44);
        row.well->setAccessibleName(displayName(category) + QStringLiteral(" colour"));
        line->addWidget(row.well);
        row.picker = new DepartmentIconPicker(row.defaultIcon, builtInColor(category), this);
        line->addWidget(row.picker);
        row.name = new QLineEdit(this);
        row.name->setPlaceholderText(builtInName(category));
        // This maximum also caps the minimum set next: a placeholder 90 pixels wide gives a
        // minimum of 114, while one of 190 gives 200 and not 214.
        row.name->setMaximumWidth(200);
        // Never narrower than the built-in name it shows while empty.
        row.name->setMinimumWidth(
            std::min(200, QFontMetrics(row.name->font()).horizontalAdvance(row.name->placeholderText()) + 24));
        line->addWidget(row.name);
        line->addStretch(1);
        row.reset = new QPushButton(QStringLiteral("Reset"), this);
        line->addWidget(row.reset);
        column->addLayout(line);

        // The handlers capture this copy by value because row is a local of the loop and is gone
        // by the time a click arrives.
        const QString department = row.department;
        connect(row.well, &QPushButton::clicked, this, [this, department] {
            // The dialog blocks until it is closed and returns an invalid colour when cancelled;
            // the validity test then leaves the staged colour as it was.
            const QColor chosen = QColorDialog::getColor(colorFromHexString(shownColor(department)), this);
            if (const auto hex = hexStringFromColor(chosen); chosen.isValid() && hex)
                chooseColor(department, *hex);
        });
        connect(row.picker, &DepartmentIconPicker::selectionChanged, this, [this, department](const QString& selection) {
            // A selection set by refreshRow() comes from m_edits already. Letting it through would
            // stage it again and call changed() in the middle of a refresh.
            if (m_refreshing)
                return;
            m_edits.icons.insert(department, selection);
            changed();
        });
        // textEdited fires for the user's typing and not for setText(), so this handler needs no
        // m_refreshing test, unlike the picker's.
        connect(row.name, &QLineEdit::textEdited, this, [this, department](const QString& text) {
            m_edits.labels.insert(department, text);
            changed();
        });
        connect(row.reset, &QPushButton::clicked, this, [this, department] {
            // The entries are removed rather than overwritten with defaults: shownColor() tests
            // for the presence of a colour entry, so a stored built-in colour would still count as
            // a change.
            m_edits.colors.remove(department);
            m_edits.labels.remove(department);
            m_edits.icons.remove(department);
            changed();
        });
        m_rows.push_back(row);
    }
    m_resetAll = new QPushButton(QStringLiteral("Reset all to defaults"), this);
    connect(m_resetAll, &QPushButton::clicked, this, [this] {
        m_edits = Edits{};
        changed();
    });
    column->addSpacing(4);
    column->addWidget(m_resetAll, 0, Qt::AlignLeft);
    // With m_edits still empty, this first pass paints the built-in colours and hides the Reset
    // buttons. It bypasses changed(), so construction emits nothing.
    for (Row& r : m_rows)
        refreshRow(r);
}

void ProjectDepartmentRows::setEdits(const Edits& edits)
{
    m_edits = edits;
    for (Row& r : m_rows)
        refreshRow(r);
}

const ProjectDepartmentRows::Row* ProjectDepartmentRows::row(const QString& department) const
{
    for (const Row& r : m_rows)
        if (r.department == department)
            return &r;
    // An unknown department gives null, which the accessors below pass on to their callers.
    return nullptr;
}

DepartmentIconPicker* ProjectDepartmentRows::iconPicker(const QString& department) const
{
    const Row* r = row(department);
    return r ? r->picker : nullptr;
}

QLineEdit* ProjectDepartmentRows::nameField(const QString& department) const
{
    const Row* r = row(department);
    return r ? r->name : nullptr;
}

QPushButton* ProjectDepartmentRows::resetButton(const QString& department) const
{
    const Row* r = row(department);
    return r ? r->reset : nullptr;
}

QPushButton* ProjectDepartmentRows::colorWell(const QString& department) const
{
    const Row* r = row(department);
    return r ? r->well : nullptr;
}

QString ProjectDepartmentRows::shownColor(const QString& department) const
{
    if (m_edits.colors.contains(department))
        return m_edits.colors.value(department);
    // Without a staged entry the built-in colour is looked up by raw value; the grey covers a
    // department that matches no category.
    for (NoteCategory category : allNoteCategories())
        if (rawValue(category) == department)
            return hexStringFromColor(builtInColor(category)).value_or(QStringLiteral("#8e8e93"));
    return QStringLiteral("#8e8e93");
}

void ProjectDepartmentRows::chooseColor(const QString& department, const QString& hex)
{
    m_edits.colors.insert(department, hex);
    changed();
}

void ProjectDepartmentRows::changed()
{
    // The rows are redrawn before the signal goes out, so a slot that reads the widgets finds them
    // matching edits().
    for (Row& r : m_rows)
        refreshRow(r);
    emit editsChanged();
}

void ProjectDepartmentRows::refreshRow(Row& r)
{
    // Held for the whole refresh, so that the picker's handler ignores signals raised by the calls
    // below.
    m_refreshing = true;
    const QString colour = shownColor(r.department);
    r.well->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid rgba(255,255,255,0.3);border-radius:4px;min-height:18px}")
                              .arg(colorFromHexString(colour).name()));
    // The picker's tint follows the well; it is rebuilt in the new colour.
    r.picker->setTint(colorFromHexString(colour));
    // A department without an entry yields the empty text here, which stands for the default
    // glyph.
    r.picker->setSelection(m_edits.icons.value(r.department));
    // This runs on each keystroke, when the field already holds the staged text. Setting it again
    // would throw the cursor to the end, so typing in the middle of a name would break.
    if (r.name->text() != m_edits.labels.value(r.department))
        r.name->setText(m_edits.labels.value(r.department));
    // A colour counts as soon as it has an entry, a name or glyph only when not empty. Typing
    // "Cue" shows Reset; deleting it again leaves an empty entry and hides the button.
    r.reset->setVisible(m_edits.colors.contains(r.department) || !m_edits.labels.value(r.department).isEmpty()
                        || !m_edits.icons.value(r.department).isEmpty());
    m_refreshing = false;
}

}  // namespace corvallet
