/*
 * A modal-style form over the exporter: it gathers clip lengths, cuepoint choice and audio
 * routing, shows an estimate of the reel's length, and runs one render at a time. The clip lengths
 * and the routing are written to the user defaults as they change, while the cuepoint choice and
 * the custom tracks live only as long as the sheet. Each setter stores its value and then
 * refreshes the widgets or signals the audio control, so the display is derived from state and not
 * kept beside it. Exporting goes from the save panel to the exporter; success closes the sheet,
 * failure leaves it open with a message.
 */
#include "ui/notes/NotesReelSheet.h"
#include "ui/kit/PlainLabel.h"

#include "platform/desktop/Workspace.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/media/MoviePlayer.h"
#include "ui/exportsheets/ExportAudioRoutingPicker.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/notes/AnnotationDrawing.h"
#include "ui/notes/DepartmentColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

namespace {

using Choice = ExportAudioRouting::Choice;

// Pairs each routing with the text it is stored as, read in both directions by routingFromRaw and
// routingRaw. Changing a text here makes a choice already stored under the old one read back as
// programDualMono.
const QList<std::pair<Choice, QString>>& notesReelRoutings()
{
    static const QList<std::pair<Choice, QString>> routings{
        {Choice::programDualMono, QStringLiteral("programDualMono")},
        {Choice::programAndTimecode, QStringLiteral("programAndTimecode")},
        {Choice::program, QStringLiteral("program")},
        {Choice::allTracks, QStringLiteral("allTracks")},
        {Choice::custom, QStringLiteral("custom")},
    };
    return routings;
}

// Stored seconds that are not a finite number fall back to the default.
double notesReelSeconds(const UserDefaults& defaults, const char* key)
{
    // A key that was never stored takes the same fallback. The result must be finite because the
    // constructor clamps it, and std::clamp would let a NaN through.
    const std::optional<double> stored = defaults.doubleValue(QString::fromLatin1(key));
    return stored && std::isfinite(*stored) ? *stored : 5.0;
}

// Changes only the text colour, on a copy of the widget's palette that is then set back; the other
// palette roles stay as they were.
void notesReelTint(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

}  // namespace

NotesReelSheet::NotesReelSheet(QList<NoteEvent> notes, QString videoPath, QString showName, UserDefaults& defaults,
                               FilePanels& panels, Services services, QWidget* parent)
    : QDialog(parent),
      m_notes(std::move(notes)),
      m_videoPath(std::move(videoPath)),
      m_showName(std::move(showName)),
      m_defaults(defaults),
      m_panels(panels),
      m_services(std::move(services))
{
    setObjectName(QStringLiteral("notesReelSheet"));
    setWindowTitle(QStringLiteral("Export Notes Reel"));
    setFixedWidth(460);
    // Unset services are filled in before anything can run, since loadTrackCount calls
    // countAudioTracks without testing it.
    if (!m_services.countAudioTracks)
        m_services.countAudioTracks = &NotesReelSheet::movieAudioTrackCount;
    if (!m_services.reveal)
        m_services.reveal = [](const QString& path) { Workspace::shared().revealFile(path); };
    // Owned by the sheet, so it is destroyed with it.
    m_exporter = new NotesReelExporter(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    auto* title = new PlainLabel(QStringLiteral("Export Notes Reel"), this);
    title->setFont(Typography::systemFont(14, Typography::Weight::Semibold));
    column->addWidget(title);
    auto* about = new PlainLabel(QStringLiteral("One video: a few seconds around every note, in show order, with the note "
                                            "and its department on screen. Made for playing the notes session "
                                            "instead of reading it."),
                             this);
    about->setWordWrap(true);
    about->setFont(Typography::systemFont(11));
    notesReelTint(about, Palette::secondary());
    column->addWidget(about);

    auto* timing = new QHBoxLayout;
    timing->setSpacing(12);
    timing->addWidget(new PlainLabel(QStringLiteral("Before each note"), this));
    m_before = new QDoubleSpinBox(this);
    m_before->setObjectName(QStringLiteral("reelBefore"));
    timing->addWidget(m_before);
    timing->addWidget(new PlainLabel(QStringLiteral("After"), this));
    m_after = new QDoubleSpinBox(this);
    m_after->setObjectName(QStringLiteral("reelAfter"));
    timing->addWidget(m_after);
    // The range has to be set before the values below: a QDoubleSpinBox starts with a maximum of
    // 99.99 and would cut a stored 120 down to that.
    for (QDoubleSpinBox* field : {m_before, m_after}) {
        // Finite by construction; the locale's own decimal separator.
        field->setRange(0, 3600);
        // The box rounds what it is given to one decimal, so 2.26 becomes 2.3; the setters
        // therefore store the box's value and not their argument.
        field->setDecimals(1);
        field->setFixedWidth(60);
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }
    // A stored value outside the range is pulled to its edge: -3 gives 0 and 5000 gives 3600. The
    // change signals are not connected yet, so opening the sheet writes nothing to the defaults.
    m_before->setValue(std::clamp(notesReelSeconds(defaults, kBeforeKey), 0.0, 3600.0));
    m_after->setValue(std::clamp(notesReelSeconds(defaults, kAfterKey), 0.0, 3600.0));
    auto* seconds = new PlainLabel(QStringLiteral("seconds"), this);
    seconds->setFont(Typography::systemFont(11));
    notesReelTint(seconds, Palette::secondary());
    timing->addWidget(seconds);
    timing->addStretch(1);
    column->addLayout(timing);

    m_cuepoints = new QCheckBox(QStringLiteral("Include cuepoints"), this);
    m_cuepoints->setObjectName(QStringLiteral("reelCuepoints"));
    m_cuepoints->setFont(Typography::systemFont(11));
    column->addWidget(m_cuepoints);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // The export sheets' audio routing control over this sheet's choices;
    // the track names are not read here, so the tracks are "Track n".
    ExportAudioRoutingPicker::Inputs audio;
    // The picker keeps no routing for the sheet: it reads through these bindings and writes
    // through the sheet's setters, which emit audioChanged.
    audio.routing = Binding<ExportAudioRouting::Choice>(
        [this] { return audioRouting(); }, [this](const ExportAudioRouting::Choice& choice) { setAudioRouting(choice); });
    audio.customIndices = Binding<QSet<int>>([this] { return m_custom; },
                                             [this](const QSet<int>& chosen) { setCustomAudioIndices(chosen); });
    audio.trackCount = [this] { return m_trackCount; };
    audio.isLoading = [this] { return m_loadingAudio; };
    // The context object bounds the connection: it ends when either the context or the sheet is
    // destroyed, so onChange is not called for a picker that is gone.
    audio.observe = [this](const QObject* context, std::function<void()> onChange) {
        return connect(this, &NotesReelSheet::audioChanged, context, [onChange = std::move(onChange)] { onChange(); });
    };
    m_audio = new ExportAudioRoutingPicker(std::move(audio), this);
    column->addWidget(m_audio);

    m_estimate = new PlainLabel(this);
    m_estimate->setObjectName(QStringLiteral("reelEstimate"));
    m_estimate->setFont(Typography::monospacedFont(11));
    notesReelTint(m_estimate, Palette::secondary());
    column->addWidget(m_estimate);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("reelProgress"));
    // Progress is shown in thousandths, so refresh turns an exporter progress of 0.256 into 256.
    m_progress->setRange(0, 1000);
    column->addWidget(m_progress);
    m_rendering = new PlainLabel(QStringLiteral("Rendering\u2026 captions are burned in, so this one re-encodes."), this);
    m_rendering->setFont(Typography::systemFont(10));
    notesReelTint(m_rendering, Palette::tertiary());
    column->addWidget(m_rendering);
    m_statusLabel = new PlainLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("reelStatus"));
    // The label shows error messages from the exporter; as plain text, angle brackets in them
    // appear as written and are not read as markup.
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setFont(Typography::systemFont(11));
    notesReelTint(m_statusLabel, Palette::orange());
    column->addWidget(m_statusLabel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("reelCancel"));
    // Push buttons in a QDialog are auto-default, so a focused Cancel would take the Enter key;
    // without that, Enter stays with Export.
    cancel->setAutoDefault(false);
    m_export = new QPushButton(QStringLiteral("Export\u2026"), this);
    m_export->setObjectName(QStringLiteral("reelExport"));
    m_export->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_export);
    column->addLayout(buttons);

    // Connected after the initial values are set and before the first refresh, which needs every
    // widget above to exist.
    connect(m_before, &QDoubleSpinBox::valueChanged, this, [this](double value) { setBefore(value); });
    connect(m_after, &QDoubleSpinBox::valueChanged, this, [this](double value) { setAfter(value); });
    connect(m_cuepoints, &QCheckBox::toggled, this, [this](bool on) { setIncludeCuepoints(on); });
    connect(cancel, &QPushButton::clicked, this, &NotesReelSheet::cancelExport);
    connect(m_export, &QPushButton::clicked, this, &NotesReelSheet::startExport);
    connect(m_exporter, &NotesReelExporter::exportingChanged, this, &NotesReelSheet::refresh);
    connect(m_exporter, &NotesReelExporter::progressChanged, this, &NotesReelSheet::refresh);
    refresh();
}

NotesReelSheet::~NotesReelSheet() = default;

// The one place that decides which notes are in the reel. The estimate, the Export button's state
// and the export itself all call it, so the number shown matches the number of entries sent to the
// exporter.
QList<NoteEvent> NotesReelSheet::reelNotes(const QList<NoteEvent>& notes, bool includeCuepoints)
{
    QList<NoteEvent> kept;
    for (const NoteEvent& note : notes)
        if (includeCuepoints || note.markerKind != MarkerKind::cuepoint)
            kept.append(note);
    // Stable, so notes at the same time keep their given order: times 12, 5, 5 become the first 5,
    // the second 5, then 12.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return kept;
}

// Turns a note into what the exporter draws. A cuepoint gets a fixed label, colour and symbol, and
// its category is ignored; other notes take all three from their category.
NotesReelEntry NotesReelSheet::reelEntry(const NoteEvent& note)
{
    NotesReelEntry entry;
    entry.time = note.videoTimestamp;
    entry.text = note.text;
    if (note.markerKind == MarkerKind::cuepoint) {
        entry.department = QStringLiteral("CUEPOINT");
        entry.colour = Palette::green();
        entry.symbolName = QStringLiteral("megaphone.fill");
    } else {
        entry.department = displayName(note.category);
        entry.colour = resolvedColor(note.category, {});
        entry.symbolName = symbolName(note.category);
    }
    // The first of lockedTime and ltcTimecode that is more than white space wins, trimmed; with
    // neither, dashes stand in so that the caption's time is not blank.
    QString label = note.lockedTime.trimmed();
    if (label.isEmpty())
        label = note.ltcTimecode.trimmed();
    entry.timeLabel = label.isEmpty() ? QStringLiteral("--:--:--:--") : label;
    entry.author = note.author;
    entry.annotation = note.annotation.value_or(QList<AnnotationShape>());
    return entry;
}

// Whole seconds per note times the number of notes. The fraction is dropped before multiplying:
// 2.5 before and 2.4 after make 4, so ten notes give 40 and not 49.
qint64 NotesReelSheet::estimatedSeconds(qsizetype notes, double before, double after)
{
    const double sum = std::trunc(before + after);
    if (!std::isfinite(sum))
        return 0;
    // Converting a double outside the range of qint64 is undefined behaviour, so the product is
    // held to a limit just under 2^63, about 9.22e18.
    const double total = sum * static_cast<double>(notes);
    constexpr double limit = 9.2e18;
    return static_cast<qint64>(std::clamp(total, -limit, limit));
}

// Thirteen notes and 130 seconds read "13 notes → about 2m 10s of reel". Only a count of 1 drops
// the plural, so zero reads "0 notes". Minutes are not carried into hours.
QString NotesReelSheet::estimateText(qsizetype notes, qint64 seconds)
{
    return QString::number(notes) + QStringLiteral(" note") + (notes == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" \u2192 about ") + QString::number(seconds / 60) + QStringLiteral("m ")
        + QString::number(seconds % 60) + QStringLiteral("s of reel");
}

QString NotesReelSheet::suggestedFileName(const QString& showName, const QString& videoPath)
{
    const QString base = showName.isEmpty() ? QFileInfo(videoPath).completeBaseName() : showName;
    return base + QStringLiteral(" - Notes Reel.mp4");
}

// Text that matches no entry, including the empty text passed when nothing is stored, gives
// programDualMono.
ExportAudioRouting::Choice NotesReelSheet::routingFromRaw(const QString& raw)
{
    for (const auto& [choice, text] : notesReelRoutings())
        if (text == raw)
            return choice;
    return Choice::programDualMono;
}

// The inverse of routingFromRaw; a choice missing from the table is written as programDualMono,
// the same fallback as on reading.
QString NotesReelSheet::routingRaw(ExportAudioRouting::Choice choice)
{
    for (const auto& [candidate, text] : notesReelRoutings())
        if (candidate == choice)
            return text;
    return QStringLiteral("programDualMono");
}

// The default for the countAudioTracks service. It is static and uses no sheet state, because
// loadTrackCount runs it on a folder queue. A movie that cannot be read counts as 0, the same as
// one without audio.
int NotesReelSheet::movieAudioTrackCount(const QString& moviePath)
{
    const Expected<MovieItemInfo> info = MoviePlayer::loadItemInfo(moviePath);
    if (!info)
        return 0;
    return static_cast<int>(std::count_if(info->tracks.begin(), info->tracks.end(), [](const MovieTrack& track) {
        return track.kind == MovieTrack::Kind::audio;
    }));
}

double NotesReelSheet::before() const
{
    return m_before->value();
}

double NotesReelSheet::after() const
{
    return m_after->value();
}

ExportAudioRouting::Choice NotesReelSheet::audioRouting() const
{
    // There is no member copy of the routing: each call reads the defaults, so setAudioRouting
    // only has to store.
    return routingFromRaw(m_defaults.stringValue(QString::fromLatin1(kRoutingKey)).value_or(QString()));
}

void NotesReelSheet::setBefore(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    // Setting the box emits valueChanged, which calls this method again with the box's own value;
    // the comparison ends the recursion there.
    if (m_before->value() != seconds)
        m_before->setValue(seconds);
    // Stores what the box accepted: an argument of 4000 is held, and so stored, as 3600.
    m_defaults.set(QString::fromLatin1(kBeforeKey), m_before->value());
    refresh();
}

// Works as setBefore does, including the nested call and storing the box's accepted value.
void NotesReelSheet::setAfter(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    if (m_after->value() != seconds)
        m_after->setValue(seconds);
    m_defaults.set(QString::fromLatin1(kAfterKey), m_after->value());
    refresh();
}

void NotesReelSheet::setIncludeCuepoints(bool on)
{
    // Set before the checkbox, whose toggled signal calls back in here and then finds both already
    // equal. The choice is not written to the defaults.
    m_includeCuepoints = on;
    if (m_cuepoints->isChecked() != on)
        m_cuepoints->setChecked(on);
    refresh();
}

void NotesReelSheet::setAudioRouting(ExportAudioRouting::Choice choice)
{
    // Stored before the signal, because listeners read the routing back from the defaults.
    m_defaults.set(QString::fromLatin1(kRoutingKey), routingRaw(choice));
    emit audioChanged();
    refresh();
}

void NotesReelSheet::setCustomTrack(int index, bool on)
{
    // Edits a copy and hands it to setCustomAudioIndices, which compares it with the current set;
    // adding a track already chosen thus signals nothing.
    QSet<int> chosen = m_custom;
    if (on)
        chosen.insert(index);
    else
        chosen.remove(index);
    setCustomAudioIndices(chosen);
}

void NotesReelSheet::setCustomAudioIndices(const QSet<int>& indices)
{
    // Without this, a listener that writes the same set back would cause another signal. No
    // refresh follows a change, as nothing refresh draws depends on the chosen tracks.
    if (m_custom == indices)
        return;
    m_custom = indices;
    emit audioChanged();
}

void NotesReelSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Showing the sheet again is harmless, since the load starts only once.
    loadTrackCount();
}

void NotesReelSheet::loadTrackCount()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    // The queued work gets copies of the service and the path and touches no member. The sheet may
    // be destroyed while the count runs, so the posted step checks the pointer before it writes
    // anything.
    QPointer<NotesReelSheet> self(this);
    const auto count = m_services.countAudioTracks;
    const QString path = m_videoPath;
    FolderQueues::run(FolderQueues::folderOf(path), [self, handBack = m_handBack.way(), count, path] {
        const int tracks = std::max(0, count(path));
        handBack.post([self, tracks] {
            if (!self)
                return;
            // Count, loading flag and default track are all set before audioChanged, as the picker
            // reads them through its bindings when told of the change.
            self->m_trackCount = tracks;
            self->m_loadingAudio = false;
            // With at least one track and nothing chosen yet, the first becomes the custom choice;
            // a choice made while loading is kept.
            if (self->m_custom.isEmpty() && tracks >= 1)
                self->m_custom.insert(0);
            emit self->audioChanged();
            self->refresh();
        });
    });
}

// Recomputes everything shown from the current state, so it can be called after any change and as
// often as needed. It sets none of the input fields and so does not trigger the setters.
void NotesReelSheet::refresh()
{
    const qsizetype count = reelNotes(m_notes, m_includeCuepoints).size();
    m_estimate->setText(estimateText(count, estimatedSeconds(count, before(), after())));
    const bool exporting = m_exporter->exporting();
    m_progress->setVisible(exporting);
    m_rendering->setVisible(exporting);
    m_progress->setValue(static_cast<int>(std::lround(std::clamp(m_exporter->progress(), 0.0, 1.0) * 1000)));
    m_statusLabel->setVisible(m_status.has_value());
    m_statusLabel->setText(m_status.value_or(QString()));
    m_export->setText(exporting ? QStringLiteral("Exporting\u2026") : QStringLiteral("Export\u2026"));
    // Zero notes is possible even with a full list: if all are cuepoints and the box is unticked,
    // nothing can be exported.
    m_export->setEnabled(!exporting && count > 0);
}

void NotesReelSheet::startExport()
{
    // Checked here as well as through the button's state, since the method can be called without
    // the button.
    if (m_exporter->exporting() || reelNotes(m_notes, m_includeCuepoints).isEmpty())
        return;
    FilePanels::SaveOptions options;
    options.suggestedName = suggestedFileName(m_showName, m_videoPath);
    options.allowedExtensions = {QStringLiteral("mp4")};
    // The panel answers later, when the sheet may be gone. A dismissed panel returns without
    // touching the status, so an earlier failure message stays. Notes, timing and routing are read
    // at the answer, not when the panel opened.
    QPointer<NotesReelSheet> self(this);
    m_panels.beginSavePanel(options, this, [self](const FilePanels::SaveResult& chosen) {
        if (!self || !chosen || chosen->isEmpty())
            return;
        QList<NotesReelEntry> entries;
        for (const NoteEvent& note : reelNotes(self->m_notes, self->m_includeCuepoints))
            entries.append(reelEntry(note));
        // Clears the message of an earlier failed run, so it does not stand beside the new
        // render's progress.
        self->m_status.reset();
        QList<int> custom(self->m_custom.begin(), self->m_custom.end());
        const ExportAudioRouting::SourceTracks tracks =
            ExportAudioRouting::sourceTracks(self->audioRouting(), self->m_trackCount, {}, custom);
        NotesReelExporter::Request request;
        request.source = self->m_videoPath;
        request.entries = entries;
        request.audioTrackIndices = tracks.tracks;
        request.dualMono = tracks.dualMono;
        request.destination = *chosen;
        request.before = self->before();
        request.after = self->after();
        NotesReelExporter::Services services;
        services.annotationPath = [](const QList<AnnotationShape>& shapes, const QRectF& target, double width) {
            return annotationPath(shapes, target, width);
        };
        // Copied out of the sheet because accept() may lead to its destruction; the reveal after
        // it then uses no member.
        const QString destination = *chosen;
        const auto reveal = self->m_services.reveal;
        self->m_exporter->start(request, services, [self, destination, reveal](Expected<void> result) {
            // A failure that arrives after the sheet closed is shown nowhere.
            if (!self || self->m_closed)
                return;
            if (result) {
                self->accept();
                if (reveal)
                    reveal(destination);
                return;
            }
            // The sheet stays open with its settings, so the export can be started again.
            self->m_status = QStringLiteral("Export failed: ") + result.error().message;
            self->refresh();
        });
        self->refresh();
    });
}

void NotesReelSheet::cancelExport()
{
    // Goes through reject, so the Cancel button and Escape share one way of stopping the render.
    reject();
}

void NotesReelSheet::reject()
{
    // Escape lands here too. The exporter stops its own render (and removes
    // what it wrote); the sheet does not wait for it.
    m_exporter->cancel();
    // The sheet object can outlive its closing, in which case the pointer check in startExport
    // still passes; this flag is what drops a late result then.
    m_closed = true;
    QDialog::reject();
}

}  // namespace corvallet
