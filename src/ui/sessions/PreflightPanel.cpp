/*
 * Builds the show-ready dialog and keeps its rows current from the managers' state, taken fresh
 * for each redraw, and the disk probe's last readings, which may be absent or out of date. Redraws
 * go through refresh, which fills one PreflightInputs, has sections turn it into lines and lets
 * apply hand those to the row widgets. rebuild, run by the tick and at the end of the constructor,
 * also asks the probe for new reads; probe answers and manager changes redraw without asking.
 * Nothing here waits for a disk.
 */
#include "ui/sessions/PreflightPanel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace corvallet {

using namespace preflight;

namespace {

constexpr int kPanelWidth = 470;
constexpr int kPanelHeight = 640;
// Used twice: as the tick's interval and as the time a read may take before its last reading
// counts as out of date. A share that needs 3 s to answer therefore loses its figures on the way
// and gets them back with the answer.
constexpr std::chrono::seconds kPreflightRefreshPeriod{1};

QFrame* preflightDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // HexArgb writes the colour as #AARRGGBB, keeping its alpha; the default name format drops it
    // and would draw a translucent separator solid.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Palette::separator().name(QColor::HexArgb)));
    return line;
}

}  // namespace

// One line of a section: any of the four kinds; the parts a kind does not use
// are hidden, so a row keeps its widgets when its kind changes.
class PreflightLineView : public QWidget {
public:
    // Builds both rows once but fills neither, so a new view needs a setLine before it is shown,
    // as apply does in the same pass.
    explicit PreflightLineView(QWidget* parent) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        m_checkRow = new QWidget(this);
        auto* row = new QHBoxLayout(m_checkRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        m_dot = new StatusDot(8, m_checkRow);
        m_icon = new PlainLabel(m_checkRow);
        m_icon->setFixedWidth(18);
        m_icon->setAlignment(Qt::AlignCenter);
        m_title = new PlainLabel(m_checkRow);
        m_title->setFont(Typography::systemFont(12, Typography::Weight::Medium));
        auto* values = new QVBoxLayout;
        values->setSpacing(1);
        m_value = new PlainLabel(m_checkRow);
        m_value->setFont(Typography::monospacedFont(12, Typography::Weight::Semibold));
        m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_detail = new PlainLabel(m_checkRow);
        m_detail->setFont(Typography::systemFont(9));
        m_detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        PreferenceWidgets::setTextColor(m_detail, Palette::secondary());
        values->addWidget(m_value);
        values->addWidget(m_detail);
        row->addWidget(m_dot, 0, Qt::AlignVCenter);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        row->addWidget(m_title, 0, Qt::AlignVCenter);
        row->addSpacing(8);
        // The stretch takes the spare width and holds the values against the right edge; the 8
        // before it keeps a gap from the title when no width is spare.
        row->addStretch(1);
        row->addLayout(values);
        column->addWidget(m_checkRow);

        // Notices, advice and the "Last seen" line.
        m_textRow = new QWidget(this);
        auto* text = new QHBoxLayout(m_textRow);
        text->setContentsMargins(0, 0, 0, 0);
        text->setSpacing(6);
        m_textTitle = new PlainLabel(m_textRow);
        m_textTitle->setFont(Typography::systemFont(11));
        PreferenceWidgets::setTextColor(m_textTitle, Palette::secondary());
        m_text = new PlainLabel(m_textRow);
        m_text->setFont(Typography::systemFont(11));
        PreferenceWidgets::setTextColor(m_text, Palette::secondary());
        text->addWidget(m_textTitle);
        text->addWidget(m_text, 1);
        column->addWidget(m_textRow);
    }

    void setLine(const Line& line)
    {
        // Redraws come at least once a second and may bring the same line again; stopping here
        // spares rendering the symbol anew. m_line starts empty, so the first line is never taken
        // for a repeat.
        if (m_line && *m_line == line)
            return;
        m_line = line;
        const bool check = line.kind == Line::Kind::check;
        // One of the two rows shows at a time. The hidden one keeps its old contents, so each
        // branch below has to set everything its row displays.
        m_checkRow->setVisible(check);
        m_textRow->setVisible(!check);
        if (check) {
            m_dot->setColor(PreflightPanel::statusColor(line.status));
            m_icon->setPixmap(SymbolIcon::pixmap(line.symbol, SymbolIcon::boxSizeForPointSize(12), Palette::secondary(),
                                                 devicePixelRatioF()));
            m_title->setText(line.title);
            m_value->setText(line.value);
            PreferenceWidgets::setTextColor(m_value, line.status == CheckStatus::inactive ? Palette::secondary() : Palette::primary());
            // A missing detail hides its label, so the value centres on the title instead of
            // sitting above a blank line.
            m_detail->setVisible(line.detail.has_value());
            m_detail->setText(line.detail.value_or(QString()));
            return;
        }
        // The cast is unchecked and relies on the constructor giving m_textRow a QHBoxLayout.
        auto* layout = static_cast<QHBoxLayout*>(m_textRow->layout());
        m_textTitle->setVisible(line.kind == Line::Kind::lastSeen);
        m_textTitle->setText(line.title);
        m_text->setText(line.value);
        m_text->setWordWrap(line.kind == Line::Kind::advice);
        m_text->setFont(line.kind == Line::Kind::lastSeen ? Typography::monospacedFont(11) : Typography::systemFont(11));
        m_text->setAlignment(line.kind == Line::Kind::lastSeen ? Qt::AlignRight | Qt::AlignVCenter
                                                               : Qt::AlignLeft | Qt::AlignVCenter);
        // Set for each text kind, like the wrap, font and alignment above: a row that held advice
        // and becomes a notice must go from 36 back to 0.
        const int indent = line.kind == Line::Kind::advice ? 36 : line.kind == Line::Kind::lastSeen ? 24 : 0;
        layout->setContentsMargins(indent, 0, 0, 0);
    }

    const std::optional<Line>& line() const { return m_line; }

private:
    std::optional<Line> m_line;
    QWidget* m_checkRow = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_value = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_textRow = nullptr;
    QLabel* m_textTitle = nullptr;
    QLabel* m_text = nullptr;
};

// Failure leaves the switch for the red at the end, which also takes any value without a case, so
// only pass gets green.
QColor PreflightPanel::statusColor(CheckStatus status)
{
    switch (checkStatusFromByte(static_cast<std::uint8_t>(status))) {
    case CheckStatus::pass: return Palette::green();
    case CheckStatus::warning: return QColor::fromRgbF(0.95f, 0.6f, 0.1f);
    case CheckStatus::inactive: return Palette::secondary();
    case CheckStatus::failure: break;
    }
    return QColor::fromRgbF(0.9f, 0.25f, 0.2f);
}

// The probe, the subtitle and the section views must exist before the rebuild at the end, since
// refresh and apply use them without null checks.
PreflightPanel::PreflightPanel(Sources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("preflightPanel"));
    setWindowTitle(QStringLiteral("Show-Ready Check"));
    // Shorter where the screen's free area is (its sections scroll), never
    // reaching past it.
    setFixedWidth(kPanelWidth);
    resize(kPanelWidth, kPanelHeight);
    // The probe gets the clock of the scheduler that drives the tick, so a read's age and the
    // period it is compared with are measured in the same time. A null clock means the main
    // thread's.
    m_disk = new PreflightDiskProbe(m_sources.readDisk, this,
                                    m_sources.scheduler ? &m_sources.scheduler->clock() : nullptr);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 14, 18, 14);
    headerRow->setSpacing(10);
    auto* symbol = new PlainLabel(header);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("checklist"), SymbolIcon::boxSizeForPointSize(16),
                                         Palette::accentBlue(), devicePixelRatioF()));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new PlainLabel(QStringLiteral("Show-Ready Check"), header);
    title->setFont(Typography::systemFont(15, Typography::Weight::Bold));
    m_subtitle = new PlainLabel(header);
    m_subtitle->setObjectName(QStringLiteral("preflightSubtitle"));
    m_subtitle->setFont(Typography::font(Typography::TextStyle::Caption));
    PreferenceWidgets::setTextColor(m_subtitle, Palette::secondary());
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    m_done = new QPushButton(QStringLiteral("Done"), header);
    m_done->setObjectName(QStringLiteral("preflightDone"));
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, &PreflightPanel::dismissPanel);
    headerRow->addWidget(symbol);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    headerRow->addWidget(m_done);
    column->addWidget(header);
    column->addWidget(preflightDivider(this));

    m_scroll = new QScrollArea(this);
    // The content follows the viewport's width, and with no horizontal bar long advice has to
    // wrap.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    auto* sectionsColumn = new QVBoxLayout(content);
    sectionsColumn->setContentsMargins(18, 18, 18, 18);
    sectionsColumn->setSpacing(16);
    // apply pairs these with the list from sections by position and compares no titles, so the
    // order must be the same in both. A swapped pair would put lines under the wrong heading, and
    // a ninth section without a heading here would stay in m_sections unshown.
    for (const QString& name :
         {QStringLiteral("VIDEO"), QStringLiteral("TIMECODE"), QStringLiteral("AUDIO"), QStringLiteral("CONSOLES & CUE INPUT"),
          QStringLiteral("LAST CUE PER SOURCE"), QStringLiteral("LAN SERVERS"), QStringLiteral("SETTINGS"),
          QStringLiteral("DISK")}) {
        auto* section = new QVBoxLayout;
        section->setSpacing(8);
        auto* heading = new PlainLabel(name, content);
        QFont font = Typography::monospacedFont(9, Typography::Weight::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        heading->setFont(font);
        PreferenceWidgets::setTextColor(heading, Palette::secondary());
        auto* rows = new QVBoxLayout;
        rows->setSpacing(6);
        section->addWidget(heading);
        section->addLayout(rows);
        sectionsColumn->addLayout(section);
        m_views.append({name, rows, {}});
    }
    sectionsColumn->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    // Passing true here would let an answer with news start the next read at once, without the
    // pause the tick gives the disk.
    connect(m_disk, &PreflightDiskProbe::readingChanged, this, [this] { refresh(false); });
    m_ticker = new Ticker(kPreflightRefreshPeriod, [this](std::chrono::nanoseconds) { rebuild(); }, m_sources.scheduler, this);
    m_ticker->attach(this);
    m_ticker->start();
    m_changes = new RefreshCoalescer([this] { refresh(false); }, this);
    // The callback holds a bare pointer to the coalescer, so it must not outlive it; connections
    // made with m_changes as the receiver end with it.
    if (m_sources.observe)
        m_sources.observe(m_changes, [changes = m_changes] { changes->schedule(); });
    // Fills the rows and asks for the first reads now, so the panel does not open blank and wait
    // for the first tick.
    rebuild();
}

PreflightPanel::~PreflightPanel() = default;

// Done ends the dialog as Accepted and Escape as Rejected, so the result says nothing about
// whether the checks passed.
void PreflightPanel::dismissPanel()
{
    accept();
}

void PreflightPanel::rebuild()
{
    refresh(true);
}

void PreflightPanel::refresh(bool readDisk)
{
    PreflightInputs in = m_sources.gather ? m_sources.gather() : PreflightInputs{};
    if (!in.now.isValid())
        in.now = QDateTime::currentDateTime();
    const QString folder = m_sources.recordingFolder ? m_sources.recordingFolder() : QString();
    // The folder's name and parent come from its path; its state and the
    // free bytes from the last reading of that folder (none yet: checking).
    const QFileInfo info(folder);
    // For /media/show/takes the name is takes and the parent /media/show. Both are cut from the
    // text without touching the disk, so they show even while the folder hangs.
    in.recordingFolderName = info.fileName();
    in.recordingFolderParent = info.path();
    const std::optional<PreflightDiskProbe::Reading>& reading = m_disk->lastReading();
    // A reading is shown while no read has hung past the panel's period
    // since: an older one may be green for a share that no longer answers.
    if (reading && reading->folder == folder && !m_disk->isOverdue(kPreflightRefreshPeriod)) {
        // After a switch from folder A to B, A's reading fails the path comparison and its free
        // bytes are not shown as B's.
        in.recordingFolderState = reading->folderState;
        in.recordingFolderFreeBytes = reading->freeBytes;
    } else {
        // No folder chosen is known at once; a chosen one is not read yet.
        in.recordingFolderState = 2;
        // An empty path gives state 2 with read true, a known missing folder; a chosen path gives
        // state 2 with read false, so the 2 is not yet an answer.
        in.recordingFolderRead = folder.isEmpty();
        in.recordingFolderFreeBytes = 0;
    }
    // The time-shift folder's room, read on its own folder's queue: the
    // recording folder hanging leaves it shown, and its own hanging leaves
    // it unknown.
    if (m_disk->timeshiftReading() && !m_disk->isTimeshiftOverdue(kPreflightRefreshPeriod))
        in.temporaryVolumeAvailableCapacity = *m_disk->timeshiftReading();
    else
        in.temporaryVolumeAvailableCapacity.reset();
    // The last driver scan; the audio devices come from gather.
    if (const std::optional<CaptureDriverCheck::Status>& drivers = m_disk->driversReading()) {
        // Until the first scan ends, both fields keep what gather gave.
        in.driverStatus.driverInstalled = drivers->driverInstalled;
        in.driverStatus.videoDeviceNames = drivers->videoDeviceNames;
    }
    // This redraw has already used the last reading; the answer to this request comes later
    // through readingChanged.
    if (readDisk)
        m_disk->request(folder);

    m_subtitle->setText(in.isRecording ? QStringLiteral("Recording in progress")
                                       : QStringLiteral("Pre-flight, confirm before you record"));
    apply(sections(in));
}

// Going from 3 lines to 5 keeps the first three widgets and adds two; going back deletes the last
// two. The outer loop stops at the shorter list, so a mismatch never indexes past either.
void PreflightPanel::apply(const QList<Section>& sections)
{
    m_sections = sections;
    for (int s = 0; s < m_views.size() && s < sections.size(); ++s) {
        SectionView& view = m_views[s];
        const Lines& lines = sections[s].lines;
        // Deleting a widget also takes it out of its layout, and takeLast drops the pointer so the
        // list holds no dead one.
        while (view.lines.size() > lines.size())
            delete view.lines.takeLast();
        while (view.lines.size() < lines.size()) {
            auto* line = new PreflightLineView(m_scroll->widget());
            view.rows->addWidget(line);
            view.lines.append(line);
        }
        for (int i = 0; i < lines.size(); ++i)
            view.lines[i]->setLine(lines[i]);
    }
}

// The result points into m_sections and lasts only until the next apply replaces that list. Null
// means no such section, unlike a section with no lines.
const Lines* PreflightPanel::linesOf(const QString& sectionTitle) const
{
    for (const Section& section : m_sections)
        if (section.title == sectionTitle)
            return &section.lines;
    return nullptr;
}

// Searches the constructor's headings, not the section titles linesOf uses. The list is a copy,
// but a later apply may delete widgets in it.
QList<QWidget*> PreflightPanel::rowWidgets(const QString& sectionTitle) const
{
    for (const SectionView& view : m_views)
        if (view.title == sectionTitle)
            return QList<QWidget*>(view.lines.cbegin(), view.lines.cend());
    return {};
}

}  // namespace corvallet
