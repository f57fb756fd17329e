/*
 * Builds the page for one finished A/B comparison and swaps the tab views inside it. The
 * constructor lays out the header, the two cards, the tab bar and an empty content area, then
 * calls setTab for the first page. Tab clicks go through setTab as well: it checks the matching
 * button, drops the old page and has makeTab build the new one, so m_tab, m_content and m_tabView
 * stay in step. A page that is left is discarded, not kept, so its scroll position is lost. The
 * static functions touch no widgets.
 */
#include "ui/compare/CompareWorkspace.h"
#include "ui/kit/PlainLabel.h"

#include "model/NoteCategory.h"
#include "ui/compare/CompareFormat.h"
#include "ui/compare/CompareTabs.h"
#include "ui/compare/CompareViewParts.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

QLabel* workspaceLabel(const QString& text, qreal size, const QColor& color, QWidget* parent,
                       Typography::Weight weight = Typography::Weight::Regular)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(Typography::systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The name stored with the recording wins over the sidecar's. Only its presence is tested, so a
// name that is present but empty is still used.
QString workspaceShowName(const RehearsalSide& side)
{
    return side.recording.showName ? *side.recording.showName : side.sidecar.showName;
}

// The strip behind both cards: the secondary colour at 4 % with a line along
// its bottom edge.
class CompareSideStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Palette::withOpacity(Palette::secondary(), 0.04));
        p.fillRect(QRectF(0, height() - 1, width(), 1), Palette::withOpacity(Palette::secondary(), 0.15));
    }
};

// The 46-point column between the cards, its arrows centred between two lines.
class CompareMiddleColumn : public QWidget {
public:
    explicit CompareMiddleColumn(QWidget* parent) : QWidget(parent) { setFixedWidth(46); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor line = Palette::withOpacity(Palette::secondary(), 0.2);
        p.fillRect(QRectF(0, 0, 1, height()), line);
        p.fillRect(QRectF(width() - 1, 0, 1, height()), line);
        const int side = SymbolIcon::boxSizeForPointSize(13);
        SymbolIcon::paint(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
                          QStringLiteral("arrow.left.arrow.right"), Palette::secondary());
    }
};

}  // namespace

QString CompareWorkspace::tabTitle(CompareTab tab)
{
    switch (tab) {
    case CompareTab::timing:
        return QStringLiteral("Timing");
    case CompareTab::cues:
        return QStringLiteral("Cues");
    case CompareTab::notes:
        return QStringLiteral("Notes");
    case CompareTab::incidents:
        return QStringLiteral("Incidents");
    case CompareTab::sideBySide:
        return QStringLiteral("Side by side");
    }
    return QString();
}

// Inverts tabTitle by trying the tabs one by one, so the titles live in one place. The match is
// exact and case-sensitive: "Cues" gives the cues tab, "cues" gives nullopt. A new tab must be
// added to this list and to the one in the constructor.
std::optional<CompareTab> CompareWorkspace::tabFromTitle(const QString& title)
{
    for (CompareTab tab : {CompareTab::timing, CompareTab::cues, CompareTab::notes, CompareTab::incidents,
                           CompareTab::sideBySide})
        if (tabTitle(tab) == title)
            return tab;
    return std::nullopt;
}

QMap<QString, QString> CompareWorkspace::mergedDepartmentColors(const RehearsalComparison& comparison)
{
    QMap<QString, QString> merged = comparison.a.sidecar.departmentColors.value_or(QMap<QString, QString>());
    const QMap<QString, QString> b = comparison.b.sidecar.departmentColors.value_or(QMap<QString, QString>());
    // insert replaces the value of an existing key, so the contains test is what lets A win: A
    // {Sound: red} and B {Sound: blue, Props: green} give {Sound: red, Props: green}.
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    return merged;
}

QString CompareWorkspace::cuesBadgeText(const RehearsalComparison& comparison)
{
    const int changed = comparison.changedCueCount();
    return changed > 0 ? QString::number(changed) + QStringLiteral(" \u0394") : QString();
}

CompareTabButton::CompareTabButton(const QString& title, const QString& badge, QWidget* parent)
    : QAbstractButton(parent), m_badge(badge)
{
    setText(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measures with the same fonts, the same gap of 6 and the same insets as paintEvent; change them
// together or the text no longer fits. The 28 and 22 are the insets of 14 and 11 on both sides. A
// title 41.3 wide with a badge 14.5 wide gives 61.8, rounded up to 62, plus 28 = 90.
QSize CompareTabButton::sizeHint() const
{
    const QFontMetricsF title(Typography::systemFont(12.5, Typography::Weight::Medium));
    double width = title.horizontalAdvance(text());
    double height = title.height();
    if (!m_badge.isEmpty()) {
        const QFontMetricsF badge(Typography::monospacedFont(10));
        width += 6 + badge.horizontalAdvance(m_badge);
    }
    return QSize(int(std::ceil(width)) + 28, int(std::ceil(height)) + 22);
}

void CompareTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont titleFont = Typography::systemFont(12.5, Typography::Weight::Medium);
    const QFontMetricsF title(titleFont);
    const QRectF inner = QRectF(rect()).adjusted(14, 11, -14, -11);
    p.setFont(titleFont);
    p.setPen(isChecked() ? Palette::primary() : Palette::secondary());
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!m_badge.isEmpty()) {
        p.setFont(Typography::monospacedFont(10));
        p.setPen(Palette::tertiary());
        p.drawText(inner.adjusted(title.horizontalAdvance(text()) + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_badge);
    }
    // The line lies within the bottom inset of 11, clear of the text. An unchecked button fills it
    // with a transparent colour, which draws nothing, so the button's size is the same in both
    // states.
    p.fillRect(QRectF(0, height() - 2, width(), 2), isChecked() ? CompareFormat::sideAColor() : QColor(Qt::transparent));
}

QString CompareWorkspace::summaryLine(const RehearsalSide& side)
{
    const std::optional<QDateTime> date =
        side.recording.recordingDate ? side.recording.recordingDate : std::optional<QDateTime>(side.sidecar.recordingDate);
    QString line = CompareFormat::takeName(side.recording) + QStringLiteral(" \u00B7 ") + CompareFormat::dateText(date);
    // The curtain-to-curtain time is preferred to the recording's duration. Presence is what
    // counts: a duration of 0 is still printed, and with neither value the line ends after the
    // date.
    const std::optional<double> duration = side.runTimes.curtainToCurtain ? side.runTimes.curtainToCurtain
                                                                           : side.recording.duration;
    if (duration)
        line += QStringLiteral(" \u00B7 ") + CompareFormat::durationText(*duration);
    return line;
}

CompareWorkspace::CompareWorkspace(const RehearsalComparison& comparison, std::function<void()> onPickAgain,
                                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_comparison(comparison)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(10);
    m_pickAgain = new QPushButton(SymbolIcon::icon(QStringLiteral("chevron.left"), Palette::secondary()),
                                  QStringLiteral("Pick recordings"), this);
    m_pickAgain->setFlat(true);
    {
        QPalette palette = m_pickAgain->palette();
        palette.setColor(QPalette::ButtonText, Palette::secondary());
        m_pickAgain->setPalette(palette);
    }
    // Inside a dialog an auto-default button takes over the Enter key when it gets the focus;
    // turning that off keeps Enter with Done.
    m_pickAgain->setAutoDefault(false);
    header->addWidget(m_pickAgain);
    header->addStretch(1);
    // A long show name wraps between the buttons rather than being cut.
    QLabel* heading = workspaceLabel(QStringLiteral("A/B Compare, ") + workspaceShowName(comparison.a), 12.5,
                                     Palette::secondary(), this, Typography::Weight::Semibold);
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignCenter);
    header->addWidget(heading);
    header->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    header->addWidget(m_done);
    column->addLayout(header);
    // Either callback may be empty, and calling an empty std::function throws, hence the tests.
    // The lambdas hold their own copies, so the arguments need not outlive the constructor.
    connect(m_pickAgain, &QPushButton::clicked, this, [onPickAgain] {
        if (onPickAgain)
            onPickAgain();
    });
    connect(m_done, &QPushButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });

    auto* stripHost = new CompareSideStrip(this);
    stripHost->setObjectName(QStringLiteral("sideStrip"));
    auto* strip = new QHBoxLayout(stripHost);
    // The bottom margin of 1 keeps the cards off the last row, where CompareSideStrip paints its
    // line; child widgets are drawn over their parent and would cover it.
    strip->setContentsMargins(0, 0, 0, 1);
    strip->setSpacing(0);
    // Builds one card. The alignment also tells the sides apart: it turns the text towards the
    // outer edge and picks the object name, so A must be passed with AlignLeft.
    const auto card = [stripHost](const RehearsalSide& side, const QString& title, const QColor& color, Qt::Alignment align) {
        auto* box = new CompareBox(stripHost);
        box->setObjectName(align == Qt::AlignLeft ? QStringLiteral("cardA") : QStringLiteral("cardB"));
        box->setFill(Palette::withOpacity(color, 0.08));
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(20, 15, 20, 15);
        lines->setSpacing(3);
        QLabel* filename = CompareParts::label(side.recording.filename, Typography::monospacedFont(10), Palette::tertiary(), box);
        // An explicit minimum replaces the one taken from the text, so a long file name is cut off
        // instead of forcing the card wider.
        filename->setMinimumWidth(1);
        // A long show name wraps in its card rather than being cut.
        QLabel* name = CompareParts::label(workspaceShowName(side), Typography::systemFont(16, Typography::Weight::Bold),
                                           Palette::primary(), box);
        name->setWordWrap(true);
        for (QLabel* label : {CompareParts::label(title, CompareParts::capsFont(10, 1.2), color, box), name,
                              CompareParts::label(summaryLine(side), Typography::systemFont(12), Palette::secondary(), box,
                                                  QStringLiteral("summaryLine")),
                              filename}) {
            label->setAlignment(align | Qt::AlignVCenter);
            lines->addWidget(label);
        }
        return box;
    };
    strip->addWidget(card(comparison.a, QStringLiteral("REHEARSAL A"), CompareFormat::sideAColor(), Qt::AlignLeft), 1);
    strip->addWidget(new CompareMiddleColumn(stripHost));
    strip->addWidget(card(comparison.b, QStringLiteral("REHEARSAL B"), CompareFormat::sideBColor(), Qt::AlignRight), 1);
    column->addWidget(stripHost);

    auto* tabBar = new CompareBox(this);
    tabBar->setObjectName(QStringLiteral("tabBar"));
    tabBar->setFill(Palette::withOpacity(Palette::secondary(), 0.03));
    auto* tabs = new QHBoxLayout(tabBar);
    tabs->setContentsMargins(10, 0, 10, 0);
    tabs->setSpacing(2);
    for (CompareTab tab : {CompareTab::timing, CompareTab::cues, CompareTab::notes, CompareTab::incidents,
                           CompareTab::sideBySide}) {
        auto* button = new CompareTabButton(tabTitle(tab), tab == CompareTab::cues ? cuesBadgeText(comparison) : QString(),
                                            tabBar);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { setTab(tab); });
        tabs->addWidget(button);
        m_tabButtons.insert(int(tab), button);
    }
    tabs->addStretch(1);
    column->addWidget(tabBar);
    column->addWidget(CompareParts::divider(1, this));
    m_contentHost = new QVBoxLayout;
    column->addLayout(m_contentHost, 1);
    m_tab = CompareTab::sideBySide;  // so that the first setTab makes the timing tab
    // Has to come last: setTab checks the buttons in m_tabButtons and puts the page into
    // m_contentHost, so both must be ready by now.
    setTab(CompareTab::timing);
}

void CompareWorkspace::setTab(CompareTab tab)
{
    // Has to run before the early return: a click on the current tab has already toggled its
    // checkable button off, and this pass checks it again.
    for (auto it = m_tabButtons.cbegin(); it != m_tabButtons.cend(); ++it)
        it.value()->setChecked(it.key() == int(tab));
    // Choosing the current tab again keeps its page and scroll position. While there is no page
    // yet, as on the constructor's call, the return is not taken.
    if (m_content && tab == m_tab)
        return;
    m_tab = tab;
    if (m_content) {
        // deleteLater waits for the event loop, so a page can be dropped even from one of its own
        // signals; until then hide keeps it from sharing the content area with its successor.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = makeTab(tab);
    m_contentHost->addWidget(m_content);
}

// Returns the scroll area but also sets m_tabView to the view inside it, so the result must become
// m_content or the two no longer belong together.
QWidget* CompareWorkspace::makeTab(CompareTab tab)
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("compareContent"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* padding = new QVBoxLayout(page);
    padding->setContentsMargins(20, 20, 20, 20);
    // The views are built from the workspace's own copy, since a tab may be chosen long after the
    // constructor's argument has gone.
    const RehearsalComparison& c = m_comparison;
    switch (tab) {
    case CompareTab::timing:
        m_tabView = new TimingTab(c.timing, page);
        break;
    case CompareTab::cues:
        m_tabView = new CuesTab(c, page);
        break;
    case CompareTab::notes:
        m_tabView = new NotesTab(c.notes, mergedDepartmentColors(c), page);
        break;
    case CompareTab::incidents:
        m_tabView = new IncidentsTab(c, page);
        break;
    case CompareTab::sideBySide:
        m_tabView = new SideBySidePlaceholder(c, page);
        break;
    }
    padding->addWidget(m_tabView);
    scroll->setWidget(page);
    return scroll;
}

}  // namespace corvallet
