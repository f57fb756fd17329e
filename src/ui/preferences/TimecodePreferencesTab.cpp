/*
 * Builds a two-page preferences view and moves the pages with a segmented control, whose index
 * goes straight to the page stack. Construction lays out the status header, the input cards and
 * the priority card on one page and the output section on the other, each page inside its own
 * scroll area. The typed universe, the freewheel time and the interface list are held as State
 * objects by the tab and handed to the blocks that work with them. A show coming from the program,
 * not from the window system, refreshes the universe, re-applies the LTC input and fills an empty
 * interface list.
 */
#include "ui/preferences/TimecodePreferencesTab.h"

#include "timecode/LTCDecoder.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/ArtNetTimecodeCard.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/DisguiseTimecodeCard.h"
#include "ui/preferences/LTCInputCard.h"
#include "ui/preferences/MTCInputCard.h"
#include "ui/preferences/NDITimecodeCard.h"
#include "ui/preferences/SACNTimecodeCard.h"
#include "ui/preferences/SourcePriorityCard.h"
#include "ui/preferences/TimecodeOutputSection.h"
#include "ui/preferences/TimecodeStatusHeader.h"

#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kInput = QStringLiteral("Input");
const QString kOutput = QStringLiteral("Output");
constexpr int kPagePadding = 20;

// Prefers the decoder of the environment and falls back to the shared one, so the freewheel state
// has a starting value even when the environment carries no decoder.
double decoderFreewheel(const Environment& env)
{
    return env.ltcDecoder ? env.ltcDecoder->freewheelSeconds() : LTCDecoder::shared()->freewheelSeconds();
}

}  // namespace

// An empty lister is replaced by the one that enumerates the machine's interfaces, because calling
// an empty std::function throws.
TimecodePreferencesTab::TimecodePreferencesTab(Environment& env, QWidget* parent, InterfaceLister listInterfaces)
    : QWidget(parent),
      m_env(env),
      m_listInterfaces(listInterfaces ? std::move(listInterfaces) : InterfaceLister([] { return listNetworkInterfaces(); })),
      m_freewheelSeconds(decoderFreewheel(env))
{
    // The network manager and the output are required; the manager is dereferenced each time the
    // tab appears.
    Q_ASSERT(m_env.networkTimecode && m_env.timecodeOutput);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::windowBackground());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new SegmentedControl(QStringList{kInput, kOutput}, this);
    m_tabs->setObjectName(QStringLiteral("timecodeSubTabs"));
    m_tabs->setEqualWidths(true);
    m_tabs->setFixedWidth(220);
    m_tabs->setCurrentIndex(0);
    auto* bar = new QVBoxLayout;
    bar->setContentsMargins(0, 10, 0, 10);
    bar->addWidget(m_tabs, 0, Qt::AlignHCenter);
    column->addLayout(bar);
    column->addWidget(new CardDivider(1.0, this));

    // Input.
    auto* input = new QWidget;
    auto* inputColumn = new QVBoxLayout(input);
    inputColumn->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    inputColumn->setSpacing(14);
    m_header = new TimecodeStatusHeader(m_env, input);
    m_ltcCard = new LTCInputCard(m_env, m_freewheelSeconds, input);
    m_sacnCard = new SACNTimecodeCard(m_env, m_universeText, m_interfaces, m_listInterfaces, input);
    m_disguiseCard = new DisguiseTimecodeCard(m_env, input);
    m_ndiCard = new NDITimecodeCard(m_env, input);
    m_artNetCard = new ArtNetTimecodeCard(m_env, input);
    m_mtcCard = new MTCInputCard(m_env, input);
    m_priorityCard = new SourcePriorityCard(m_env, input);
    for (QWidget* block : std::initializer_list<QWidget*>{m_header, m_ltcCard, m_sacnCard, m_disguiseCard, m_ndiCard, m_artNetCard,
                                                          m_mtcCard, m_priorityCard})
        inputColumn->addWidget(block);
    inputColumn->addStretch(1);

    // Output.
    auto* outputPage = new QWidget;
    auto* outputColumn = new QVBoxLayout(outputPage);
    outputColumn->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    outputColumn->setSpacing(14);
    m_outputSection = new TimecodeOutputSection(m_env, m_interfaces, m_listInterfaces, outputPage);
    outputColumn->addWidget(m_outputSection);
    outputColumn->addStretch(1);

    m_pages = new QStackedWidget(this);
    // The order of the pages must match the order of the segments: 0 is Input and 1 is Output,
    // both for the connection below and for the sub-tab name lookups.
    m_pages->addWidget(scrollPage(input));
    m_pages->addWidget(scrollPage(outputPage));
    column->addWidget(m_pages, 1);

    connect(m_tabs, &SegmentedControl::currentIndexChanged, m_pages, &QStackedWidget::setCurrentIndex);
}

TimecodePreferencesTab::~TimecodePreferencesTab() = default;

QScrollArea* TimecodePreferencesTab::scrollPage(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Its bar across shows where the window is narrower than the page.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns on the background fill of its content, so this has to come
    // after it. With viewport and content unfilled, the window colour set on the tab shows
    // through.
    content->setAutoFillBackground(false);
    return scroll;
}

QString TimecodePreferencesTab::selectedSubTab() const
{
    return m_tabs->currentIndex() == 1 ? kOutput : kInput;
}

// Any name other than "Output" selects Input. Only the segmented control is set here; its index
// signal turns the page.
void TimecodePreferencesTab::selectSubTab(const QString& name)
{
    m_tabs->setCurrentIndex(name == kOutput ? 1 : 0);
}

// Spontaneous show events come from the window system, for example when a minimized window is
// restored, and do not count as an appearance.
void TimecodePreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        onAppearAction();
}

void TimecodePreferencesTab::onAppearAction()
{
    m_universeText = QString::number(m_env.networkTimecode->sacnUniverse());
    applyLTCInputSelection();
    // A list that has entries is kept on later appearances; one that came back empty is asked for
    // again the next time.
    if (m_interfaces.value().isEmpty())
        m_interfaces = m_listInterfaces();
}

void TimecodePreferencesTab::applyLTCInputSelection()
{
    m_ltcCard->applyLTCInputSelection();
}

}  // namespace corvallet
