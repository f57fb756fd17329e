/*
 * Builds the dialog that picks a session type, previews the file name for its next take and
 * collects a note, then hands name and note to a callback. The selected type lives in AppState: a
 * click on a row writes it there, and the change signal that comes back redraws the sheet.
 * computeNames() caches one name per type in m_computed, and refresh() paints the widgets from
 * that cache and the app state. The sheet does not fill the cache before its first show event, so
 * until then the output box is hidden and the start button disabled. start() uses the cached name,
 * closes the dialog and leaves the callback to the scheduler.
 */
#include "ui/sessions/SessionSetupSheet.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/sessions/SessionTypeRow.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace corvallet {

namespace {

// The parent owns the line, so callers only have to place it in a layout.
QFrame* sessionSheetDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// Labels draw with WindowText and push buttons with ButtonText, so setting both lets one helper
// serve the labels and the flat Cancel button. It starts from the widget's own palette to keep the
// other roles as they were.
void sessionSheetTint(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

}  // namespace

// Keeps references to the app state and the scheduler, so both must outlive the sheet. refresh()
// dereferences nearly every widget member, which is why it runs last, once all of them exist.
SessionSetupSheet::SessionSetupSheet(AppState& appState, Scheduler& scheduler, StartAction onStart, QWidget* parent)
    : QDialog(parent), m_appState(appState), m_scheduler(scheduler), m_onStart(std::move(onStart))
{
    setWindowTitle(QStringLiteral("New Recording"));
    // Its own height where the screen's free area holds it; on a smaller
    // one (960 x 540 at 200 %) the window's keeper makes it shorter and its
    // fields scroll, the Start and Cancel buttons staying on the screen.
    setFixedWidth(sheetWidth);
    resize(sheetWidth, sheetHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: the record mark and the title at the left.
    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 16, 16, 16);
    const qreal titleSize = Typography::pixelSize(Typography::TextStyle::Title2);
    auto* mark = new PlainLabel(this);
    mark->setPixmap(SymbolIcon::pixmap(QStringLiteral("record.circle.fill"), SymbolIcon::boxSizeForPointSize(titleSize),
                                       Palette::red()));
    header->addWidget(mark);
    auto* title = new PlainLabel(QStringLiteral("New Recording"), this);
    title->setFont(Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold));
    header->addWidget(title);
    header->addStretch(1);
    root->addLayout(header);
    root->addWidget(sessionSheetDivider(this));

    auto* scroll = new QScrollArea(this);
    // The content takes the width of the viewport, so with the horizontal bar off the wrapped
    // labels break their lines instead of running out of sight.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(20);
    column->setAlignment(Qt::AlignTop);

    // The show chip: the show's name in capitals on an accent tint.
    auto* chip = new QFrame(content);
    // The style rule below is tied to this name because QLabel is itself a QFrame: a bare QFrame
    // selector would also give the labels inside the chip their own tinted, rounded box.
    chip->setObjectName(QStringLiteral("showChip"));
    // HexArgb writes the alpha into the colour string; the plain name() would drop it and paint
    // the chip in solid accent.
    chip->setStyleSheet(QStringLiteral("QFrame#showChip { background: %1; border-radius: 8px; }")
                            .arg(Palette::withOpacity(Palette::accent(), 0.10).name(QColor::HexArgb)));
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(12, 6, 12, 6);
    chipRow->setSpacing(8);
    const qreal headline = Typography::pixelSize(Typography::TextStyle::Headline);
    auto* masks = new PlainLabel(chip);
    masks->setPixmap(SymbolIcon::pixmap(QStringLiteral("theatermasks.fill"), SymbolIcon::boxSizeForPointSize(headline),
                                        Palette::accent()));
    chipRow->addWidget(masks);
    m_showChip = new PlainLabel(chip);
    m_showChip->setFont(Typography::monospacedFont(headline, Typography::Weight::Semibold));
    sessionSheetTint(m_showChip, Palette::primary());
    chipRow->addWidget(m_showChip);
    column->addWidget(chip, 0, Qt::AlignLeft);

    // The four types in their fixed order, a divider under each but the last.
    auto* typeBox = new QGroupBox(QStringLiteral("Session Type"), content);
    auto* types = new QVBoxLayout(typeBox);
    types->setSpacing(0);
    const QList<SessionType>& order = allSessionTypes();
    for (SessionType type : order) {
        auto* row = new SessionTypeRow(type, typeBox);
        // Kept by type so that refresh() can match each row with its entry in m_computed.
        m_rows.insert(type, row);
        types->addWidget(row);
        // The row is not marked here. refresh() does that after sessionTypeChanged, so a change of
        // type made elsewhere in the app moves the mark by the same path.
        connect(row, &SessionTypeRow::clicked, this, [this](SessionType chosen) { m_appState.setSessionType(chosen); });
        if (type != order.last()) {
            auto* indented = new QHBoxLayout();
            // 36 lines the divider up with the row's text: the row's left margin of 4, its mark of
            // 22 and its spacing of 10.
            indented->setContentsMargins(36, 0, 0, 0);
            indented->addWidget(sessionSheetDivider(typeBox));
            types->addLayout(indented);
        }
    }
    column->addWidget(typeBox);

    m_outputBox = new QGroupBox(QStringLiteral("Output File"), content);
    auto* output = new QVBoxLayout(m_outputBox);
    output->setContentsMargins(4, 4, 4, 4);
    output->setSpacing(6);
    m_outputFile = new PlainLabel(m_outputBox);
    m_outputFile->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Body)));
    m_outputFile->setWordWrap(true);
    output->addWidget(m_outputFile);
    m_outputFolder = new PlainLabel(m_outputBox);
    m_outputFolder->setFont(Typography::font(Typography::TextStyle::Caption));
    sessionSheetTint(m_outputFolder, Palette::secondary());
    output->addWidget(m_outputFolder);
    // A widget rather than a bare layout, so that the icon and the note can be hidden together
    // with one call.
    m_suffixRow = new QWidget(m_outputBox);
    auto* suffix = new QHBoxLayout(m_suffixRow);
    suffix->setContentsMargins(0, 0, 0, 0);
    suffix->setSpacing(5);
    const qreal caption = Typography::pixelSize(Typography::TextStyle::Caption);
    auto* info = new PlainLabel(m_suffixRow);
    info->setPixmap(SymbolIcon::pixmap(QStringLiteral("info.circle"), SymbolIcon::boxSizeForPointSize(caption),
                                       Palette::accent()));
    suffix->addWidget(info);
    m_suffixNote = new PlainLabel(m_suffixRow);
    m_suffixNote->setFont(Typography::font(Typography::TextStyle::Caption));
    m_suffixNote->setWordWrap(true);
    sessionSheetTint(m_suffixNote, Palette::accent());
    suffix->addWidget(m_suffixNote, 1);
    output->addWidget(m_suffixRow);
    column->addWidget(m_outputBox);

    auto* noteBox = new QGroupBox(QStringLiteral("Recording Note"), content);
    auto* noteColumn = new QVBoxLayout(noteBox);
    noteColumn->setSpacing(8);
    m_note = new QPlainTextEdit(noteBox);
    m_note->setObjectName(QStringLiteral("recordingNote"));
    m_note->setFont(Typography::systemFont(12));
    m_note->setFixedHeight(84);
    m_note->setStyleSheet(QStringLiteral("QPlainTextEdit#recordingNote { padding: 6px; background: %1; "
                                         "border: 1px solid %2; border-radius: 6px; }")
                              .arg(Palette::withOpacity(Palette::white(), 0.05).name(QColor::HexArgb),
                                   Palette::withOpacity(Palette::white(), 0.08).name(QColor::HexArgb)));
    noteColumn->addWidget(m_note);
    auto* noteCaption = new PlainLabel(QStringLiteral("Embedded into the recording file and shown in the recordings list."),
                                   noteBox);
    noteCaption->setFont(Typography::font(Typography::TextStyle::Caption));
    noteCaption->setWordWrap(true);
    sessionSheetTint(noteCaption, Palette::secondary());
    noteColumn->addWidget(noteCaption);
    column->addWidget(noteBox);

    scroll->setWidget(content);
    // The stretch of 1 gives this area all the spare height and makes it the part that shrinks,
    // with the header above and the footer below it keeping their size.
    root->addWidget(scroll, 1);
    root->addWidget(sessionSheetDivider(this));

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(16, 16, 16, 16);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setFlat(true);
    // Push buttons in a QDialog are auto-default, so without this Return would press Cancel while
    // it has the focus.
    m_cancel->setAutoDefault(false);
    sessionSheetTint(m_cancel, Palette::secondary());
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    m_start = new QPushButton(QStringLiteral("Start Recording"), this);
    // Return presses it (only while it is enabled); no key is bound to Cancel.
    m_start->setDefault(true);
    m_start->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; "
                                          "padding: 4px 12px; } QPushButton:disabled { background: %2; }")
                               .arg(Palette::red().name(), Palette::withOpacity(Palette::red(), 0.35).name(QColor::HexArgb)));
    footer->addWidget(m_start);
    root->addLayout(footer);

    connect(m_start, &QPushButton::clicked, this, &SessionSetupSheet::start);
    connect(m_cancel, &QPushButton::clicked, this, &SessionSetupSheet::cancel);
    // Later changes only: the names present when the sheet appears are
    // worked out by the appearance itself.
    connect(&m_appState, &AppState::sessionTypeChanged, this, [this] {
        // Before the first show a change only redraws, and the show event then works the names out
        // once from the latest state. computeNames() ends in refresh(), so both branches repaint.
        if (m_appeared)
            computeNames();
        else
            refresh();
    });
    // The show name goes into every cached name as well as the chip, so once the sheet has
    // appeared a redraw alone would leave the old names standing.
    connect(&m_appState, &AppState::showNameChanged, this, [this] {
        if (m_appeared)
            computeNames();
        else
            refresh();
    });
    // A new folder changes only the folder line, so the cached names are kept.
    connect(&m_appState, &AppState::recordingFolderChanged, this, &SessionSetupSheet::refresh);
    refresh();
}

// Show events can come more than once, for example when a hidden dialog is shown again. m_appeared
// limits this computation to the first; after that the change signals keep the names current.
void SessionSetupSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    computeNames();
}

// QDialog answers Escape with reject(), so the plain key is accepted here and goes no further.
// Other keys must still reach the base class, which is what lets Return press the default button.
void SessionSetupSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Works out a name for every type and not just the selected one, because each row shows its own.
// insert() replaces the entry of an earlier run, so the map holds at most one name per type.
void SessionSetupSheet::computeNames()
{
    const QString showName = m_appState.showName();
    for (SessionType type : allSessionTypes())
        m_computed.insert(type, SessionFilename::next(showName, type, m_appState.defaults()));
    refresh();
}

QString SessionSetupSheet::sessionNote() const
{
    return m_note->toPlainText();
}

// Replaces the whole text. It is taken as plain text, so any markup in it shows literally.
void SessionSetupSheet::setSessionNote(const QString& note)
{
    m_note->setPlainText(note);
}

// Reads the selected type from the app state at the time of the call, so the answer follows a
// change of type even before the sheet is redrawn. The result is a copy and stays valid when
// computeNames() rewrites the cache.
std::optional<SessionFilename> SessionSetupSheet::selectedInfo() const
{
    const auto found = m_computed.constFind(m_appState.sessionType());
    if (found == m_computed.constEnd())
        return std::nullopt;
    return *found;
}

// The name and the note are taken before accept() closes the sheet. The scheduled call holds its
// own copies of the action, the name and the note and captures nothing of the sheet. m_onStart and
// m_scheduler are still read after accept(), so the sheet has to exist until this method returns.
void SessionSetupSheet::start()
{
    // The name worked out for the type selected now, not a fresh one.
    const std::optional<SessionFilename> info = selectedInfo();
    // The button is disabled in this state, but start() is public and can be called without it.
    if (!info)
        return;
    const QString trimmed = m_note->toPlainText().trimmed();
    // "  Act 2 " is passed on as "Act 2", while a note of spaces and line breaks only becomes
    // nullopt rather than an empty string.
    const std::optional<QString> note = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    accept();
    if (!m_onStart)
        return;
    // The action outlives the sheet, which is deleted once it has closed.
    m_scheduler.schedule(std::chrono::milliseconds(startDelayMs),
                         [action = m_onStart, name = *info, note] { action(name, note); });
}

void SessionSetupSheet::cancel()
{
    reject();
}

QString SessionSetupSheet::showChipText() const
{
    return m_showChip->text();
}

bool SessionSetupSheet::showsOutputFile() const
{
    // isHidden() reports the box's own hidden flag, whereas isVisible() would also be false
    // whenever the sheet itself is not on the screen.
    return !m_outputBox->isHidden();
}

QString SessionSetupSheet::outputFileText() const
{
    // The label keeps its last text while the box is hidden, so the box has to be asked first.
    return showsOutputFile() ? m_outputFile->text() : QString();
}

QString SessionSetupSheet::outputFolderText() const
{
    // The label may shorten the path in its middle; its tip holds it whole.
    return showsOutputFile() ? m_outputFolder->toolTip() : QString();
}

QString SessionSetupSheet::suffixNoteText() const
{
    // The row has its own hidden flag, which does not change when the box around it is hidden,
    // hence the two checks.
    return showsOutputFile() && !m_suffixRow->isHidden() ? m_suffixNote->text() : QString();
}

// The minutes are fixed wording and not read from the naming rule, so a change to that rule's
// window has to be repeated here. Every type other than show gets the "session" wording.
QString SessionSetupSheet::suffixNote(SessionType selected, qint64 letterIndex)
{
    const bool show = selected == SessionType::show;
    return QStringLiteral("Within %1-min window of the last %2, suffix '%3' added automatically.")
        .arg(show ? QStringLiteral("59") : QStringLiteral("35"), show ? QStringLiteral("show") : QStringLiteral("session"),
             SessionFilename::letterSuffix(letterIndex));
}

// Writes only to widgets, so it can be called at any time and any number of times. The rows are
// updated first because they show their names even when the selected type has none.
void SessionSetupSheet::refresh()
{
    m_showChip->setText(m_appState.showName().toUpper());
    const SessionType selected = m_appState.sessionType();
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        it.value()->setSelected(it.key() == selected);
        const auto found = m_computed.constFind(it.key());
        // A type without a cached name gets nullopt, which hides the row's file name and badge.
        it.value()->setInfo(found == m_computed.constEnd() ? std::nullopt : std::optional<SessionFilename>(*found));
    }
    const std::optional<SessionFilename> info = selectedInfo();
    // The box and the start button follow the same condition, so the button is enabled only while
    // the name it would use is on display.
    m_outputBox->setHidden(!info);
    m_start->setEnabled(info.has_value());
    // The labels below keep their old texts on this path; the text getters return an empty string
    // while the box is hidden.
    if (!info)
        return;
    // The extension the take will get: ".mov" for ProRes, ".mp4" otherwise.
    m_outputFile->setText(info->filename + QLatin1Char('.') + m_appState.recordingFileExtension());
    const QString folder = m_appState.recordingFolder().toLocalFile();
    // Shortened to 520 - 80 = 440 pixels, measured with the label's own font, so the font has to
    // be set before the first refresh.
    m_outputFolder->setText(
        m_outputFolder->fontMetrics().elidedText(folder, Qt::ElideMiddle, sheetWidth - 80));
    m_outputFolder->setToolTip(plainToolTip(folder));
    // Tests whether an index is present and not its value, so an index of 0 still shows the row.
    m_suffixRow->setHidden(!info->letterIndex);
    m_suffixNote->setText(info->letterIndex ? suffixNote(selected, *info->letterIndex) : QString());
}

}  // namespace corvallet
