/*
 * Builds the strip above the cue list and keeps it a plain view: user choices leave as signals,
 * and the owner pushes the resulting state back through the setters. The options menu is rebuilt
 * from stored flags when one of them changes, while the track menu is refilled by each setTracks
 * call that shows it. Both menus drop their old actions on a rebuild, so a QAction pointer must
 * not be kept across one.
 */
#include "ui/cuepanels/CueListPanelHeader.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

CueListPanelHeader::CueListPanelHeader(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::windowBackground());
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* icon = new PlainLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("list.number"), 12, Palette::secondary(), devicePixelRatioF()));
    auto* title = new PlainLabel(QStringLiteral("CUE LIST"), this);
    QFont titleFont;
    titleFont.setStyleHint(QFont::Monospace);
    titleFont.setFamily(QStringLiteral("monospace"));
    titleFont.setPixelSize(10);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1").arg(Palette::secondary().name(QColor::HexArgb)));
    m_count = new PlainLabel(QStringLiteral("0"), this);
    m_count->setStyleSheet(title->styleSheet());
    m_menuButton = new QToolButton(this);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setIcon(SymbolIcon::icon(QStringLiteral("ellipsis.circle"), Palette::secondary()));
    m_menuButton->setFixedWidth(24);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setToolTip(QStringLiteral("Cue list options"));
    // The button is the menu's parent because setMenu does not take ownership; the track menu
    // below is made the same way.
    m_panelMenu = new QMenu(m_menuButton);
    m_menuButton->setMenu(m_panelMenu);
    titleRow->addWidget(icon);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_count);
    titleRow->addWidget(m_menuButton);
    column->addLayout(titleRow);

    m_search = new SearchField(this);
    m_search->setPlaceholderText(QStringLiteral("Search…"));
    // textEdited fires for the user's typing but not for setText, so text pushed in by
    // setSearchText is not sent back out as a new search.
    connect(m_search, &QLineEdit::textEdited, this, &CueListPanelHeader::searchTextEdited);
    // Clearing the field is reported by its own signal and passed on as an empty search, so
    // listeners need only one signal.
    connect(m_search, &SearchField::cleared, this, [this] { emit searchTextEdited(QString()); });
    column->addWidget(m_search);

    m_trackButton = new QToolButton(this);
    m_trackButton->setPopupMode(QToolButton::InstantPopup);
    m_trackButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_trackMenu = new QMenu(m_trackButton);
    m_trackButton->setMenu(m_trackMenu);
    // Stays hidden until setTracks finds that the tracks or the filter call for it.
    m_trackButton->hide();
    column->addWidget(m_trackButton, 0, Qt::AlignLeft);

    // Fills the menu once with the initial flags, since the setters rebuild only on a change and
    // would otherwise leave it empty.
    rebuildPanelMenu();
}

void CueListPanelHeader::setCount(int count)
{
    m_count->setText(QString::number(count));
}

QString CueListPanelHeader::countText() const
{
    return m_count->text();
}

void CueListPanelHeader::setExports(bool canExport, bool hasMediaCues)
{
    // Skipping equal values keeps the existing actions, and any open menu, from being torn down
    // for nothing.
    if (m_canExport == canExport && m_hasMediaCues == hasMediaCues)
        return;
    m_canExport = canExport;
    m_hasMediaCues = hasMediaCues;
    rebuildPanelMenu();
}

void CueListPanelHeader::setRegenerateWaveform(bool offered)
{
    if (m_regenerate == offered)
        return;
    m_regenerate = offered;
    rebuildPanelMenu();
}

void CueListPanelHeader::rebuildPanelMenu()
{
    // Deletes the menu's old actions along with their connections, so the rebuild adds no second
    // handler.
    m_panelMenu->clear();
    m_panelMenu->addSection(QStringLiteral("Sort"));
    m_panelMenu->addAction(QStringLiteral("By Timecode"), this, [this] { emit sortOrderChosen(CueSortOrder::timecode); });
    m_panelMenu->addAction(QStringLiteral("By Cue Number"), this,
                           [this] { emit sortOrderChosen(CueSortOrder::cueNumber); });
    m_panelMenu->addSeparator();
    m_panelMenu->addSection(QStringLiteral("Export Cues"));
    // Exports that are not possible stay listed but disabled, unlike the waveform entry, which is
    // left out altogether when it is not offered.
    const auto addExport = [this](const QString& title, ExportKind kind, bool enabled) {
        QAction* action = m_panelMenu->addAction(title, this, [this, kind] { emit exportChosen(kind); });
        action->setEnabled(enabled);
    };
    addExport(QStringLiteral("CSV…"), ExportKind::cuesCSV, m_canExport);
    addExport(QStringLiteral("Final Draft (.fdx)…"), ExportKind::finalDraft, m_canExport);
    addExport(QStringLiteral("Raw Sidecar JSON…"), ExportKind::rawSidecarJSON, m_canExport);
    // Needs both flags: when exporting is allowed but there are no media cues, the three entries
    // above are enabled and this one is not.
    addExport(QStringLiteral("Media Cues…"), ExportKind::mediaCuesCSV, m_canExport && m_hasMediaCues);
    if (m_regenerate) {
        m_panelMenu->addSeparator();
        m_panelMenu->addAction(QStringLiteral("Regenerate Waveform"), this, [this] { emit regenerateWaveformChosen(); });
    }
}

// Matches the full title, including the ellipsis character, and returns null when there is none.
// Section headings are separators that carry text, so asking for "Sort" finds nothing. The pointer
// holds only until the next rebuild.
QAction* CueListPanelHeader::panelAction(const QString& title) const
{
    for (QAction* action : m_panelMenu->actions())
        if (action->text() == title && !action->isSeparator())
            return action;
    return nullptr;
}

void CueListPanelHeader::setTracks(const QList<CueListDisplay::TrackChip>& chips, const std::optional<QString>& filter)
{
    const bool shown = CueListDisplay::showsTrackMenu(chips, filter);
    m_trackButton->setVisible(shown);
    // A hidden button keeps its old text and entries; they are replaced before it is shown with
    // new ones.
    if (!shown)
        return;
    const bool active = filter.has_value();
    const QColor fg = active ? Palette::accentBlue() : Palette::secondary();
    m_trackButton->setText(CueListDisplay::trackMenuLabel(chips, filter));
    m_trackButton->setIcon(SymbolIcon::icon(QStringLiteral("square.stack.3d.up"), fg));
    // The colours are written with HexArgb because the plain name would drop the alpha that makes
    // the tints faint. Without a filter the border turns transparent instead of going away, so the
    // button does not change size when one is chosen.
    m_trackButton->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 0.5px solid %3; border-radius: 9px;"
                       " padding: 4px 8px; font-family: monospace; font-size: 10px; font-weight: 600; }"
                       " QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(fg.name(QColor::HexArgb),
                 (active ? Palette::withOpacity(Palette::accentBlue(), 0.15) : Palette::withOpacity(Palette::white(), 0.05))
                     .name(QColor::HexArgb),
                 (active ? Palette::withOpacity(Palette::accentBlue(), 0.4) : QColor(Qt::transparent)).name(QColor::HexArgb)));
    m_trackMenu->clear();
    // An empty optional stands for no filter, which differs from a filter whose key is an empty
    // string.
    m_trackMenu->addAction(QStringLiteral("All LX"), this, [this] { emit trackFilterChosen(std::nullopt); });
    m_trackMenu->addSeparator();
    for (const CueListDisplay::TrackChip& chip : chips) {
        // Copied because the action outlives both the loop variable and the caller's list.
        const QString key = chip.key;
        m_trackMenu->addAction(plainButtonText(CueListDisplay::trackMenuTitle(chip)), this, [this, key] { emit trackFilterChosen(key); });
    }
}

void CueListPanelHeader::setSearchText(const QString& text)
{
    // The owner hands back the text the user has just typed. Setting it again would move the
    // cursor to the end and drop the undo history, so typing in the middle of a word would jump.
    if (m_search->text() != text)
        m_search->setText(text);
}

}  // namespace corvallet
