/*
 * Merges cues, notes and show events into a side panel of time-ordered lanes, with a readout of
 * how long the current lighting cue has stood. Signals from CueManager, AppState and UserDefaults
 * lead to refresh, which reruns computeLists over the whole data, settles the lane, then updates
 * the standing text, bible strip, lane bar and content in that order. updateContent fills just the
 * chosen lane's widget, so the others keep older rows until they are picked. Seek, close and bible
 * callbacks arrive through setInputs and may be absent.
 */
#include "ui/cuepanels/LiveCuePanel.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "model/CueKinds.h"
#include "model/LXCue.h"
#include "ui/cuepanels/CueListDecorations.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/timeline/ShowEventsPanel.h"

#include <QAbstractListModel>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

constexpr int kPanelWidth = 320;
constexpr int kCueRowHeight = 28;
constexpr int kNoteRowHeight = 52;

QString liveCuePanelUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Works on its own copy, so the caller's list keeps its order. The sort is stable: items with the
// same videoTimestamp stay in the order they came in.
template <typename T>
QList<T> liveCuePanelSortedByTime(QList<T> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const T& a, const T& b) { return a.videoTimestamp < b.videoTimestamp; });
    return items;
}

QFrame* liveCuePanelDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Palette::white10());
    line->setPalette(palette);
    return line;
}

// Changes one role on a copy of the widget's palette and leaves the other roles as they were. A
// tint of the Window role shows only on widgets that also fill their background.
void liveCuePanelTint(QWidget* widget, const QColor& color, QPalette::ColorRole role = QPalette::WindowText)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

}  // namespace

// The prefix tells the three kinds apart, so a cue and a note with equal ids still get different
// row ids. LiveCuePanelListModel compares these ids to choose between appending and resetting, so
// an item's id must stay the same across refreshes. std::get throws if a fourth kind joins the
// variant without a branch here.
QString LiveCuePanel::AllItem::id() const
{
    if (const auto* cue = std::get_if<CueEvent>(&item))
        return QStringLiteral("c-") + liveCuePanelUuid(cue->id);
    if (const auto* note = std::get_if<NoteEvent>(&item))
        return QStringLiteral("n-") + liveCuePanelUuid(note->id);
    return QStringLiteral("e-") + liveCuePanelUuid(std::get<ShowEvent>(item).id);
}

double LiveCuePanel::AllItem::time() const
{
    return std::visit([](const auto& value) { return value.videoTimestamp; }, item);
}

// The rows of the all or notes list. A refresh that only appends rows
// inserts them, so the view keeps its scroll and builds only what it shows.
class LiveCuePanelListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(m_items.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_ids.at(index.row());
        return {};
    }
    const LiveCuePanel::AllItem& item(int row) const { return m_items.at(row); }
    const QStringList& ids() const { return m_ids; }

    // Compares the new ids with the shown ones and picks the smallest update that fits. Rows a, b
    // followed by a, b, c repaint 0 to 1 and insert row 2; a, c, b or a shorter list resets the
    // model. A late item whose time falls between shown rows therefore takes the reset path.
    void setItems(const QList<LiveCuePanel::AllItem>& items)
    {
        QStringList ids;
        ids.reserve(items.size());
        for (const LiveCuePanel::AllItem& item : items)
            ids.append(item.id());
        const qsizetype kept = m_ids.size();
        const bool appendsOnly = ids.size() >= kept && std::equal(m_ids.begin(), m_ids.end(), ids.begin());
        if (appendsOnly) {
            // Rows already shown may have changed their content (a label
            // resolved later): keep them but repaint.
            for (qsizetype i = 0; i < kept; ++i)
                m_items[i] = items[i];
            if (kept > 0)
                emit dataChanged(index(0), index(static_cast<int>(kept) - 1));
            if (ids.size() > kept) {
                // The range is inclusive: 2 kept rows and 5 new ids insert rows 2 to 4. m_items
                // and m_ids both grow between begin and end, so the view finds them in step.
                beginInsertRows({}, static_cast<int>(kept), static_cast<int>(ids.size()) - 1);
                for (qsizetype i = kept; i < items.size(); ++i)
                    m_items.append(items[i]);
                m_ids = ids;
                endInsertRows();
            }
            return;
        }
        beginResetModel();
        m_items = items;
        m_ids = ids;
        endResetModel();
    }

private:
    QList<LiveCuePanel::AllItem> m_items;
    QStringList m_ids;
};

namespace {

// Paints the rows of the panel's own lists; notes rows carry a divider.
class LiveCuePanelDelegate : public QStyledItemDelegate {
public:
    LiveCuePanelDelegate(const LiveCuePanelListModel* model, bool dividers, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_dividers(dividers)
    {
    }

    // Heights differ by kind: in the notes list a note takes 52 + 1 = 53 with its divider, in the
    // all list a note takes 52 and a cue or event 28. The paint functions lay out against these
    // heights.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const bool note = std::holds_alternative<NoteEvent>(m_model->item(index.row()).item);
        return QSize(kPanelWidth, (note ? kNoteRowHeight : kCueRowHeight) + (m_dividers ? 1 : 0));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const LiveCuePanel::AllItem& entry = m_model->item(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        QRectF rect = option.rect;
        if (m_dividers) {
            painter->fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), Palette::white10());
            rect.setBottom(rect.bottom() - 1);
        }
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(rect, QColor(255, 255, 255, 10));
        if (const auto* cue = std::get_if<CueEvent>(&entry.item))
            paintCue(*painter, rect, *cue);
        else if (const auto* note = std::get_if<NoteEvent>(&entry.item))
            paintNote(*painter, rect, *note);
        else
            paintEvent(*painter, rect, std::get<ShowEvent>(entry.item));
        painter->restore();
    }

private:
    // Draws one elided line and returns the width of what was really drawn, not of the full text,
    // so a caller can place the next piece right after it.
    static qreal drawText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                          int flags = Qt::AlignLeft | Qt::AlignVCenter)
    {
        p.setFont(font);
        p.setPen(color);
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
        p.drawText(rect, flags | Qt::TextSingleLine, shown);
        return QFontMetricsF(font).horizontalAdvance(shown);
    }

    // The timecode is measured first and keeps its full width at the right; title and label share
    // what remains. In a row 320 wide starting at 0, with a timecode 60 wide, text may run from 12
    // to 308 - 60 - 8 = 240. The label gets only what the title leaves.
    static void paintCue(QPainter& p, const QRectF& rect, const CueEvent& cue)
    {
        qreal x = rect.left() + 12;
        const qreal right = rect.right() - 12;
        const QFont timeFont = Typography::monospacedFont(9);
        const qreal timeWidth = QFontMetricsF(timeFont).horizontalAdvance(cue.ltcTimecode);
        drawText(p, QRectF(right - timeWidth, rect.top(), timeWidth, rect.height()), cue.ltcTimecode, timeFont,
                 Palette::white62(), Qt::AlignRight | Qt::AlignVCenter);
        const qreal badge = CueSourceBadge::paint(p, x, rect.center().y(), cue.source);
        if (badge > 0)
            x += badge + 8;
        const qreal limit = right - timeWidth - 8;
        x += drawText(p, QRectF(x, rect.top(), std::max<qreal>(0, limit - x), rect.height()), cue.displayTitle(),
                      Typography::monospacedFont(12, Typography::Weight::Bold), Palette::white92())
            + 8;
        drawText(p, QRectF(x, rect.top(), std::max<qreal>(0, limit - x), rect.height()), cue.cleanLabel(),
                 Typography::systemFont(11), Palette::white62());
    }

    // Icon at the left, up to two lines of text beside it, and a small line with category, cue and
    // time at the bottom. The offsets suit a height of 52: the text starts at 8 and the bottom
    // line covers 52 - 20 = 32 to 44.
    static void paintNote(QPainter& p, const QRectF& rect, const NoteEvent& note)
    {
        const QColor colour = resolvedColor(note.category, {});
        const qreal left = rect.left() + 12;
        const qreal right = rect.right() - 12;
        SymbolIcon::paint(p, QRectF(left, rect.top() + 9, 16, 14), symbolName(note.category), colour);
        const qreal x = left + 16 + 9;
        const QString text = note.text.isEmpty() ? displayName(note.category) : note.text;
        const QFont textFont = Typography::systemFont(12);
        p.setFont(textFont);
        p.setPen(Palette::white92());
        // At most two lines; the text is drawn as plain text, never markup.
        const QRectF textRect(x, rect.top() + 8, right - x, QFontMetricsF(textFont).lineSpacing() * 2);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        const qreal metaTop = rect.bottom() - 8 - 12;
        const QRectF meta(x, metaTop, right - x, 12);
        const QFont timeFont = Typography::monospacedFont(9);
        const QString time = note.ltcTimecode.isEmpty() ? note.lockedTime : note.ltcTimecode;
        const qreal timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time);
        drawText(p, QRectF(right - timeWidth, meta.top(), timeWidth, meta.height()), time, timeFont,
                 Palette::white62(), Qt::AlignRight | Qt::AlignVCenter);
        qreal at = x;
        at += drawText(p, QRectF(at, meta.top(), std::max<qreal>(0, right - timeWidth - 6 - at), meta.height()),
                       displayName(note.category).toUpper(), Typography::systemFont(9, Typography::Weight::Semibold),
                       colour)
            + 6;
        if (const std::optional<QString> cue = note.lastLXCueText())
            drawText(p, QRectF(at, meta.top(), std::max<qreal>(0, right - timeWidth - 6 - at), meta.height()), *cue,
                     Typography::systemFont(9), Palette::white62());
    }

    static void paintEvent(QPainter& p, const QRectF& rect, const ShowEvent& event)
    {
        qreal x = rect.left() + 12;
        const qreal right = rect.right() - 12;
        SymbolIcon::paint(p, QRectF(x + 6, rect.center().y() - 5, 10, 10), QStringLiteral("flag.fill"),
                          Palette::orange());
        // The flag sits in a slot 22 wide, 6 + 10 + 6, followed by a gap of 8, so the title starts
        // 12 + 30 = 42 from the row's left edge.
        x += 22 + 8;
        const QFont timeFont = Typography::monospacedFont(9);
        const qreal timeWidth = QFontMetricsF(timeFont).horizontalAdvance(event.ltcTimecode);
        drawText(p, QRectF(right - timeWidth, rect.top(), timeWidth, rect.height()), event.ltcTimecode, timeFont,
                 Palette::white62(), Qt::AlignRight | Qt::AlignVCenter);
        const qreal limit = right - timeWidth - 8;
        x += drawText(p, QRectF(x, rect.top(), std::max<qreal>(0, limit - x), rect.height()), event.title,
                      Typography::systemFont(11, Typography::Weight::Semibold), Palette::white92())
            + 8;
        if (!event.detail.isEmpty())
            drawText(p, QRectF(x, rect.top(), std::max<qreal>(0, limit - x), rect.height()), event.detail,
                     Typography::systemFont(10), Palette::white62());
    }

    const LiveCuePanelListModel* m_model;
    bool m_dividers;
};

// Builds the view shared by the all and notes lists. Item sizes are not uniform because sizeHint
// gives notes more height than cues. Per-pixel scrolling matters to scrollListToEnd, which
// animates the scroll bar's value; per item, that value would step by whole rows. Selection is
// off, but clicks still arrive through the clicked signal.
QListView* liveCuePanelListView(LiveCuePanelListModel* model, bool dividers, QWidget* parent)
{
    auto* view = new QListView(parent);
    view->setModel(model);
    view->setItemDelegate(new LiveCuePanelDelegate(model, dividers, view));
    view->setFrameShape(QFrame::NoFrame);
    view->setUniformItemSizes(false);
    view->setMouseTracking(true);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    return view;
}

}  // namespace

// Builds the widgets from top to bottom, then connects the signals and refreshes last, since
// refresh touches the header label, bible strip, lane buttons, models and stack and needs them all
// to exist. The manager, state and defaults are held by reference and must outlive the panel.
LiveCuePanel::LiveCuePanel(CueManager& cues, AppState& state, UserDefaults& defaults, Scheduler* scheduler,
                           QWidget* parent)
    : QWidget(parent), m_manager(cues), m_state(state), m_defaults(defaults), m_wallNow([] {
          return QDateTime::currentDateTimeUtc();
      })
{
    setObjectName(QStringLiteral("liveCuePanel"));
    setFixedWidth(kPanelWidth);
    setAutoFillBackground(true);
    liveCuePanelTint(this, Palette::black(), QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);

    m_bible = new QWidget(this);
    m_bible->setObjectName(QStringLiteral("liveCueBible"));
    m_bible->setToolTip(QStringLiteral("Show Bible entries for this cue"));
    m_bible->setAutoFillBackground(true);
    QColor bibleFill = Palette::accentBlue();
    bibleFill.setAlphaF(0.1f);
    liveCuePanelTint(m_bible, bibleFill, QPalette::Window);
    auto* bibleOuter = new QVBoxLayout(m_bible);
    bibleOuter->setContentsMargins(0, 0, 0, 0);
    bibleOuter->setSpacing(0);
    auto* bibleInner = new QWidget(m_bible);
    m_bibleColumn = new QVBoxLayout(bibleInner);
    m_bibleColumn->setContentsMargins(12, 8, 12, 8);
    m_bibleColumn->setSpacing(6);
    bibleOuter->addWidget(bibleInner);
    bibleOuter->addWidget(liveCuePanelDivider(m_bible));
    column->addWidget(m_bible);

    m_laneBar = new QWidget(this);
    m_laneBar->setObjectName(QStringLiteral("liveCueLaneBar"));
    m_laneBar->setAutoFillBackground(true);
    liveCuePanelTint(m_laneBar, Palette::gray10(), QPalette::Window);
    auto* laneOuter = new QVBoxLayout(m_laneBar);
    laneOuter->setContentsMargins(0, 0, 0, 0);
    laneOuter->setSpacing(0);
    auto* laneRow = new QHBoxLayout;
    laneRow->setContentsMargins(8, 6, 8, 6);
    laneRow->setSpacing(0);
    for (Lane lane : {Lane::all, Lane::lx, Lane::audio, Lane::media, Lane::fly, Lane::notes, Lane::events}) {
        auto* button = new QPushButton(laneTitle(lane), m_laneBar);
        button->setObjectName(QStringLiteral("lane") + laneTitle(lane));
        button->setFlat(true);
        button->setCheckable(true);
        button->setFont(Typography::systemFont(10, Typography::Weight::Semibold));
        button->setProperty("corvallet.lane", static_cast<int>(lane));
        connect(button, &QPushButton::clicked, this, [this, lane] { setLane(lane); });
        laneRow->addWidget(button, 1);
        m_laneButtons.append(button);
    }
    laneOuter->addLayout(laneRow);
    laneOuter->addWidget(liveCuePanelDivider(m_laneBar));
    column->addWidget(m_laneBar);

    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("liveCueEmpty"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto* symbol = new PlainLabel(m_empty);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("dot.radiowaves.left.and.right"), 26, Palette::tertiary()));
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto* emptyTitle = new PlainLabel(QStringLiteral("No cues captured yet this session"), m_empty);
    emptyTitle->setFont(Typography::systemFont(12));
    emptyTitle->setAlignment(Qt::AlignCenter);
    liveCuePanelTint(emptyTitle, Palette::secondary());
    empty->addWidget(emptyTitle);
    auto* emptyDetail = new PlainLabel(QStringLiteral("Cues and notes appear here as they fire while you record."), m_empty);
    emptyDetail->setFont(Typography::systemFont(11));
    emptyDetail->setAlignment(Qt::AlignCenter);
    emptyDetail->setWordWrap(true);
    emptyDetail->setContentsMargins(24, 0, 24, 0);
    liveCuePanelTint(emptyDetail, Palette::tertiary());
    empty->addWidget(emptyDetail);
    empty->addStretch(1);
    m_stack->addWidget(m_empty);

    m_allModel = new LiveCuePanelListModel(this);
    m_allView = liveCuePanelListView(m_allModel, false, m_stack);
    m_allView->setObjectName(QStringLiteral("liveCueAllList"));
    m_stack->addWidget(m_allView);
    m_notesModel = new LiveCuePanelListModel(this);
    m_notesView = liveCuePanelListView(m_notesModel, true, m_stack);
    m_notesView->setObjectName(QStringLiteral("liveCueNotesList"));
    m_stack->addWidget(m_notesView);
    // Both lists seek to the clicked row's time. m_inputs is read at the click, so callbacks set
    // later through setInputs take effect without reconnecting. The model is copied to a plain
    // local because lambdas cannot capture structured bindings before C++20.
    for (auto [view, model] : {std::pair{m_allView, m_allModel}, std::pair{m_notesView, m_notesModel}}) {
        LiveCuePanelListModel* rows = model;
        connect(view, &QListView::clicked, this, [this, rows](const QModelIndex& index) {
            if (index.isValid() && m_inputs.onSeek)
                m_inputs.onSeek(rows->item(index.row()).time());
        });
    }

    // The live screen's cue list keeps its established name.
    m_cueList = new CueListPanel(cues, scheduler, m_stack);
    m_cueList->setObjectName(QStringLiteral("liveCueList"));
    m_stack->addWidget(m_cueList);
    m_events = new ShowEventsPanel({}, m_stack);
    m_stack->addWidget(m_events);

    // The elapsed time moves on without a signal, so a one-second tick rewrites it. buildHeader
    // has to run before this, since the ticker is attached to the label's parent, the header;
    // updateStanding hides the label itself when no cue stands.
    m_ticker = new Ticker(std::chrono::seconds(1), [this](std::chrono::nanoseconds) { updateStanding(); }, scheduler,
                          this);
    m_ticker->attach(m_standing->parentWidget());
    m_ticker->start();

    connect(&cues, &CueManager::cuesChanged, this, &LiveCuePanel::refresh);
    connect(&cues, &CueManager::notesChanged, this, &LiveCuePanel::refresh);
    connect(&cues, &CueManager::showEventsChanged, this, &LiveCuePanel::refresh);
    connect(&cues, &CueManager::metadataURLChanged, this, &LiveCuePanel::refresh);
    connect(&cues, &CueManager::cueLoadRevisionChanged, this, &LiveCuePanel::refresh);
    connect(&state, &AppState::lightingCueChanged, this, &LiveCuePanel::refresh);
    connect(&state, &AppState::lightingCueUpdatedAtChanged, this, &LiveCuePanel::refresh);
    connect(&state, &AppState::timeshiftScrubbingChanged, this, &LiveCuePanel::refresh);
    // The numbered-only switch is the one default that refresh reads, so changes to other keys are
    // ignored.
    connect(&defaults, &UserDefaults::changed, this, [this](const QStringList& keys) {
        if (keys.contains(QLatin1String(LinksSettingsKeys::qlabNumberedOnly)))
            refresh();
    });
    refresh();
}

LiveCuePanel::~LiveCuePanel() = default;

void LiveCuePanel::buildHeader(QVBoxLayout* column)
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("liveCueHeader"));
    header->setAutoFillBackground(true);
    liveCuePanelTint(header, Palette::gray10(), QPalette::Window);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);
    auto* title = new PlainLabel(QStringLiteral("LIVE CUES"), header);
    QFont titleFont = Typography::systemFont(11, Typography::Weight::Semibold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.12);
    title->setFont(titleFont);
    liveCuePanelTint(title, Palette::secondary());
    row->addWidget(title);
    row->addStretch(1);
    m_standing = new PlainLabel(header);
    m_standing->setObjectName(QStringLiteral("liveCueStanding"));
    m_standing->setTextFormat(Qt::PlainText);
    m_standing->setFont(Typography::monospacedFont(10, Typography::Weight::Semibold));
    m_standing->setToolTip(QStringLiteral("How long the current lighting cue has been standing."));
    liveCuePanelTint(m_standing, Palette::white62());
    row->addWidget(m_standing);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("liveCueClose"));
    close->setAutoRaise(true);
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), Palette::secondary()));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_inputs.onClose)
            m_inputs.onClose();
    });
    row->addWidget(close);
    column->addWidget(header);
    column->addWidget(liveCuePanelDivider(this));
}

// New callbacks cannot be compared with the old ones, so their users are updated regardless:
// clearing m_shownBible makes updateBible rebuild whatever entries it finds, and passing true
// makes updateContent hand the events panel its inputs even if its events are unchanged.
void LiveCuePanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_shownBible.clear();
    updateBible();
    updateContent(true);
}

void LiveCuePanel::setWallClock(std::function<QDateTime()> now)
{
    m_wallNow = std::move(now);
    updateStanding();
}

// The locale shapes only the cue number; elapsedText writes the same plain digits whatever the
// locale.
void LiveCuePanel::setLocale(const QLocale& locale)
{
    m_locale = locale;
    updateStanding();
}

// The titles serve as button text, as part of the button's object name and as the raw value read
// by laneFromRawValue, so renaming one changes all three.
QString LiveCuePanel::laneTitle(Lane lane)
{
    switch (lane) {
    case Lane::all:
        return QStringLiteral("All");
    case Lane::lx:
        return QStringLiteral("LX");
    case Lane::audio:
        return QStringLiteral("Audio");
    case Lane::media:
        return QStringLiteral("Media");
    case Lane::fly:
        return QStringLiteral("Fly");
    case Lane::notes:
        return QStringLiteral("Notes");
    case Lane::events:
        return QStringLiteral("Events");
    }
    return {};
}

// Matches the title exactly, including case: LX gives Lane::lx, while lx gives no value.
std::optional<LiveCuePanel::Lane> LiveCuePanel::laneFromRawValue(QStringView text)
{
    for (Lane lane : {Lane::all, Lane::lx, Lane::audio, Lane::media, Lane::fly, Lane::notes, Lane::events})
        if (text == laneTitle(lane))
            return lane;
    return std::nullopt;
}

QList<CueEvent> LiveCuePanel::sortedCuesWhere(bool (*test)(CueSource), const QList<CueEvent>& cues)
{
    QList<CueEvent> kept;
    for (const CueEvent& cue : cues)
        if (test(cue.source))
            kept.append(cue);
    return liveCuePanelSortedByTime(std::move(kept));
}

// Works from its arguments alone, so refresh can compare the result with the previous lists before
// storing it. Lanes come out in a fixed order and the lane list is never empty, which refresh
// relies on when it takes the first one.
LiveCuePanel::Lists LiveCuePanel::computeLists(const QList<CueEvent>& cues, const QList<NoteEvent>& notes,
                                               const QList<ShowEvent>& events, bool holdsFileMetadata,
                                               bool qlabNumberedOnly)
{
    Lists out;
    if (holdsFileMetadata) {
        out.lanes = {Lane::lx};
        return out;
    }
    out.cues = cues;
    out.lx = sortedCuesWhere(&isLightingSource, cues);
    out.audio = sortedCuesWhere(&isAudioSource, cues);
    // withoutBlankQLabCues is applied for the media lane alone. The all list is built from the
    // cues as given, so it can hold a row that Media leaves out.
    out.media = sortedCuesWhere(&isMediaServerSource, CueEvent::withoutBlankQLabCues(cues, qlabNumberedOnly));
    out.fly = sortedCuesWhere(&isFlySource, cues);
    out.notes = liveCuePanelSortedByTime(notes);
    out.events = liveCuePanelSortedByTime(events);
    // Markers are collected here in addition to staying in out.notes, and keep their incoming
    // order. They reach the events lane and the notes lane but are left out of the all list
    // further down.
    for (const NoteEvent& note : notes)
        if (note.isMarker)
            out.markers.append(note);

    if (!out.lx.isEmpty())
        out.lanes.append(Lane::lx);
    if (!out.audio.isEmpty())
        out.lanes.append(Lane::audio);
    if (!out.media.isEmpty())
        out.lanes.append(Lane::media);
    if (!out.fly.isEmpty())
        out.lanes.append(Lane::fly);
    if (!out.notes.isEmpty())
        out.lanes.append(Lane::notes);
    if (!out.events.isEmpty() || !out.markers.isEmpty())
        out.lanes.append(Lane::events);
    // All appears only beside at least two other lanes: lx and audio become all, lx, audio, while
    // lx alone stays as it is. With no lane at all LX stands in, so there is something to select.
    if (out.lanes.size() > 1)
        out.lanes.prepend(Lane::all);
    if (out.lanes.isEmpty())
        out.lanes = {Lane::lx};

    // Appending cues, then notes, then events decides ties, because the sort is stable: at equal
    // times a cue comes before a note and a note before an event. The reserved size is an upper
    // bound, as markers are skipped.
    out.all.reserve(cues.size() + out.notes.size() + out.events.size());
    for (const CueEvent& cue : cues)
        out.all.append(AllItem{cue});
    for (const NoteEvent& note : out.notes)
        if (!note.isMarker)
            out.all.append(AllItem{note});
    for (const ShowEvent& event : out.events)
        out.all.append(AllItem{event});
    std::stable_sort(out.all.begin(), out.all.end(),
                     [](const AllItem& a, const AllItem& b) { return a.time() < b.time(); });
    // The given cues count here, not the lane lists, so cues whose source matches no lane still
    // count as content.
    out.hasContent = !cues.isEmpty() || !out.notes.isEmpty() || !out.events.isEmpty() || !out.markers.isEmpty();
    return out;
}

// Minutes carry no leading zero below an hour and hours have no upper limit: 65 gives 1:05, 3599
// gives 59:59, 3600 gives 1:00:00 and 90000 gives 25:00:00. Negative input reads 0:00.
QString LiveCuePanel::elapsedText(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    if (seconds <= 3599)
        return QString::number(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
    return QString::number(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':')
        + two(seconds % 60);
}

// Returns no value unless a cue number and a valid time are both there; updateStanding then hides
// the label. Cue 12.5 set 65 seconds ago gives "LX 12.5 · 1:05 ago" in a locale that writes a
// decimal point.
std::optional<QString> LiveCuePanel::standingCueText(const std::optional<double>& cueNumber,
                                                     const std::optional<QDateTime>& updatedAt, const QDateTime& now,
                                                     const QLocale& locale)
{
    if (!cueNumber || !updatedAt || !updatedAt->isValid())
        return std::nullopt;
    // Truncated toward zero; a cue set in the future by a clock change reads 0.
    const qint64 seconds = std::max<qint64>(0, updatedAt->msecsTo(now) / 1000);
    QString number = locale.toString(*cueNumber, 'f', 2);
    const QString point = locale.decimalPoint();
    // Trailing zeros go only when a decimal point is present, and the loop stops at that point, so
    // 100.00 becomes 100 and not 1. 12.50 becomes 12.5, and 12.00 loses its zeros first and then
    // the point. The zero digit comes from the locale, since some use other digits.
    if (number.contains(point)) {
        while (number.endsWith(locale.zeroDigit()))
            number.chop(locale.zeroDigit().size());
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return QStringLiteral("LX ") + number + QStringLiteral(" \u00B7 ") + elapsedText(seconds) + QStringLiteral(" ago");
}

// Choosing the current lane again changes nothing and starts no fade. Otherwise the content is
// filled before the fade begins, so the new rows are what fades in.
void LiveCuePanel::setLane(Lane lane)
{
    if (m_lane == lane)
        return;
    m_lane = lane;
    updateLaneBar();
    updateContent(true);
    fadeInLane();
}

void LiveCuePanel::fadeInLane()
{
    // The new lane's content fades in, eased in and out over 0.18 s; the
    // effect is removed when it ends (lists draw faster without it).
    const Motion::Animation motion = Motion::easeInOut018();
    const int ms = Motion::durationMs(motion);
    // Stopping early does not emit finished, so the old effect is still installed here;
    // setGraphicsEffect deletes it when it sets the next one or none.
    if (m_laneFade)
        m_laneFade->stop();
    if (ms <= 0) {
        m_stack->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(m_stack);
    effect->setOpacity(0.0);
    m_stack->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(ms);
    fade->setEasingCurve(Motion::easingCurve(motion));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The effect belongs to the stack and may already have been replaced by a later lane change.
    // The guarded pointer and the comparison make sure this animation removes only its own effect.
    const QPointer<QGraphicsOpacityEffect> faded(effect);
    connect(fade, &QPropertyAnimation::finished, this, [this, faded] {
        if (faded && m_stack->graphicsEffect() == faded)
            m_stack->setGraphicsEffect(nullptr);
    });
    m_laneFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void LiveCuePanel::refresh()
{
    const bool numberedOnly = m_defaults.boolValue(QString::fromLatin1(LinksSettingsKeys::qlabNumberedOnly)).value_or(false);
    Lists next = computeLists(m_manager.cues(), m_manager.notes(), m_manager.showEvents(), m_manager.hasFileMetadata(),
                              numberedOnly);
    // True on the first run. Only the four cue lanes are compared, so a new note or event leaves
    // this false; updateContent compares events and markers itself.
    const bool cuesChanged = !m_computed || next.lx != m_lists.lx || next.audio != m_lists.audio
        || next.media != m_lists.media || next.fly != m_lists.fly;
    // The lane follows the lanes that exist, once they change after the
    // first display.
    if (m_computed && next.lanes != m_lists.lanes && !next.lanes.contains(m_lane))
        m_lane = next.lanes.first();
    // Stored only once the comparisons above have used the former lists. The lane is settled by
    // then too: if the notes lane vanished while LX and Audio remain, m_lane is now All, the first
    // of the new lanes. The lane bar and the content below both read it.
    m_lists = std::move(next);
    m_computed = true;
    updateStanding();
    updateBible();
    updateLaneBar();
    updateContent(cuesChanged);
}

void LiveCuePanel::updateStanding()
{
    const std::optional<LXCue> cue = m_state.lightingCue();
    const std::optional<QString> text = standingCueText(cue ? std::optional<double>(cue->cueNumber) : std::nullopt,
                                                        m_state.lightingCueUpdatedAt(), m_wallNow(), m_locale);
    ++m_standingRedraws;
    m_standing->setText(text.value_or(QString()));
    m_standing->setVisible(text.has_value());
}

// Asks for entries by the current cue number; with no cue or no callback the list is empty and the
// strip is hidden. The blocks are rebuilt only when the entries differ from those last shown,
// since refresh also calls this for changes that leave them alone.
void LiveCuePanel::updateBible()
{
    const std::optional<LXCue> cue = m_state.lightingCue();
    QList<ShowBibleEntry> entries;
    if (cue && m_inputs.bibleEntries)
        entries = m_inputs.bibleEntries(cue->cueNumber);
    if (entries == m_shownBible && m_bibleColumn->count() > 0) {
        m_bible->setVisible(!entries.isEmpty());
        return;
    }
    m_shownBible = entries;
    // takeAt hands over only the layout item, so the widget it holds is deleted separately;
    // otherwise the old blocks would stay behind as children of the strip.
    while (QLayoutItem* item = m_bibleColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ShowBibleEntry& entry : entries) {
        auto* block = new QWidget(m_bible);
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(2);
        auto* captionRow = new QHBoxLayout;
        captionRow->setSpacing(6);
        auto* book = new PlainLabel(block);
        book->setPixmap(SymbolIcon::pixmap(QStringLiteral("book.closed"), 10, Palette::accentBlue()));
        captionRow->addWidget(book);
        QStringList parts;
        if (const std::optional<QString> tag = entry.cueLabel())
            parts.append(*tag);
        if (!entry.title.isEmpty())
            parts.append(entry.title);
        auto* caption = new PlainLabel(parts.join(QStringLiteral(" \u00B7 ")), block);
        caption->setObjectName(QStringLiteral("bibleCaption"));
        caption->setTextFormat(Qt::PlainText);
        caption->setFont(Typography::systemFont(11, Typography::Weight::Semibold));
        liveCuePanelTint(caption, Palette::accentBlue());
        captionRow->addWidget(caption, 1);
        blockColumn->addLayout(captionRow);
        if (!entry.body.isEmpty()) {
            auto* body = new PlainLabel(entry.body, block);
            body->setObjectName(QStringLiteral("bibleBody"));
            body->setTextFormat(Qt::PlainText);
            body->setWordWrap(true);
            body->setFont(Typography::systemFont(11));
            // Caps the body at the height of four lines; longer text is cut off there.
            body->setMaximumHeight(QFontMetrics(body->font()).lineSpacing() * 4);
            liveCuePanelTint(body, Palette::white92());
            blockColumn->addWidget(body);
        }
        m_bibleColumn->addWidget(block);
    }
    m_bible->setVisible(!entries.isEmpty());
}

void LiveCuePanel::updateLaneBar()
{
    // computeLists adds All whenever two or more lanes have content, so the count is either 1,
    // with the bar hidden, or at least 3.
    m_laneBar->setVisible(m_lists.lanes.size() >= 2);
    QColor selectedFill = Palette::accentBlue();
    selectedFill.setAlphaF(0.2f);
    for (QPushButton* button : m_laneButtons) {
        const auto lane = static_cast<Lane>(button->property("corvallet.lane").toInt());
        const bool selected = lane == m_lane;
        button->setVisible(m_lists.lanes.contains(lane));
        // setChecked does not emit clicked, so syncing the buttons here does not call setLane
        // again.
        button->setChecked(selected);
        // The colour names carry the alpha channel; the selected fill's 0.2 would be lost in the
        // plain RGB form.
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; padding: 5px 0; "
                                             "background: %1; color: %2; }")
                                  .arg(selected ? selectedFill.name(QColor::HexArgb) : QStringLiteral("transparent"),
                                       (selected ? Palette::white92() : Palette::white62()).name(QColor::HexArgb)));
    }
}

// Fills the widget of the current lane, then shows it. The filling runs even when there is no
// content, so old rows of that lane are cleared too before the early return. cuesChanged matters
// to the events lane alone; the other lanes pass on their rows each time.
void LiveCuePanel::updateContent(bool cuesChanged)
{
    const bool scrubbing = m_state.timeshiftScrubbing();
    if (!m_lists.hasContent) {
        m_stack->setCurrentWidget(m_empty);
    }
    switch (m_lane) {
    case Lane::all:
        m_allModel->setItems(m_lists.all);
        break;
    case Lane::notes: {
        QList<AllItem> rows;
        rows.reserve(m_lists.notes.size());
        for (const NoteEvent& note : m_lists.notes)
            rows.append(AllItem{note});
        m_notesModel->setItems(rows);
        break;
    }
    case Lane::events: {
        ShowEventsPanelInputs in;
        in.events = m_lists.events;
        in.markers = m_lists.markers;
        // The lambda captures the manager, not the panel, and is handed to the events panel, so
        // the manager has to outlive its use there.
        CueManager* manager = &m_manager;
        in.videoTimeForCuepoint = [manager](const NoteEvent& note) { return manager->cuepointVideoTime(note); };
        in.onSeek = m_inputs.onSeek;
        // Compared before the move gives the lists away. Equal events and markers are skipped
        // unless the caller passed true, as setInputs does to deliver a new onSeek.
        if (in.events != m_events->inputs().events || in.markers != m_events->inputs().markers || cuesChanged)
            m_events->setInputs(std::move(in));
        break;
    }
    case Lane::lx:
    case Lane::audio:
    case Lane::media:
    case Lane::fly: {
        const QList<CueEvent>& lane = m_lane == Lane::lx ? m_lists.lx
            : m_lane == Lane::audio                      ? m_lists.audio
            : m_lane == Lane::media                      ? m_lists.media
                                                         : m_lists.fly;
        CueListPanel::Inputs in;
        in.cues = lane;
        // The callback is copied into the jump closure, so the cue list holds the one that was
        // current at this update. A later callback reaches it with the next update of a cue lane.
        std::function<void(double)> seek = m_inputs.onSeek;
        in.onJump = [seek](const CueEvent& cue) {
            if (seek)
                seek(cue.videoTimestamp);
        };
        // The lanes are sorted by time, so the last cue is the newest. While the operator scrubs,
        // or in an empty lane, no target is set.
        if (!lane.isEmpty() && !scrubbing)
            in.scrollTargetID = lane.last().id;
        in.playheadNow = m_inputs.playheadNow;
        in.isLiveFeed = true;
        in.timecodeSections = m_manager.timecodeSections;
        m_cueList->setInputs(std::move(in));
        break;
    }
    }
    if (!m_lists.hasContent)
        return;
    QWidget* shown = m_lane == Lane::all ? static_cast<QWidget*>(m_allView)
        : m_lane == Lane::notes          ? static_cast<QWidget*>(m_notesView)
        : m_lane == Lane::events         ? static_cast<QWidget*>(m_events)
                                         : static_cast<QWidget*>(m_cueList);
    m_stack->setCurrentWidget(shown);

    // Auto-scroll when the newest item changes, unless the operator scrubs back.
    const QString lastAll = m_lists.all.isEmpty() ? QString() : m_lists.all.last().id();
    const QString lastNote =
        m_lists.notes.isEmpty() ? QString() : QStringLiteral("n-") + liveCuePanelUuid(m_lists.notes.last().id);
    // Last ids are compared rather than counts, so an item added earlier in time does not scroll
    // the list. A null remembered id, as before the first pass, suppresses the scroll, so first
    // opening on a filled list does not animate to its end.
    if (lastAll != m_lastAllId) {
        if (!lastAll.isEmpty() && !m_lastAllId.isNull() && !scrubbing && m_lane == Lane::all)
            scrollListToEnd(m_allView);
        // Recorded even when no scroll took place, so an item that came in during scrubbing or in
        // another lane does not cause a scroll later on; the next new one does.
        m_lastAllId = lastAll.isEmpty() ? QStringLiteral("") : lastAll;
    }
    if (lastNote != m_lastNoteId) {
        if (!lastNote.isEmpty() && !m_lastNoteId.isNull() && !scrubbing && m_lane == Lane::notes)
            scrollListToEnd(m_notesView);
        m_lastNoteId = lastNote.isEmpty() ? QStringLiteral("") : lastNote;
    }
}

// Jumps to the end to learn the target value, which the view works out from its row heights, then
// puts the bar back and animates between the two. The jump is not painted, because control does
// not return to the event loop in between. With no animation time the bar simply stays at the end.
void LiveCuePanel::scrollListToEnd(QListView* view)
{
    const int rows = view->model()->rowCount();
    if (rows <= 0)
        return;
    QScrollBar* bar = view->verticalScrollBar();
    const int from = bar->value();
    view->scrollTo(view->model()->index(rows - 1, 0), QAbstractItemView::PositionAtBottom);
    const int to = bar->value();
    // Animated with the interface's default animation (at once with motion off).
    const Motion::Animation motion = Motion::standard();
    const int ms = Motion::durationMs(motion);
    if (ms <= 0 || from == to)
        return;
    bar->setValue(from);
    auto* scroll = new QPropertyAnimation(bar, "value", view);
    scroll->setDuration(ms);
    scroll->setEasingCurve(Motion::easingCurve(motion));
    scroll->setStartValue(from);
    scroll->setEndValue(to);
    scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

// These are the ids from the last update made while the all lane was chosen, not necessarily those
// now in m_lists; notesRowIds follows the notes lane in the same way.
QStringList LiveCuePanel::allRowIds() const
{
    return m_allModel->ids();
}

QStringList LiveCuePanel::notesRowIds() const
{
    return m_notesModel->ids();
}

}  // namespace corvallet
