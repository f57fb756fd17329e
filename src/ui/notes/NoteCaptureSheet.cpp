/*
 * Builds and runs the sheet on which a note is written, given a department and drawn on. Text,
 * category and numbers live in the host's bindings, while the drawing lives in m_shapes. Text and
 * category edits go to their binding first, and the refresh methods then bring the widgets into
 * line with it, as they do for changes made by the host. Showing the sheet asks for a frame, and
 * setSnapshot() reveals the drawing section once there is a picture. commit() hands the note to
 * the host, clears it and asks for dismissal; cancel() asks for dismissal without handing anything
 * on.
 */
#include "ui/notes/NoteCaptureSheet.h"

#include "ui/notes/ChipScroller.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"
#include "foundation/TextTrim.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/AnnotationDrawingCanvas.h"
#include "ui/notes/DepartmentColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

QToolButton* captureToolButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(SymbolIcon::icon(symbol, Palette::primary()));
    button->setToolTip(plainToolTip(help));
    // An icon alone tells a screen reader nothing, so the help text serves as the name as well.
    button->setAccessibleName(help);
    return button;
}

// Up to `decimals` decimals in the user's locale, without trailing zeros.
QString captureNumberText(double value, int decimals)
{
    const QLocale locale;
    QString text = locale.toString(value, 'f', decimals);
    const QString point = locale.decimalPoint();
    // With two decimals, 1.50 becomes 1.5, and 2.00 loses its zeros and then its point to become
    // 2. Without the test for a point, a whole number such as 10 would lose its own zero.
    if (decimals > 0 && text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

}  // namespace

NoteCaptureSheet::NoteCaptureSheet(Inputs inputs, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs))
{
    // Made before the rows, because buildDrawing() binds the snapping button to it and reads its
    // value.
    m_snapSetting = new SettingBinding(defaults, QString::fromLatin1(annotationSnapKey), true, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    buildHeader(column);
    buildDrawing(column);
    if (m_inputs.showsDepartments)
        buildDepartments(column);

    m_noteField = new QLineEdit(this);
    m_noteField->setPlaceholderText(QStringLiteral("Note\u2026"));
    m_noteField->setFont(Typography::systemFont(13));
    m_noteField->setFrame(false);
    m_noteField->setTextMargins(8, 8, 8, 8);
    m_noteField->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255, 255, 255, 15); border-radius: 6px; }"));
    column->addWidget(m_noteField);
    // textEdited comes from the user's typing and not from setText(), so refreshText() can write
    // to the field without starting a loop.
    connect(m_noteField, &QLineEdit::textEdited, this, [this](const QString& text) { setNoteText(text); });
    connect(m_noteField, &QLineEdit::returnPressed, this, &NoteCaptureSheet::commit);

    buildNumberRows(column);
    buildFooter(column);

    // These two serve changes made outside the sheet; setNoteText() and the department chips also
    // refresh directly.
    m_inputs.noteText.observe(this, [this] { refreshText(); });
    m_inputs.category.observe(this, [this] { refreshCategory(); });
    connect(m_snapSetting, &SettingBinding::valueChanged, this, [this] { m_canvas->setSnapEnabled(snapEnabled()); });
    m_canvas->setSnapEnabled(snapEnabled());

    refreshText();
    refreshCategory();
    // Starts without a picture, which hides the drawing section and sets the narrow width. It
    // comes last because it fits the sheet to the finished rows.
    setSnapshot(std::nullopt);
}

NoteCaptureSheet::~NoteCaptureSheet() = default;

void NoteCaptureSheet::buildHeader(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* icon = new PlainLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(m_inputs.iconName, int(Typography::pixelSize(Typography::TextStyle::Title2)),
                                       Palette::accentBlue(), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = new PlainLabel(m_inputs.titleText, this);
    title->setFont(Typography::font(Typography::TextStyle::Headline));
    titles->addWidget(title);
    m_lockedLabel = new PlainLabel(QStringLiteral("Locked ") + m_inputs.lockedTime, this);
    m_lockedLabel->setFont(Typography::monospacedFont(11));
    m_lockedLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    titles->addWidget(m_lockedLabel);
    row->addLayout(titles);
    row->addStretch(1);
    if (m_inputs.lastCueLabel) {
        auto* cue = new QVBoxLayout();
        cue->setSpacing(2);
        auto* caption = new PlainLabel(QStringLiteral("Last LX Cue"), this);
        caption->setFont(Typography::font(Typography::TextStyle::Caption2));
        caption->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::tertiary())));
        caption->setAlignment(Qt::AlignRight);
        m_lastCueLabel = new PlainLabel(*m_inputs.lastCueLabel, this);
        m_lastCueLabel->setFont(Typography::monospacedFont(10, Typography::Weight::Semibold));
        m_lastCueLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::withOpacity(Palette::accentBlue(), 0.8))));
        m_lastCueLabel->setAlignment(Qt::AlignRight);
        cue->addWidget(caption);
        cue->addWidget(m_lastCueLabel);
        row->addLayout(cue);
    }
    column->addLayout(row);
}

void NoteCaptureSheet::buildDrawing(QVBoxLayout* column)
{
    m_drawing = new QWidget(this);
    auto* section = new QVBoxLayout(m_drawing);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(6);
    // The canvas reads and writes m_shapes through this binding. Its writes pass through
    // setShapes(), so the tool buttons follow a new stroke, and shapesChanged() repaints the
    // canvas after an undo or a clear.
    Binding<QList<AnnotationShape>> shapes(
        [this] { return m_shapes; }, [this](const QList<AnnotationShape>& value) { setShapes(value); },
        [this](const QObject* context, std::function<void()> onChange) {
            // With the observer as the context, the connection ends when the observer is
            // destroyed.
            return connect(this, &NoteCaptureSheet::shapesChanged, context, [onChange] { onChange(); });
        });
    m_canvas = new AnnotationDrawingCanvas(shapes, m_drawing);
    m_canvas->setFixedHeight(250);
    m_canvas->setCornerRadius(6);
    section->addWidget(m_canvas);

    auto* tools = new QHBoxLayout();
    tools->setSpacing(8);
    m_snapToggle = captureToolButton(QStringLiteral("scribble.variable"), QString(), m_drawing);
    m_snapToggle->setCheckable(true);
    m_snapSetting->bind(m_snapToggle);
    // The button is made with empty help because its text depends on the setting: this runs once
    // at the start and again at each change, so the tool tip and the accessible name tell the
    // present state.
    const auto snapHelp = [this] {
        const QString help = snapEnabled() ? QStringLiteral("Shape snapping on") : QStringLiteral("Shape snapping off");
        m_snapToggle->setToolTip(plainToolTip(help));
        m_snapToggle->setAccessibleName(help);
    };
    snapHelp();
    connect(m_snapSetting, &SettingBinding::valueChanged, this, snapHelp);
    m_undo = captureToolButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo last stroke"), m_drawing);
    m_clear = captureToolButton(QStringLiteral("trash"), QStringLiteral("Clear drawing"), m_drawing);
    connect(m_undo, &QToolButton::clicked, this, &NoteCaptureSheet::undoLastShape);
    connect(m_clear, &QToolButton::clicked, this, &NoteCaptureSheet::clearShapes);
    auto* hint = new PlainLabel(QStringLiteral("Draw on the frame, circle, arrow, box"), m_drawing);
    hint->setFont(Typography::font(Typography::TextStyle::Caption2));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::tertiary())));
    tools->addWidget(m_snapToggle);
    tools->addWidget(m_undo);
    tools->addWidget(m_clear);
    tools->addStretch(1);
    tools->addWidget(hint);
    section->addLayout(tools);
    column->addWidget(m_drawing);
    // Nothing is drawn yet, so undo and clear start disabled.
    refreshDrawingTools();
}

void NoteCaptureSheet::buildDepartments(QVBoxLayout* column)
{
    QHBoxLayout* row = nullptr;
    QScrollArea* departments = chipScroller(this, row);
    const QList<NoteCategory>& offered = pickerNoteCategories();
    for (qsizetype i = 0; i < offered.size(); ++i) {
        // Index 0 is labelled 1 and index 8 is labelled 9; from index 9 on the label is 0.
        const NoteCategory category = offered.at(i);
        // The key digit is a label only; the sheet binds no keys to it.
        const QString digit = i < 9 ? QString::number(i + 1) : QStringLiteral("0");
        auto* chip = new QPushButton(digit + QStringLiteral("  ") + displayName(category), departments->widget());
        chip->setFlat(true);
        chip->setAutoDefault(false);
        chip->setFont(Typography::systemFont(10, Typography::Weight::Semibold));
        chip->setToolTip(plainToolTip(displayName(category)));
        chip->setIconSize(QSize(11, 11));
        // refreshCategory() reads this raw value back to learn which department a chip stands for.
        chip->setProperty("category", rawValue(category));
        connect(chip, &QPushButton::clicked, this, [this, category] {
            m_inputs.category.set(category);
            refreshCategory();
        });
        row->addWidget(chip);
        m_departmentChips.append(chip);
    }
    row->addStretch(1);
    m_departmentScroller = departments;
    fitChipScroller(departments);
    column->addWidget(departments);

    // The strip stays empty until the constructor's refreshCategory() fills it. Without
    // departments it is not made, and refreshQuickNotes() returns at once.
    m_quickNoteScroller = chipScroller(this, m_quickNoteRow);
    column->addWidget(m_quickNoteScroller);
}

// Makes a field over an optional number, where blank text means no value. The binding is read
// once, here, and afterwards only written, so a later change by the host does not appear in the
// field.
QLineEdit* NoteCaptureSheet::numberField(const Binding<std::optional<double>>& binding, int decimals)
{
    auto* field = new QLineEdit(this);
    field->setPlaceholderText(QStringLiteral("\u2014"));
    field->setFont(Typography::monospacedFont(11));
    field->setFixedWidth(56);
    field->setAlignment(Qt::AlignRight);
    const std::optional<double> value = binding.value();
    field->setText(value ? captureNumberText(*value, decimals) : QString());
    // The binding is captured by value because the reference parameter is gone by the time the
    // user types.
    connect(field, &QLineEdit::textEdited, this, [binding](const QString& text) {
        if (text.trimmed().isEmpty()) {
            binding.set(std::nullopt);
            return;
        }
        bool ok = false;
        // Reads with the same default locale that captureNumberText() writes with, so a decimal
        // comma shown in the field is also understood. Text that does not parse leaves the binding
        // as it was: after 1.5, typing 1.5x keeps 1.5.
        const double number = QLocale().toDouble(text.trimmed(), &ok);
        // Text such as inf can parse as a number; isfinite() keeps it out of the binding.
        if (ok && std::isfinite(number))
            binding.set(number);
    });
    connect(field, &QLineEdit::returnPressed, this, &NoteCaptureSheet::commit);
    return field;
}

void NoteCaptureSheet::buildNumberRows(QVBoxLayout* column)
{
    const auto secondaryLabel = [this](const QString& text) {
        auto* label = new PlainLabel(text, this);
        label->setFont(Typography::systemFont(11));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
        return label;
    };
    // The host chooses the rows by the bindings it gives: without one for the fade there is no
    // fade row.
    if (m_inputs.fadeSeconds) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        m_fadeField = numberField(*m_inputs.fadeSeconds, 2);
        auto* hint = new PlainLabel(QStringLiteral("leave blank to use the export default"), this);
        hint->setFont(Typography::font(Typography::TextStyle::Caption2));
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::tertiary())));
        row->addWidget(secondaryLabel(QStringLiteral("Fade")));
        row->addWidget(m_fadeField);
        row->addWidget(secondaryLabel(QStringLiteral("sec")));
        row->addWidget(hint);
        row->addStretch(1);
        column->addLayout(row);
    }
    // Lead and pronunciation share a row, so it takes both bindings; one alone shows neither
    // field.
    if (m_inputs.callerLead && m_inputs.pronunciation) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        m_leadField = numberField(*m_inputs.callerLead, 1);
        m_sayAsField = new QLineEdit(m_inputs.pronunciation->value(), this);
        m_sayAsField->setPlaceholderText(QStringLiteral("as written"));
        m_sayAsField->setFont(Typography::systemFont(11));
        const Binding<QString> pronunciation = *m_inputs.pronunciation;
        connect(m_sayAsField, &QLineEdit::textEdited, this,
                [pronunciation](const QString& text) { pronunciation.set(text); });
        connect(m_sayAsField, &QLineEdit::returnPressed, this, &NoteCaptureSheet::commit);
        QLabel* sayAs = secondaryLabel(QStringLiteral("Say as"));
        sayAs->setContentsMargins(8, 0, 0, 0);
        row->addWidget(secondaryLabel(QStringLiteral("Standby")));
        row->addWidget(m_leadField);
        row->addWidget(secondaryLabel(QStringLiteral("sec before")));
        row->addWidget(sayAs);
        row->addWidget(m_sayAsField, 1);
        column->addLayout(row);
    }
}

void NoteCaptureSheet::buildFooter(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout();
    auto* hint = new PlainLabel(QStringLiteral("\u23CE save \u00B7 Esc to cancel"), this);
    hint->setFont(Typography::font(Typography::TextStyle::Caption2));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::tertiary())));
    row->addWidget(hint);
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_action = new QPushButton(plainButtonText(m_inputs.actionLabel), this);
    // Return belongs to the fields (each commits); a default button of the
    // presenting dialog would commit a second time.
    for (QPushButton* button : {m_cancel, m_action}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 12px; }"
                                           "QPushButton:disabled { background: %2; color: %3; }")
                                .arg(Palette::cssRgba(Palette::accentBlue()), Palette::cssRgba(Palette::white10()),
                                     Palette::cssRgba(Palette::tertiary())));
    connect(m_cancel, &QPushButton::clicked, this, &NoteCaptureSheet::cancel);
    connect(m_action, &QPushButton::clicked, this, &NoteCaptureSheet::commit);
    row->addWidget(m_cancel);
    row->addWidget(m_action);
    column->addLayout(row);
}

void NoteCaptureSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_inputs.onRequestFrame) {
        // The picture may come after the sheet is gone. The QPointer turns null then, and the late
        // answer is dropped. The request is repeated at each show event.
        QPointer<NoteCaptureSheet> self(this);
        m_inputs.onRequestFrame([self](std::optional<QImage> picture) {
            if (self)
                self->setSnapshot(picture);
        });
    }
    // Once now and again after the presenting sheet's own focus handling has
    // settled; the timer dies with the sheet.
    focusNoteField();
    QTimer::singleShot(120, this, [this] { focusNoteField(); });
}

void NoteCaptureSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels from any field: the fields pass it up to the sheet
    // before the presenting dialog would see it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    // Other keys, and Escape with a modifier held, get the usual handling.
    QWidget::keyPressEvent(event);
}

void NoteCaptureSheet::focusNoteField()
{
    m_noteField->setFocus(Qt::OtherFocusReason);
}

// The sheet's own text changes go this way: into the binding, then back from it into the field and
// the action button. If the host alters the text as it stores it, the field shows the altered
// text.
void NoteCaptureSheet::setNoteText(const QString& text)
{
    m_inputs.noteText.set(text);
    refreshText();
}

void NoteCaptureSheet::refreshText()
{
    const QString text = m_inputs.noteText.value();
    // setText() moves the cursor to the end. While the user types, field and binding agree, so the
    // cursor stays where it is.
    if (m_noteField->text() != text)
        m_noteField->setText(text);
    m_action->setEnabled(canCommit());
}

void NoteCaptureSheet::refreshCategory()
{
    const NoteCategory current = m_inputs.category.value();
    for (QPushButton* chip : m_departmentChips) {
        // A raw value that cannot be read back counts as the general department.
        const NoteCategory category =
            noteCategoryFromRawValue(chip->property("category").toString()).value_or(NoteCategory::general);
        const bool chosen = category == current;
        chip->setChecked(chosen);
        chip->setProperty("chosen", chosen);
        // Live colours: the project's table, else the built-in colour.
        const QColor fill = chosen ? departmentColor(category) : QColor(255, 255, 255, 15);
        const QColor text = chosen ? QColor(Qt::black) : Palette::secondary();
        chip->setIcon(SymbolIcon::icon(symbolName(category), text));
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 9px;"
                                           " padding: 5px 8px; }")
                                .arg(Palette::cssRgba(fill), Palette::cssRgba(text)));
    }
    // The chips' padding comes with their style: the strip follows it.
    if (m_departmentScroller)
        fitChipScroller(m_departmentScroller);
    // The category decides the quick notes, so their strip is rebuilt with it; where there is one,
    // that also fits the sheet again.
    refreshQuickNotes();
}

QStringList NoteCaptureSheet::quickNotes() const
{
    return quickNotesForDepartment(m_inputs.category.value(), DepartmentTables::quickNotes());
}

void NoteCaptureSheet::refreshQuickNotes()
{
    if (!m_quickNoteRow)
        return;
    // Deleting a chip also takes its item out of the layout, so the loop below meets only what is
    // left, such as the stretch of the last fill. Without that loop, stretches would pile up with
    // each change of department.
    qDeleteAll(m_quickNoteChips);
    m_quickNoteChips.clear();
    while (QLayoutItem* item = m_quickNoteRow->takeAt(0))
        delete item;
    const QStringList entries = quickNotes();
    for (const QString& entry : entries) {
        auto* chip = new QPushButton(plainButtonText(entry), m_quickNoteScroller->widget());
        chip->setFlat(true);
        chip->setAutoDefault(false);
        chip->setFont(Typography::systemFont(10.5, Typography::Weight::Medium));
        chip->setToolTip(plainToolTip(QStringLiteral("Add \u201C") + entry + QStringLiteral("\u201D")));
        chip->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255, 255, 255, 18); border: none;"
                                           " border-radius: 9px; padding: 4px 8px; }"));
        // The note gets the entry itself, not the text prepared for the button.
        connect(chip, &QPushButton::clicked, this, [this, entry] { appendQuickNote(entry); });
        m_quickNoteRow->addWidget(chip);
        m_quickNoteChips.append(chip);
    }
    m_quickNoteRow->addStretch(1);
    // The column leaves out a hidden strip together with its spacing, so a department without
    // quick notes leaves no gap.
    m_quickNoteScroller->setVisible(!entries.isEmpty());
    fitChipScroller(m_quickNoteScroller);
    // The sheet grows or shrinks with the quick notes' row, so no row is
    // squeezed under the one above it.
    fitSheet();
}

void NoteCaptureSheet::fitSheet()
{
    // The sheet is sized before the window around it, so that the window adjusts to the new size.
    // When the sheet is itself the window, the first call is enough.
    adjustSize();
    if (QWidget* host = window(); host && host != this)
        host->adjustSize();
}

void NoteCaptureSheet::refreshDrawingTools()
{
    const bool any = !m_shapes.isEmpty();
    m_undo->setEnabled(any);
    m_clear->setEnabled(any);
}

bool NoteCaptureSheet::canCommit() const
{
    // Spaces alone do not count as text; a note without words needs allowEmpty.
    return m_inputs.allowEmpty || !m_inputs.noteText.value().trimmed().isEmpty();
}

void NoteCaptureSheet::commit()
{
    // The action button is disabled in this state, but Return in a field still arrives here, so
    // the test is needed again.
    if (!canCommit())
        return;
    const QString text = m_inputs.noteText.value();
    // A note without a drawing passes none instead of an empty list. The numbers and the
    // pronunciation are not passed, because their fields have already written them to their
    // bindings.
    const std::optional<QList<AnnotationShape>> drawn =
        m_shapes.isEmpty() ? std::nullopt : std::optional<QList<AnnotationShape>>(m_shapes);
    if (m_inputs.onCommit)
        m_inputs.onCommit(text, m_inputs.category.value(), drawn);
    // Clearing comes after the host's callback. The text and the shapes handed over are copies, so
    // emptying the sheet does not change them.
    setNoteText(QString());
    setShapes({});
    emit dismissRequested();
}

void NoteCaptureSheet::cancel()
{
    // The text lives in the host's binding and would outlast the sheet there, so it is emptied
    // here.
    setNoteText(QString());
    emit dismissRequested();
}

void NoteCaptureSheet::appendQuickNote(const QString& entry)
{
    // A note of "late " with the entry "again" becomes "late, again"; a blank note becomes the
    // entry alone, without a comma.
    const QString trimmed = trimSpacesAndTabs(m_inputs.noteText.value());
    setNoteText(trimmed.isEmpty() ? entry : trimmed + QStringLiteral(", ") + entry);
    // The click may have moved the focus to the chip; this returns it so that typing can go on.
    focusNoteField();
}

void NoteCaptureSheet::setShapes(QList<AnnotationShape> shapes)
{
    // An equal list stops here, so clearing an empty drawing sends no signal.
    if (m_shapes == shapes)
        return;
    m_shapes = std::move(shapes);
    // The new list and the buttons are in place before the signal, because a listener reads the
    // shapes back through the canvas's binding.
    refreshDrawingTools();
    emit shapesChanged();
}

void NoteCaptureSheet::undoLastShape()
{
    if (m_shapes.isEmpty())
        return;
    // Works on a copy: if m_shapes were shortened in place, setShapes() would find no difference
    // and neither update the buttons nor send the signal.
    QList<AnnotationShape> shapes = m_shapes;
    shapes.removeLast();
    setShapes(shapes);
}

void NoteCaptureSheet::clearShapes()
{
    setShapes({});
}

void NoteCaptureSheet::setSnapshot(const std::optional<QImage>& picture)
{
    // A null image counts as no picture. A value in m_snapshot therefore means there is something
    // to draw on, and the section's visibility and sheetWidth() depend on that.
    m_snapshot = picture && !picture->isNull() ? picture : std::nullopt;
    m_canvas->setImage(m_snapshot);
    m_drawing->setVisible(m_snapshot.has_value());
    // The width is fixed before fitting, so that the sheet is fitted at its new width.
    setFixedWidth(sheetWidth());
    fitSheet();
}

bool NoteCaptureSheet::snapEnabled() const
{
    return m_snapSetting->boolValue();
}

void NoteCaptureSheet::setSnapEnabled(bool on)
{
    // Writes only the setting; the canvas and the button's help follow through valueChanged.
    m_snapSetting->setValue(on);
}

int NoteCaptureSheet::sheetWidth() const
{
    // With a picture, 460 less the two margins of 20 leaves the canvas 420 wide.
    return m_snapshot ? 460 : 380;
}

}  // namespace corvallet
