/*
 * Copies the grandMA3 macro pack to a drive or to this computer's onPC library and shows the
 * progress and outcome. Showing the card, a mount change, the menu's refresh entry or a finished
 * copy calls refreshDrives(), which lists drives on m_reader and rebuilds the menu on the main
 * thread when the list differs. Copies go through runInstall(), whose outcome comes back to
 * showResult(). A count shared by all cards allows one copy at a time, and refresh() sets the
 * widgets from that count and the card's own fields.
 */
#include "ui/preferences/GrandMA3PackCard.h"
#include "ui/kit/HandBackOf.h"

#include "foundation/DateByteText.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "library/MountWatcher.h"
#include "platform/desktop/Workspace.h"
#include "ui/kit/NewBadge.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/kit/PlainLabel.h"
#include "ui/preferences/NewFeatures.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QLabel* wrapping(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

// Copies started from any card of this process, and the cards there are: a
// card made while a copy runs (the page left and opened again) shows it under
// way and offers no second one until it ends. Main thread only.
struct CardInstalls {
    // Stays at 0 or 1, because runInstall() refuses to start while it is above zero. Raised before
    // the copy thread starts and lowered when its result reaches the main thread.
    int running = 0;
    // Each card adds itself in its constructor and removes itself in its destructor. The guarded
    // pointers read as null for a card that is already gone, so loops test each entry.
    QList<QPointer<GrandMA3PackCard>> cards;
};

// The static is made on first use and lives until the process ends, so the count outlasts the card
// that started a copy.
CardInstalls& cardInstalls()
{
    static CardInstalls installs;
    return installs;
}

}  // namespace

GrandMA3PackCard::GrandMA3PackCard(QWidget* parent) : GrandMA3PackCard(Options{}, parent) {}

// Options left empty fall back to the real drive listing, installer, home folder and shared
// services. Objects passed by pointer are not owned and must outlive the card.
GrandMA3PackCard::GrandMA3PackCard(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_reader(std::make_unique<SerialQueue>(QStringLiteral("gma3-pack-drives")))
{
    if (!m_options.listDrives)
        m_options.listDrives = [] { return GrandMA3Pack::listDrives(); };
    if (!m_options.install)
        m_options.install = [](const QString& destination) { return GrandMA3Pack::install(destination); };
    if (m_options.home.isEmpty())
        m_options.home = QDir::homePath();
    NewFeatures* features = m_options.features ? m_options.features : &NewFeatures::shared();

    setObjectName(QStringLiteral("grandMA3PackCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#grandMA3PackCard { background-color: rgba(255,255,255,10); border-radius: 8px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(PreferenceWidgets::title(QStringLiteral("grandMA3 macro pack"), QStringLiteral("square.and.arrow.down.on.square"),
                                               Palette::primary(), this));
    // The badge keeps a raw pointer to the features object and asks it by key.
    m_badge = new NewBadge([features] { return features->isNew(QStringLiteral("grandMA3Pack")); }, this);
    header->addWidget(m_badge);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(wrapping(PreferenceWidgets::label(
        packDescription(),
        Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this)));

    auto* copyRow = new QHBoxLayout;
    copyRow->setSpacing(8);
    m_copy = new QPushButton(SymbolIcon::icon(QStringLiteral("externaldrive.badge.plus"), Palette::primary()),
                             QStringLiteral("Copy macros to a drive\u2026"), this);
    m_copy->setObjectName(QStringLiteral("gma3CopyMenu"));
    m_menu = new QMenu(m_copy);
    m_copy->setMenu(m_menu);
    copyRow->addWidget(m_copy);
    m_spinner = new Spinner(Spinner::Size::Small, this);
    m_spinner->hide();
    copyRow->addWidget(m_spinner);
    copyRow->addStretch(1);
    column->addLayout(copyRow);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_onPC = new QPushButton(QStringLiteral("Install for grandMA3 onPC on this computer"), this);
    m_onPC->hide();
    actions->addWidget(m_onPC);
    m_reveal = new QPushButton(QStringLiteral("Show in File Manager"), this);
    m_reveal->hide();
    actions->addWidget(m_reveal);
    actions->addStretch(1);
    column->addLayout(actions);

    m_result = wrapping(PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::green(), this));
    m_result->setObjectName(QStringLiteral("gma3Result"));
    m_result->hide();
    column->addWidget(m_result);
    column->addWidget(wrapping(PreferenceWidgets::label(
        QStringLiteral("Each macro sends on OSC line 1, so point line 1 on the desk (Menu, In & Out, OSC) at this computer. "
                       "The full steps are in the Corvallet documentation at corvallet.com."),
        Typography::font(Typography::TextStyle::Caption2), Palette::tertiary(), this)));

    connect(m_onPC, &QPushButton::clicked, this, &GrandMA3PackCard::installForOnPC);
    connect(m_reveal, &QPushButton::clicked, this, &GrandMA3PackCard::reveal);
    // Plugging in or ejecting a drive updates the menu.
    m_watcher = std::make_unique<MountWatcher>(m_options.scheduler ? *m_options.scheduler : mainThreadScheduler(), *m_reader,
                                               m_options.mountTable);
    connect(m_watcher.get(), &MountWatcher::volumeMounted, this, &GrandMA3PackCard::refreshDrives);
    connect(m_watcher.get(), &MountWatcher::volumeUnmounted, this, &GrandMA3PackCard::refreshDrives);
    // Registered before the first refresh() so that copies started from other cards reach this
    // one. That refresh() also reads the shared count, so a card made during a copy starts with
    // its buttons disabled and its spinner shown.
    cardInstalls().cards.append(this);
    // Needed although no drives are known yet: if the first listing is also empty, refreshDrives()
    // sees no change and does not rebuild, and the menu would have no entries.
    rebuildMenu();
    refresh();
}

GrandMA3PackCard::~GrandMA3PackCard()
{
    cardInstalls().cards.removeAll(this);
    // The watcher goes first because it refers to the reader queue, which is destroyed on the next
    // line.
    m_watcher.reset();
    m_reader.reset();
}

QString GrandMA3PackCard::driveRowText(const GrandMA3Pack::Drive& drive)
{
    // Unknown free space leaves just the name, so a drive that cannot report it is not shown as
    // having 0 bytes free.
    if (!drive.freeBytes)
        return drive.name;
    return drive.name + QStringLiteral("   ") + fileByteCountText(*drive.freeBytes) + QStringLiteral(" free");
}

QString GrandMA3PackCard::successText(const InstallResult& result)
{
    // The target is filled in last, so a %1 or %2 inside a path is not taken for a placeholder.
    // With 5 files and the target /media/DESK the text begins "Copied 5 files to /media/DESK."
    return QStringLiteral("Copied %1 files to %2. Eject the drive, plug it into the desk and load the library.")
        .arg(result.filesCopied)
        .arg(result.target);
}

void GrandMA3PackCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a window being restored. Only a show
    // made by the application itself lists the drives and starts the watcher.
    if (event->spontaneous())
        return;
    refreshDrives();
    m_watcher->start();
}

// Returns at once; the menu changes later, when the answer arrives, and drivesChanged follows each
// accepted listing even if the drives are the same.
void GrandMA3PackCard::refreshDrives()
{
    // The mount table, free space and the home folder are read on the
    // card's own queue; the newest listing wins.
    const quint64 listing = ++m_listing;
    QPointer<GrandMA3PackCard> self(this);
    // The function and the home path are copied so that the worker does not touch members of a
    // card that may be destroyed meanwhile.
    auto list = m_options.listDrives;
    const QString home = m_options.home;
    m_reader->async([self, back = handBackOf(*this), listing, list, home] {
        QList<GrandMA3Pack::Drive> drives = list();
        const bool onPC = GrandMA3Pack::isOnPCInstalled(home);
        back.post([self, listing, drives = std::move(drives), onPC] {
            if (!self || listing != self->m_listing)
                return;
            // An identical list leaves the menu alone, so a menu the user has open is not cleared
            // under the pointer.
            const bool changed = drives != self->m_drives;
            self->m_drives = drives;
            self->m_onPCInstalled = onPC;
            if (changed)
                self->rebuildMenu();
            // Runs even when the drives are unchanged, because onPC may have been installed or
            // removed since the last listing.
            self->refresh();
            emit self->drivesChanged();
        });
    });
}

void GrandMA3PackCard::rebuildMenu()
{
    // Clearing also deletes the actions the menu owns, and with them the connections holding the
    // old drive paths.
    m_menu->clear();
    if (m_drives.isEmpty()) {
        QAction* none = m_menu->addAction(QStringLiteral("No drive found. Plug in the USB drive for the desk."));
        // Disabled because it is a message; the refresh entry below stays usable when there are no
        // drives.
        none->setEnabled(false);
    }
    for (const GrandMA3Pack::Drive& drive : m_drives) {
        const QString symbol = drive.removable ? QStringLiteral("externaldrive.fill") : QStringLiteral("internaldrive");
        QAction* item = m_menu->addAction(SymbolIcon::icon(symbol, Palette::primary()), plainButtonText(driveRowText(drive)));
        item->setData(drive.id());
        // Copied because `drive` refers into m_drives, which a later listing replaces, while the
        // action's lambda lives as long as the action.
        const QString path = drive.path;
        connect(item, &QAction::triggered, this, [this, path] { runInstall(path); });
    }
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Refresh the list"), this, &GrandMA3PackCard::refreshDrives);
}

QString GrandMA3PackCard::packDescription()
{
    return QStringLiteral("Four desk macros for the lighting operator: Corvallet Record, Corvallet Stop, Corvallet Note and "
                          "Corvallet Flag, each sending one OSC command to this computer, with a README on setting up "
                          "the desk. Copy them to a USB drive, then load the drive on the desk.");
}

// True for a copy started from any card, including one that has since been destroyed.
bool GrandMA3PackCard::copyUnderWay()
{
    return cardInstalls().running > 0;
}

// The single way into a copy, for drives and the onPC library alike. A call made while any copy
// runs is ignored without a message.
void GrandMA3PackCard::runInstall(const QString& destination)
{
    if (m_installing || copyUnderWay())
        return;
    // Both marks are set on the main thread before the copy thread starts, so a second request
    // arriving right after this one is already refused above.
    m_installing = true;
    ++cardInstalls().running;
    // Disables the buttons on all the cards, this one included, as soon as the copy is counted.
    for (const QPointer<GrandMA3PackCard>& card : cardInstalls().cards)
        if (card)
            card->refresh();
    QPointer<GrandMA3PackCard> self(this);
    // Copied for the copy thread, which can outlive the card and its options.
    auto install = m_options.install;
    // The whole copy on a thread of its own: a drive that stops answering
    // holds no other work.
    FolderQueues::runAlone(QStringLiteral("com.corvallet.gma3-pack.install"), [self, install, destination] {
        Expected<InstallResult> result = install(destination);
        runOnMain([self, result = std::move(result)] {
            // Counted down whether or not the card that started it is still there.
            --cardInstalls().running;
            if (self)
                self->showResult(result);
            for (const QPointer<GrandMA3PackCard>& card : cardInstalls().cards)
                if (card && card != self)
                    card->refresh();
        });
    });
}

void GrandMA3PackCard::installForOnPC()
{
    runInstall(GrandMA3Pack::onPCLibrary(m_options.home));
}

// Shows the target of the last successful copy. Before the first one there is none and the button
// is hidden, but the check covers direct calls too.
void GrandMA3PackCard::reveal()
{
    if (!m_lastTarget)
        return;
    Workspace& workspace = m_options.workspace ? *m_options.workspace : Workspace::shared();
    workspace.revealFile(*m_lastTarget);
}

// Runs on the main thread after the copy. A failure replaces the message but keeps m_lastTarget,
// so an earlier successful copy can still be shown in the file manager.
void GrandMA3PackCard::showResult(const Expected<InstallResult>& result)
{
    m_installing = false;
    if (result) {
        m_lastTarget = result.value().target;
        m_failed = false;
        m_message = successText(result.value());
    } else {
        m_failed = true;
        m_message = result.error().message;
    }
    refresh();
    // A new onPC library or a fuller drive shows at once.
    refreshDrives();
    emit installFinished();
}

// Derives the widgets' state from the fields alone and keeps nothing of its own, so it can be
// called again after any change. A new field that affects the display belongs here, not in the
// callers.
void GrandMA3PackCard::refresh()
{
    const bool busy = m_installing || copyUnderWay();
    m_copy->setEnabled(!busy);
    m_onPC->setEnabled(!busy);
    m_spinner->setVisible(busy);
    // Whether onPC is installed decides if the button is seen at all; a running copy only disables
    // it.
    m_onPC->setVisible(m_onPCInstalled);
    m_reveal->setVisible(m_lastTarget.has_value());
    // The line stays hidden until a first copy has ended, then keeps its text until the next
    // result replaces it.
    m_result->setVisible(m_message.has_value());
    m_result->setText(m_message.value_or(QString()));
    PreferenceWidgets::setTextColor(m_result, m_failed ? Palette::red() : Palette::green());
    m_badge->refresh();
}

}  // namespace corvallet
