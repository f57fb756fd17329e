/*
 * Drives a dialog through inspecting takes, showing what a join would give, and running it.
 * Workers get copies of the takes, services and results, and post back to the main thread, where
 * alone the widgets and members change. Each step ends in a phase change that sets the status
 * text, bar and buttons together. A join can start only from the ready phase, which an inspection
 * without a refusal reaches. Cancelling and progress pass through shared atomics that stay valid
 * after the dialog is gone.
 */
#include "ui/recordings/JoinRecordingsSheet.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "library/LibraryPickerModel.h"
#include "library/RecordingDurations.h"
#include "model/TakeCompanionFiles.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

QLabel* joinSheetLabel(const QString& text, qreal size, bool mono = false)
{
    auto* label = new PlainLabel(text);
    label->setFont(mono ? Typography::monospacedFont(size) : Typography::systemFont(size));
    label->setStyleSheet(QStringLiteral("color: %1").arg(Palette::secondary().name(QColor::HexArgb)));
    return label;
}

// One inspection's whole result, filled on the worker and handed over in one piece. Parts and
// metadata share the takes' indexes; both are emptied when a take cannot be inspected, but stay
// filled when a later check refuses the set.
struct JoinSheetInspection {
    std::optional<QString> refusal;
    QList<RecordingJoinPart> parts;
    QList<std::optional<SidecarData>> metadata;
    QStringList notices;
    QString output;
};

}  // namespace

JoinRecordingsSheet::JoinRecordingsSheet(QStringList takes, Services services, std::function<void()> onFinished,
                                         QWidget* parent)
    : QDialog(parent), m_takes(std::move(takes)), m_services(std::move(services)), m_onFinished(std::move(onFinished))
{
    setObjectName(QStringLiteral("joinRecordingsSheet"));
    setWindowTitle(QStringLiteral("Join Recordings"));
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto* title = new PlainLabel(QStringLiteral("Join ") + QString::number(m_takes.size()) + QStringLiteral(" Recordings"));
    title->setFont(Typography::systemFont(16, Typography::Weight::Bold));
    column->addWidget(title);
    column->addWidget(joinSheetLabel(
        QStringLiteral("Takes are joined in recording order. Each one starts where the previous one ends."), 12));
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("joinTakes"));
    list->setAttribute(Qt::WA_StyledBackground, true);
    list->setStyleSheet(QStringLiteral("#joinTakes { background: rgba(255,255,255,13); border-radius: 8px; }"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(6);
    // The duration labels are kept in take order and start blank; the inspection later fills them
    // by index.
    for (int i = 0; i < m_takes.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* number = joinSheetLabel(QString::number(i + 1), 11, true);
        number->setFixedWidth(18);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(number);
        row->addWidget(new PlainLabel(QFileInfo(m_takes[i]).fileName()), 1);
        auto* duration = joinSheetLabel(QString(), 11, true);
        m_durations.append(duration);
        row->addWidget(duration);
        rows->addLayout(row);
    }
    column->addWidget(list);
    // Left empty here to hold the place above the "Creates:" line for notices that arrive after
    // the inspection.
    m_noticeBox = new QVBoxLayout;
    m_noticeBox->setSpacing(6);
    column->addLayout(m_noticeBox);
    m_creates = joinSheetLabel(QString(), 11.5, true);
    m_creates->setObjectName(QStringLiteral("joinCreates"));
    m_creates->setVisible(!m_takes.isEmpty());
    column->addWidget(m_creates);
    m_status = new PlainLabel;
    m_status->setObjectName(QStringLiteral("joinStatus"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    m_bar = new QProgressBar;
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_cancelButton->setAutoDefault(false);
    // One button serves two roles, so the phase is read at the click: during a join it asks the
    // join to stop and the sheet stays open, otherwise it closes the sheet.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_phase == Phase::running)
            cancelJoin();
        else
            reject();
    });
    buttons->addWidget(m_cancelButton);
    m_join = new QPushButton(QStringLiteral("Join"));
    m_join->setObjectName(QStringLiteral("joinButton"));
    m_join->setDefault(true);
    connect(m_join, &QPushButton::clicked, this, &JoinRecordingsSheet::startJoin);
    buttons->addWidget(m_join);
    column->addLayout(buttons);
    // Must come after every widget above is made, since setPhase() writes to the status label, the
    // bar and both buttons.
    setPhase(Phase::loading);
    inspect();
}

JoinRecordingsSheet::~JoinRecordingsSheet()
{
    // A join outliving the sheet is cancelled; it removes what it wrote.
    m_cancel->store(true);
}

// The lambda works on copies of the takes and services and touches the sheet only in the step
// posted back, so the sheet may be closed while files are still being read.
void JoinRecordingsSheet::inspect()
{
    QPointer<JoinRecordingsSheet> self(this);
    const QStringList takes = m_takes;
    const Services services = m_services;
    // The work is queued under the first take's folder, or under an empty name when there are no
    // takes.
    FolderQueues::run(takes.isEmpty() ? QString() : FolderQueues::folderOf(takes.first()), [self, handBack = m_handBack.way(), takes, services] {
        JoinSheetInspection result;
        for (const QString& take : takes) {
            Expected<RecordingJoinPart> part = services.inspect ? services.inspect(take)
                                                                : Expected<RecordingJoinPart>(Error{});
            // The first take that fails ends the inspection. If the second of three fails, the
            // first one's part is dropped too, so no durations are shown beside the refusal.
            if (!part) {
                result.refusal = part.error().message;
                result.parts.clear();
                result.metadata.clear();
                break;
            }
            result.parts.append(*part);
            // An entry is added even when a take has no cue data, which keeps metadata[i]
            // belonging to takes[i].
            result.metadata.append(services.readSidecar ? services.readSidecar(take) : std::nullopt);
        }
        // The checks run in order and the first reason wins: the cue data is looked at only when
        // the parts themselves can be joined.
        if (!result.refusal) {
            result.refusal = RecordingJoin::validate(result.parts);
            QStringList names;
            for (const QString& take : takes)
                names.append(QFileInfo(take).fileName());
            if (!result.refusal && services.sidecarRefusal)
                result.refusal = services.sidecarRefusal(result.metadata, names);
        }
        bool position = false;
        bool trainer = false;
        // This runs after a refusal as well, when metadata may be empty, hence the index check
        // before reading it.
        for (int i = 0; i < takes.size(); ++i) {
            position = position || QFileInfo::exists(TakeCompanionFiles::trackingPath(takes[i]));
            trainer = trainer || (i < result.metadata.size() && result.metadata[i] && result.metadata[i]->trainerToken);
        }
        if (position)
            result.notices.append(QStringLiteral("Position (PSN) data is not joined. The joined file opens without it."));
        if (trainer)
            result.notices.append(
                QStringLiteral("The joined file has no online trainer token, so the trainer runs its demo on it."));
        if (!takes.isEmpty())
            result.output = RecordingJoin::joinedOutputPath(takes.first());
        handBack.post([self, result] {
            if (!self)
                return;
            self->m_parts = result.parts;
            self->m_metadata = result.metadata;
            self->m_notices = result.notices;
            self->m_output = result.output;
            // Bounded by both lists, as a refusal may have left no parts.
            for (int i = 0; i < result.parts.size() && i < self->m_durations.size(); ++i)
                self->m_durations[i]->setText(
                    RecordingDurations::durationText(result.parts[i].videoDuration.seconds()));
            self->m_creates->setText(self->createsText());
            // A refusal shows its reason alone; the notices stay readable through notices() but
            // get no labels.
            if (result.refusal) {
                self->setPhase(Phase::refused, *result.refusal);
                return;
            }
            for (const QString& notice : result.notices) {
                auto* label = joinSheetLabel(notice, 11.5);
                label->setWordWrap(true);
                self->m_noticeBox->addWidget(label);
            }
            // Set last, so a listener to phaseChanged() finds the parts, notices and output name
            // already in place.
            self->setPhase(Phase::ready);
        });
    });
}

QString JoinRecordingsSheet::createsText() const
{
    return m_output.isEmpty() ? QString() : QStringLiteral("Creates: ") + QFileInfo(m_output).fileName();
}

QString JoinRecordingsSheet::statusText() const
{
    // Rounded down, so 0.999 reads 99% and 100% appears only once the fraction reaches 1.
    if (m_phase == Phase::running)
        return QStringLiteral("Joining… ") + QString::number(int(std::floor(m_fraction * 100))) + QLatin1Char('%');
    return m_text;
}

// Text and fraction are replaced on each call, so leaving them out clears them. The running phase
// passes no text because statusText() builds it from the fraction.
void JoinRecordingsSheet::setPhase(Phase phase, const QString& text, double fraction)
{
    m_phase = phase;
    m_text = text;
    m_fraction = fraction;
    m_status->setText(statusText());
    const bool warning = phase == Phase::refused || phase == Phase::failed;
    m_status->setStyleSheet(warning ? QStringLiteral("color: %1").arg(Palette::orange().name())
                                    : QStringLiteral("color: %1").arg(Palette::secondary().name(QColor::HexArgb)));
    m_bar->setVisible(phase == Phase::running || phase == Phase::loading);
    // A range of 0 to 0 makes the bar a busy indicator, as the inspection has no known length. The
    // other phases restore 0 to 1000, where a fraction of 0.5 becomes 500.
    if (phase == Phase::loading)
        m_bar->setRange(0, 0);
    else
        m_bar->setRange(0, 1000);
    m_bar->setValue(int(fraction * 1000));
    refreshButtons();
    // Also sent for each progress step shown, so listeners may hear it many times within the
    // running phase.
    emit phaseChanged();
}

void JoinRecordingsSheet::refreshButtons()
{
    // Join is visible but disabled while loading, and hidden once a join runs, fails or is
    // refused.
    m_join->setVisible(m_phase == Phase::loading || m_phase == Phase::ready);
    m_join->setEnabled(m_phase == Phase::ready);
    m_cancelButton->setText(m_phase == Phase::running                                    ? QStringLiteral("Cancel Join")
                            : (m_phase == Phase::refused || m_phase == Phase::failed) ? QStringLiteral("Close")
                                                                                       : QStringLiteral("Cancel"));
}

void JoinRecordingsSheet::startJoin()
{
    // A second call while a join runs ends here, because the first has already moved the phase to
    // running.
    if (m_phase != Phase::ready || m_parts.isEmpty() || !m_services.join)
        return;
    // The name is looked up again: a file may have appeared since.
    const QString output = RecordingJoin::joinedOutputPath(m_takes.first());
    setPhase(Phase::running, {}, 0);
    // Whatever the service supplies for isCancelled and progress is replaced below by this sheet's
    // own.
    RecordingJoin::JoinServices join = m_services.joinServices ? m_services.joinServices() : RecordingJoin::JoinServices();
    const auto cancel = m_cancel;
    const auto progress = m_progress;
    QPointer<JoinRecordingsSheet> self(this);
    join.isCancelled = [cancel] { return cancel->load(); };
    // Only the latest fraction is shown: the worker stores it, one pending
    // main-thread step reads it.
    join.progress = [self, handBack = m_handBack.way(), progress](double fraction) {
        // A value of -1 means no step is pending. Storing 0.30 over -1 posts one; storing 0.31
        // before it runs gets 0.30 back and posts nothing; the step then shows 0.31 and puts -1
        // back.
        if (progress->exchange(fraction) >= 0)
            return;
        handBack.post([self, progress] {
            const double latest = progress->exchange(-1);
            // The phase check drops a step that arrives after the join has ended, which would
            // otherwise turn a failed sheet back to running.
            if (self && self->m_phase == Phase::running && latest >= 0)
                self->setPhase(Phase::running, {}, latest);
        });
    };
    const auto run = m_services.join;
    const QList<RecordingJoinPart> parts = m_parts;
    const QList<std::optional<SidecarData>> metadata = m_metadata;
    // The whole join on a thread of its own: it holds no folder's queue.
    FolderQueues::runAlone(QStringLiteral("com.corvallet.recordings.join"), [self, handBack = m_handBack.way(), run, parts, metadata, output, join, cancel] {
        const Expected<QString> done = run(parts, metadata, output, join);
        // Read as soon as the join returns, so a cancel made after that does not change how a
        // failure is worded.
        const bool cancelled = cancel->load();
        handBack.post([self, done, cancelled] {
            if (!self)
                return;
            // Success is tested before cancelling: a join that finished despite a late cancel is
            // still added to the project.
            if (done) {
                if (self->m_services.addToProject)
                    self->m_services.addToProject(*done);
                if (self->m_onFinished)
                    self->m_onFinished();
                self->accept();
                return;
            }
            // Either sign is enough: the sheet's own flag, or the join's error code saying it was
            // cancelled.
            const bool wasCancelled =
                cancelled || done.error().code == int(RecordingJoinErrorKind::cancelled);
            self->setPhase(Phase::failed, wasCancelled ? QStringLiteral("The join was cancelled. Nothing was written.")
                                                       : done.error().message);
        });
    });
}

// Only raises the flag and returns at once. The phase stays running until the worker notices and
// posts its result, and the flag is not lowered again during the sheet's life.
void JoinRecordingsSheet::cancelJoin()
{
    m_cancel->store(true);
}

}  // namespace corvallet
