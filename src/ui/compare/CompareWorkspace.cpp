#include "ui/compare/CompareWorkspace.h"

#include "model/NoteCategory.h"
#include "ui/compare/CompareFormat.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

QLabel* workspaceLabel(const QString& text, qreal size, const QColor& color, QWidget* parent,
                       Typography::Weight weight = Typography::Weight::Regular)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Typography::systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QString workspaceShowName(const RehearsalSide& side)
{
    return side.recording.showName ? *side.recording.showName : side.sidecar.showName;
}

QString workspaceSeconds(const std::optional<double>& s)
{
    return s ? CompareFormat::durationText(*s) : QStringLiteral("\u2014");
}

QString workspaceRel(const std::optional<double>& s)
{
    if (!s)
        return QStringLiteral("\u2014");
    return (*s < 0 ? QStringLiteral("-") : QString()) + CompareFormat::durationText(std::fabs(*s));
}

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
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    return merged;
}

QString CompareWorkspace::summaryLine(const RehearsalSide& side)
{
    const std::optional<QDateTime> date =
        side.recording.recordingDate ? side.recording.recordingDate : std::optional<QDateTime>(side.sidecar.recordingDate);
    QString line = side.recording.runLabel() + QStringLiteral(" \u00B7 ") + CompareFormat::dateText(date);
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
    m_pickAgain->setAutoDefault(false);
    header->addWidget(m_pickAgain);
    header->addStretch(1);
    header->addWidget(workspaceLabel(QStringLiteral("A/B Compare, ") + workspaceShowName(comparison.a), 12.5,
                                     Palette::secondary(), this, Typography::Weight::Semibold));
    header->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    header->addWidget(m_done);
    column->addLayout(header);
    connect(m_pickAgain, &QPushButton::clicked, this, [onPickAgain] {
        if (onPickAgain)
            onPickAgain();
    });
    connect(m_done, &QPushButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });

    auto* strip = new QHBoxLayout;
    strip->setSpacing(0);
    const auto card = [this](const RehearsalSide& side, const QString& title, const QColor& color, Qt::Alignment align) {
        auto* box = new QWidget(this);
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, Palette::withOpacity(color, 0.08));
        box->setPalette(palette);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(20, 15, 20, 15);
        lines->setSpacing(3);
        for (QLabel* label : {workspaceLabel(title, 10, color, box, Typography::Weight::Bold),
                              workspaceLabel(workspaceShowName(side), 16, Palette::primary(), box, Typography::Weight::Bold),
                              workspaceLabel(summaryLine(side), 12, Palette::secondary(), box),
                              workspaceLabel(side.recording.filename, 10, Palette::tertiary(), box)}) {
            label->setAlignment(align);
            lines->addWidget(label);
        }
        return box;
    };
    strip->addWidget(card(comparison.a, QStringLiteral("REHEARSAL A"), CompareFormat::sideAColor(), Qt::AlignLeft), 1);
    auto* middle = new QLabel(this);
    middle->setFixedWidth(46);
    middle->setAlignment(Qt::AlignCenter);
    middle->setPixmap(SymbolIcon::pixmap(QStringLiteral("arrow.left.arrow.right"), 14, Palette::secondary(), devicePixelRatioF()));
    strip->addWidget(middle);
    strip->addWidget(card(comparison.b, QStringLiteral("REHEARSAL B"), CompareFormat::sideBColor(), Qt::AlignRight), 1);
    column->addLayout(strip);

    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(10, 0, 10, 0);
    tabs->setSpacing(2);
    for (CompareTab tab : {CompareTab::timing, CompareTab::cues, CompareTab::notes, CompareTab::incidents,
                           CompareTab::sideBySide}) {
        QString text = tabTitle(tab);
        if (tab == CompareTab::cues && comparison.changedCueCount() > 0)
            text += QStringLiteral(" (%1)").arg(comparison.changedCueCount());
        auto* button = new QPushButton(text, this);
        button->setFlat(true);
        button->setCheckable(true);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, tab] { setTab(tab); });
        tabs->addWidget(button);
        m_tabButtons.insert(int(tab), button);
    }
    tabs->addStretch(1);
    column->addLayout(tabs);
    m_contentHost = new QVBoxLayout;
    column->addLayout(m_contentHost, 1);
    m_tab = CompareTab::sideBySide;  // so that the first setTab makes the timing tab
    setTab(CompareTab::timing);
}

void CompareWorkspace::setTab(CompareTab tab)
{
    if (m_content && tab == m_tab)
        return;
    m_tab = tab;
    for (auto it = m_tabButtons.cbegin(); it != m_tabButtons.cend(); ++it)
        it.value()->setChecked(it.key() == int(tab));
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = makeTab(tab);
    m_contentHost->addWidget(m_content);
}

QStringList CompareWorkspace::contentRows() const
{
    QStringList rows;
    if (!m_content)
        return rows;
    for (QLabel* label : m_content->findChildren<QLabel*>(QStringLiteral("compareRow")))
        rows.append(label->text());
    return rows;
}

QWidget* CompareWorkspace::makeTab(CompareTab tab)
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(20, 16, 20, 16);
    rows->setSpacing(6);
    const auto row = [page, rows](const QString& text, const QColor& color) {
        QLabel* label = workspaceLabel(text, 12, color, page);
        label->setObjectName(QStringLiteral("compareRow"));
        label->setWordWrap(true);
        rows->addWidget(label);
    };
    const RehearsalComparison& c = m_comparison;
    switch (tab) {
    case CompareTab::timing: {
        const auto delta = [](const std::optional<double>& a, const std::optional<double>& b) {
            return a && b ? CompareFormat::deltaColor(*b - *a) : Palette::secondary();
        };
        row(QStringLiteral("Running time: %1 \u2192 %2").arg(workspaceSeconds(c.timing.runningA), workspaceSeconds(c.timing.runningB)),
            delta(c.timing.runningA, c.timing.runningB));
        row(QStringLiteral("Curtain to curtain: %1 \u2192 %2").arg(workspaceSeconds(c.timing.ctcA), workspaceSeconds(c.timing.ctcB)),
            delta(c.timing.ctcA, c.timing.ctcB));
        for (const TimingSegmentDiff& s : c.timing.segments)
            row(QStringLiteral("%1: %2 \u2192 %3").arg(s.label, workspaceSeconds(s.aSeconds), workspaceSeconds(s.bSeconds)),
                delta(s.aSeconds, s.bSeconds));
        break;
    }
    case CompareTab::cues:
        for (const CueDiffRow& r : c.cues) {
            static const char* kChange[] = {"moved", "added", "dropped", "in tolerance"};
            const CompareFormat::Badge badge = CompareFormat::sourceBadge(r.source);
            QString text = badge.text + QLatin1Char(' ') + r.number;
            if (!r.label.isEmpty())
                text += QStringLiteral(" \u00B7 ") + r.label;
            text += QStringLiteral("  %1 \u2192 %2  %3").arg(workspaceRel(r.aRel), workspaceRel(r.bRel),
                                                              QString::fromLatin1(kChange[int(r.change)]));
            row(text, r.change == CueChange::inTolerance ? Palette::secondary() : Palette::primary());
        }
        if (c.cues.isEmpty())
            row(QStringLiteral("No cues in either recording."), Palette::secondary());
        break;
    case CompareTab::notes: {
        const QMap<QString, QString> colours = mergedDepartmentColors(c);
        const auto list = [&](const QString& heading, const QList<DiffNote>& notes) {
            row(QStringLiteral("%1 (%2)").arg(heading).arg(notes.size()), Palette::primary());
            for (const DiffNote& n : notes)
                row(displayName(n.category) + QStringLiteral(": ") + n.text, CompareFormat::departmentColor(n.category, colours));
        };
        list(QStringLiteral("Still open"), c.notes.recurring);
        list(QStringLiteral("Cleared"), c.notes.resolved);
        list(QStringLiteral("New"), c.notes.fresh);
        break;
    }
    case CompareTab::incidents:
        row(QStringLiteral("A: %1 \u00B7 B: %2").arg(c.incidents.countA).arg(c.incidents.countB), Palette::primary());
        for (const IncidentRow& r : c.incidents.rows)
            row((r.side == ComparisonSide::a ? QStringLiteral("A  ") : QStringLiteral("B  ")) + r.title
                    + (r.detail.isEmpty() ? QString() : QStringLiteral(" \u00B7 ") + r.detail),
                r.side == ComparisonSide::a ? CompareFormat::sideAColor() : CompareFormat::sideBColor());
        break;
    case CompareTab::sideBySide:
        row(QStringLiteral("Side-by-side playback of both recordings is not available yet."), Palette::secondary());
        break;
    }
    rows->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

}  // namespace corvallet
