/*
 * Collects the options for exporting a cue list and hands them to the caller's callback when
 * Export is clicked. The settings store is the state between the parts: the format control and
 * number fields write to it, and format(), sequence(), firstCue(), step() and fade() read from it
 * with fallbacks. refresh() derives the visible fields and texts from the stored format, so it has
 * to run after each format change. Typed numbers pass parseField() before they are stored, and
 * limits the export needs are applied only at the hand-over.
 */
#include "ui/exportsheets/CueListExportSheet.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/UserDefaults.h"
#include "ui/exportsheets/ExportSheetStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace corvallet {

namespace {

// These keys are where the choices persist; renaming one makes the sheet fall back to its default
// for that value.
const QString kCueExportFormatKey = QStringLiteral("cueExport.format");
const QString kCueExportSequenceKey = QStringLiteral("cueExport.sequence");
const QString kCueExportFirstCueKey = QStringLiteral("cueExport.firstCue");
const QString kCueExportStepKey = QStringLiteral("cueExport.step");
const QString kCueExportFadeKey = QStringLiteral("cueExport.fade");

// Formats with two decimals in the user's locale, then strips trailing zeros and a separator left
// bare: 1.50 becomes "1.5", 2.00 becomes "2". The zero in "10.00" survives because the match has
// to reach the end of the text and starts at the separator.
QString cueListFieldText(double value)
{
    return QLocale().toString(value, 'f', 2).remove(QRegularExpression(QStringLiteral("[.,]?0+$")));
}

}  // namespace

CueListExportSheet::CueListExportSheet(int cuepointCount, UserDefaults& defaults, Export onExport, QWidget* parent)
    : QDialog(parent), m_count(cuepointCount), m_defaults(defaults), m_onExport(std::move(onExport))
{
    setObjectName(QStringLiteral("CueListExportSheet"));
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    auto* glyph = new PlainLabel;
    glyph->setPixmap(SymbolIcon::pixmap(QStringLiteral("list.number"), SymbolIcon::boxSizeForPointSize(17),
                                        Palette::accent(), devicePixelRatioF()));
    title->addWidget(glyph);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ExportSheetStyle::text(tr("Export Cue List"), Typography::font(Typography::TextStyle::Headline),
                                             Palette::primary()));
    titles->addWidget(ExportSheetStyle::text(countText(cuepointCount), Typography::monospacedFont(11), Palette::secondary()));
    title->addLayout(titles);
    title->addStretch(1);
    column->addLayout(title);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* formatBlock = new QVBoxLayout;
    formatBlock->setSpacing(6);
    m_format = new SegmentedControl;
    // Each segment carries the format's raw value as its tag, the same string that is stored, so a
    // stored setting can be matched to a segment without relying on the segment order.
    for (const CueExportFormat format : allCueExportFormats())
        m_format->addSegment(label(format), rawValue(format));
    // The store is written before refresh(), which reads the format back from it; the other way
    // round the sheet would show the texts of the previous format.
    connect(m_format, &SegmentedControl::activated, this, [this](int index) {
        m_defaults.set(kCueExportFormatKey, m_format->segments().value(index).tag.toString());
        refresh();
    });
    formatBlock->addWidget(m_format);
    m_description = ExportSheetStyle::text(QString(), Typography::systemFont(11), Palette::secondary());
    m_description->setWordWrap(true);
    formatBlock->addWidget(m_description);
    column->addLayout(formatBlock);

    auto* numbering = new QHBoxLayout;
    numbering->setSpacing(16);
    // Wraps a field, its caption and an optional unit in one widget, so that refresh() can hide
    // them together. The caption is created empty and passed out through labelOut, because the
    // sequence caption depends on the format and is set later.
    const auto fieldColumn = [this](QLabel*& labelOut, QLineEdit* field, const QString& unit) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        labelOut = ExportSheetStyle::text(QString(), Typography::systemFont(10, Typography::Weight::Semibold), Palette::secondary());
        layout->addWidget(labelOut);
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(field);
        if (!unit.isEmpty())
            row->addWidget(ExportSheetStyle::text(unit, Typography::systemFont(10), Palette::tertiary()));
        layout->addLayout(row);
        return box;
    };
    // Sequence is the only whole-number field. First cue and step start at 1 and fade at 0 while
    // nothing is stored, matching the fallbacks of the getters below.
    m_sequence = numberField(kCueExportSequenceKey, 1, true);
    m_firstCue = numberField(kCueExportFirstCueKey, 1, false);
    m_step = numberField(kCueExportStepKey, 1, false);
    m_fade = numberField(kCueExportFadeKey, 0, false);
    QLabel* firstLabel = nullptr;
    QLabel* stepLabel = nullptr;
    QLabel* fadeLabel = nullptr;
    m_sequenceColumn = fieldColumn(m_sequenceLabel, m_sequence, QString());
    numbering->addWidget(m_sequenceColumn);
    numbering->addWidget(fieldColumn(firstLabel, m_firstCue, QString()));
    numbering->addWidget(fieldColumn(stepLabel, m_step, QString()));
    m_fadeColumn = fieldColumn(fadeLabel, m_fade, QStringLiteral("sec"));
    numbering->addWidget(m_fadeColumn);
    firstLabel->setText(QStringLiteral("First cue"));
    stepLabel->setText(QStringLiteral("Step"));
    fadeLabel->setText(QStringLiteral("Fade"));
    numbering->addStretch(1);
    column->addLayout(numbering);

    auto* notes = new QVBoxLayout;
    notes->setSpacing(4);
    m_note = ExportSheetStyle::text(QString(), Typography::systemFont(11), Palette::secondary());
    m_note->setWordWrap(true);
    m_instruction = ExportSheetStyle::text(QString(), Typography::monospacedFont(11), Palette::tertiary());
    m_instruction->setWordWrap(true);
    notes->addWidget(m_note);
    notes->addWidget(m_instruction);
    column->addLayout(notes);
    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"));
    // Keeps Return from triggering Cancel, since push buttons in a dialog are auto-default
    // otherwise.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_export = new QPushButton(tr("Export…"));
    ExportSheetStyle::makeProminent(m_export);
    // Takes the values from the store, not from the line edits, so an entry counts once
    // editingFinished has saved it. Limits are applied here: a sequence of -4 goes out as 1, a
    // step of 0 or below as 0.001 and a fade of -2 as 0. The first cue is passed unchanged. All
    // five values are handed over for each format, including one whose field is hidden. The
    // callback runs before accept(), and an empty one is skipped because calling it would throw.
    connect(m_export, &QPushButton::clicked, this, [this] {
        // The values as handed over; the stored settings keep what was typed.
        if (m_onExport)
            m_onExport(format(), std::max<qint64>(sequence(), 1), firstCue(), std::max(step(), 0.001),
                       fade() < 0 ? 0.0 : fade());
        accept();
    });
    footer->addWidget(m_cancel);
    footer->addWidget(m_export);
    column->addLayout(footer);
    // Comes last because it fills labels and shows or hides columns that have to exist by now.
    refresh();
}

// Creates a field that shows its stored value and saves on editingFinished, not on each keystroke,
// so a half-typed number never reaches the store. The key decides which setting it edits;
// isSequence switches storage from double to integer and adds the range check of
// sequenceFromTyped().
QLineEdit* CueListExportSheet::numberField(const QString& key, double fallback, bool isSequence)
{
    auto* field = new QLineEdit;
    field->setFixedWidth(62);
    field->setAlignment(Qt::AlignRight);
    field->setFont(Typography::monospacedFont(12));
    const double stored = isSequence ? double(m_defaults.integerValue(key).value_or(qint64(fallback)))
                                     : m_defaults.doubleValue(key).value_or(fallback);
    field->setText(cueListFieldText(stored));
    connect(field, &QLineEdit::editingFinished, this, [this, field, key, isSequence] {
        // Text that doesn't parse is dropped without a message. A sequence can also parse and
        // still be refused, in which case nothing is written either.
        const std::optional<double> typed = parseField(field->text());
        if (typed) {
            if (!isSequence)
                m_defaults.set(key, *typed);
            else if (const std::optional<qint64> sequence = sequenceFromTyped(*typed))
                m_defaults.set(key, *sequence);
        }
        // A refused entry goes back to the stored value.
        const double shown = isSequence ? double(this->sequence()) : m_defaults.doubleValue(key).value_or(0);
        // Rewriting the text also normalises accepted input: a sequence typed as 7.9 is stored as
        // 7 and then shown as "7".
        field->setText(cueListFieldText(shown));
    });
    return field;
}

// Falls back twice: to "csv" when nothing is stored, and to the csv format when the stored string
// names no known one.
CueExportFormat CueListExportSheet::format() const
{
    return cueExportFormatFromRawValue(m_defaults.stringValue(kCueExportFormatKey).value_or(QStringLiteral("csv")))
        .value_or(CueExportFormat::csv);
}

// Clamps to the int range because the store may hold any 64-bit number. Zero and negative values
// pass through here; the export handler raises them to 1.
qint64 CueListExportSheet::sequence() const
{
    const qint64 stored = m_defaults.integerValue(kCueExportSequenceKey).value_or(1);
    return std::clamp<qint64>(stored, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// A stored infinity or NaN is replaced by the default, so neither reaches the export. step() and
// fade() do the same.
double CueListExportSheet::firstCue() const
{
    const double value = m_defaults.doubleValue(kCueExportFirstCueKey).value_or(1);
    return std::isfinite(value) ? value : 1;
}

double CueListExportSheet::step() const
{
    const double value = m_defaults.doubleValue(kCueExportStepKey).value_or(1);
    return std::isfinite(value) ? value : 1;
}

double CueListExportSheet::fade() const
{
    const double value = m_defaults.doubleValue(kCueExportFadeKey).value_or(0);
    return std::isfinite(value) ? value : 0;
}

// Reads the number by the user's locale, the counterpart of cueListFieldText(): with a German
// locale "1,5" gives 1.5. Surrounding blanks are ignored; empty text or words give no value.
std::optional<double> CueListExportSheet::parseField(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    // Guards against input that converts but isn't a finite number, such as "inf" or "nan".
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Cuts off the fraction and raises anything below 2 to 1: 12.9 gives 12, while 0.4 and -5 give 1.
// A number beyond the int range, such as 3000000000, gives no value, so the stored sequence stays
// as it was.
std::optional<qint64> CueListExportSheet::sequenceFromTyped(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // The range is checked while the value is still a double, because converting one that doesn't
    // fit the integer type is undefined behaviour.
    const double whole = std::trunc(value);
    if (whole > double(std::numeric_limits<int>::max()) || whole < double(std::numeric_limits<int>::min()))
        return std::nullopt;
    return whole < 2 ? 1 : qint64(whole);
}

// A new format needs a case here, in description() and in importInstruction(); without one it gets
// empty texts. It also has to be placed in showsSequence(), or it is treated as a format with a
// fade.
QString CueListExportSheet::label(CueExportFormat format)
{
    switch (format) {
    case CueExportFormat::csv:
        return QStringLiteral("Spreadsheet");
    case CueExportFormat::ma2:
        return QStringLiteral("grandMA2");
    case CueExportFormat::ma3:
        return QStringLiteral("grandMA3");
    case CueExportFormat::eos:
        return QStringLiteral("ETC Eos");
    case CueExportFormat::cuepoints:
        return QStringLiteral("CuePoints");
    }
    return {};
}

QString CueListExportSheet::description(CueExportFormat format)
{
    switch (format) {
    case CueExportFormat::csv:
        return QStringLiteral("A spreadsheet to read and mark up. Nothing goes to a desk.");
    case CueExportFormat::ma2:
    case CueExportFormat::ma3:
        return QStringLiteral("A macro. Run it on the desk and it builds the cues for you.");
    case CueExportFormat::eos:
        return QStringLiteral("A showfile. Import it and the cues are in the list.");
    case CueExportFormat::cuepoints:
        return QStringLiteral("One timecoded spreadsheet per recorded timecode section, each for one CuePoints track.");
    }
    return {};
}

// No value means there is nothing to import, and refresh() then hides the instruction line instead
// of leaving an empty one.
std::optional<QString> CueListExportSheet::importInstruction(CueExportFormat format)
{
    switch (format) {
    case CueExportFormat::csv:
        return std::nullopt;
    case CueExportFormat::ma2:
    case CueExportFormat::ma3:
        return QStringLiteral("On the desk: Import.");
    case CueExportFormat::eos:
        return QStringLiteral("On the desk: File \u25b8 Import \u25b8 ASCII Show File.");
    case CueExportFormat::cuepoints:
        return QStringLiteral("In CuePoints, per track: File \u25b8 Import CuePoints From File \u25b8 To Current Track "
                              "Comma Separated…, then match Timecode, Cue Name, Cue ID and Fade. Set the track's "
                              "timecode offset first.");
    }
    return std::nullopt;
}

// Warns about overwriting and names the target in the desk's own term. Twelve cuepoints for
// grandMA3 read "Builds 12 empty cues" and "that sequence"; one for Eos reads "1 empty cue" and
// "that cue list". refresh() uses it only for formats that show the sequence field.
QString CueListExportSheet::destinationNote(CueExportFormat format, int cuepointCount)
{
    const QString count = cuepointCount == 1 ? QStringLiteral("1 empty cue")
                                             : QString::number(cuepointCount) + QStringLiteral(" empty cues");
    const QString target = format == CueExportFormat::eos ? QStringLiteral("cue list") : QStringLiteral("sequence");
    return QStringLiteral("Builds ") + count + QStringLiteral(" for you to program into. Anything already in that ")
           + target + QStringLiteral(" is overwritten, so pick one you know is free.");
}

QString CueListExportSheet::countText(int cuepointCount)
{
    if (cuepointCount == 1)
        return QStringLiteral("1 cuepoint");
    return QString::number(cuepointCount) + QStringLiteral(" cuepoints");
}

// True for the desk formats, whose cues go into a numbered sequence or cue list. refresh() also
// picks the note under the fields by it.
bool CueListExportSheet::showsSequence() const
{
    const CueExportFormat f = format();
    return f == CueExportFormat::ma2 || f == CueExportFormat::ma3 || f == CueExportFormat::eos;
}

// The exact opposite of showsSequence(), so one of the two columns is visible at a time, never
// both or neither.
bool CueListExportSheet::showsFade() const
{
    return !showsSequence();
}

// Brings the format-dependent parts in line with the store. It leaves the number fields' texts
// alone, so switching formats doesn't alter what they hold.
void CueListExportSheet::refresh()
{
    const CueExportFormat f = format();
    // A stored value naming no format selects no segment but acts as the spreadsheet.
    m_format->setCurrentTag(m_defaults.stringValue(kCueExportFormatKey).value_or(QStringLiteral("csv")));
    m_description->setText(description(f));
    m_sequenceColumn->setVisible(showsSequence());
    // The same field and stored number serve all desk formats; only the caption changes, to "Cue
    // list" for Eos.
    m_sequenceLabel->setText(f == CueExportFormat::eos ? QStringLiteral("Cue list") : QStringLiteral("Sequence"));
    m_fadeColumn->setVisible(showsFade());
    m_note->setText(showsSequence() ? destinationNote(f, m_count)
                                    : tr("Cuepoints without a fade of their own use this one."));
    const std::optional<QString> instruction = importInstruction(f);
    m_instruction->setText(instruction.value_or(QString()));
    m_instruction->setVisible(instruction.has_value());
}

}  // namespace corvallet
