/*
 * Shows one note with its still, its comment thread and the buttons to resolve or delete it. The
 * constructor builds the fixed widgets, fills comments and still from what is already at hand,
 * then starts a fetch; later signals from the client run buildComments and reloadStill again.
 * buildComments ends in updateComposer, which sets the Send button and reply banner from
 * m_commentDraft, m_replyTo and m_posting. The fetch and the still's read are tied to m_token,
 * which the destructor cancels. Posting and deleting are not, and reach the pane through a
 * QPointer they test after each wait.
 */
#include "ui/showbible/OutstandingNoteDetailView.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/StyledLabel.h"

#include "cloudnotes/CloudSnapshotFolder.h"
#include "cloudnotes/NotesCloudClient.h"
#include "foundation/DialogTracker.h"
#include "foundation/DateByteText.h"
#include "foundation/FolderQueues.h"
#include "foundation/TextTrim.h"
#include "model/CrewLabels.h"
#include "model/NoteCategory.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QFrame* detailDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// Reads a still on the pool; none when the file is missing or no image.
QImage detailReadStill(const QString& path)
{
    // The null image returned here, like the one from a failed read, makes reloadStill leave the
    // pane as it is.
    if (!QFileInfo::exists(path))
        return {};
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a rotated photo is upright before it is
    // scaled to a width.
    reader.setAutoTransform(true);
    return reader.read();
}

}  // namespace

// Picks the one time shown under the title. The cue text wins; the timecode is used only without
// one, and a blank or all-dashes timecode counts as no time. So " 01:02:03:04 " gives
// "01:02:03:04", while "--:--:--:--" gives nothing and the clock row is left out.
std::optional<QString> OutstandingNoteDetailView::timeLine(const NoteEvent& note)
{
    if (const std::optional<QString> lx = note.lastLXCueText())
        return lx;
    const QString ltc = trimSpacesAndTabs(note.ltcTimecode);
    if (!ltc.isEmpty() && ltc != QLatin1String("--:--:--:--"))
        return ltc;
    return std::nullopt;
}

OutstandingNoteDetailView::OutstandingNoteDetailView(NotesCloudClient& cloud, const OutstandingBibleNote& item,
                                                     const QString& code, std::function<void()> onDone,
                                                     std::function<void()> onDeleted, QWidget* parent)
    : QWidget(parent), m_cloud(&cloud), m_item(item), m_code(code), m_onDone(std::move(onDone)),
      m_onDeleted(std::move(onDeleted))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the scroll area, which lets the long labels wrap and gives
    // reloadStill a real width to scale to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Refers into the caller's item, so it is good only while the constructor runs. The handlers
    // connected below read the copy in m_item.
    const NoteEvent& note = item.note;
    const QString department = displayName(note.category);
    const QColor color = departmentColor(note.category);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    // A note without text is titled with its department.
    m_title = styledLabel(note.text.isEmpty() ? department : note.text, Typography::TextStyle::Title3,
                          Palette::primary(), content, Typography::Weight::Semibold);
    m_title->setWordWrap(true);
    header->addWidget(m_title);
    auto* departmentRow = new QHBoxLayout;
    departmentRow->setSpacing(8);
    auto* dot = new PlainLabel(content);
    QPixmap dotPixmap(8, 8);
    // A new pixmap holds undefined pixels, so it is cleared before the circle is drawn.
    dotPixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is being painted on.
        QPainter p(&dotPixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0, 0, 8, 8));
    }
    dot->setPixmap(dotPixmap);
    auto* chip = new QHBoxLayout;
    chip->setSpacing(4);
    chip->addWidget(dot);
    chip->addWidget(styledLabel(department, Typography::TextStyle::Caption, color, content, Typography::Weight::Medium));
    departmentRow->addLayout(chip);
    // The dot separator belongs to the part it precedes, so an empty recording label or author
    // leaves no stray separator behind.
    if (!item.recordingLabel.isEmpty())
        departmentRow->addWidget(styledLabel(QStringLiteral("\u00B7 ") + item.recordingLabel, Typography::TextStyle::Caption,
                                             Palette::secondary(), content, Typography::Weight::Medium));
    const QString author = formatAuthorAndRole(note.author, note.authorRole);
    if (!author.isEmpty())
        departmentRow->addWidget(styledLabel(QStringLiteral("\u00B7 ") + author, Typography::TextStyle::Caption,
                                             Palette::secondary(), content, Typography::Weight::Medium));
    departmentRow->addStretch(1);
    header->addLayout(departmentRow);
    if (const std::optional<QString> time = timeLine(note)) {
        auto* timeRow = new QHBoxLayout;
        timeRow->setSpacing(6);
        auto* clock = new PlainLabel(content);
        clock->setPixmap(SymbolIcon::pixmap(QStringLiteral("clock"), 11, Palette::secondary(), devicePixelRatioF()));
        timeRow->addWidget(clock);
        m_time = styledLabel(*time, Typography::TextStyle::Caption, Palette::secondary(), content, Typography::Weight::Medium);
        timeRow->addWidget(m_time);
        timeRow->addStretch(1);
        header->addLayout(timeRow);
    }
    column->addLayout(header);

    // Still.
    m_stillLabel = new PlainLabel(content);
    // Label and placeholder take turns in the same place: the label stays hidden until reloadStill
    // has an image, then the placeholder goes. A note without a snapshot name shows neither.
    m_stillLabel->setVisible(false);
    m_stillLabel->setScaledContents(false);
    column->addWidget(m_stillLabel);
    m_stillPlaceholder = new QFrame(content);
    m_stillPlaceholder->setFixedHeight(160);
    m_stillPlaceholder->setStyleSheet(QStringLiteral("QFrame { background: rgba(235, 235, 245, 25); border-radius: 8px; }"));
    m_stillPlaceholder->setVisible(note.snapshotFilename.has_value());
    // The still is on its way: a small spinner centred on the placeholder,
    // turning while it is shown (hidden with the placeholder).
    auto* placeholderLayout = new QVBoxLayout(m_stillPlaceholder);
    m_stillProgress = new Spinner(Spinner::Size::Small, m_stillPlaceholder);
    m_stillProgress->setColor(Palette::secondary());
    placeholderLayout->addWidget(m_stillProgress, 0, Qt::AlignCenter);
    column->addWidget(m_stillPlaceholder);
    column->addWidget(detailDivider(content));

    // Comments.
    auto* comments = new QVBoxLayout;
    comments->setSpacing(10);
    comments->addWidget(styledLabel(QStringLiteral("Comments"), Typography::TextStyle::Headline, Palette::primary(), content));
    m_commentsBox = new QWidget(content);
    m_commentsLayout = new QVBoxLayout(m_commentsBox);
    m_commentsLayout->setContentsMargins(0, 0, 0, 0);
    m_commentsLayout->setSpacing(10);
    comments->addWidget(m_commentsBox);
    // Starts empty; buildComments gives it the reason when commenting is blocked and hides it
    // otherwise.
    m_blocked = styledLabel(QString(), Typography::TextStyle::Caption, Palette::secondary(), content);
    m_blocked->setWordWrap(true);
    comments->addWidget(m_blocked);
    m_replyRow = new QWidget(content);
    auto* replyLayout = new QHBoxLayout(m_replyRow);
    replyLayout->setContentsMargins(0, 0, 0, 0);
    replyLayout->setSpacing(6);
    m_replyBanner = styledLabel(QString(), Typography::TextStyle::Caption, Palette::secondary(), m_replyRow);
    replyLayout->addWidget(m_replyBanner);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_replyRow);
    cancel->setFlat(true);
    cancel->setFont(Typography::font(Typography::TextStyle::Caption));
    connect(cancel, &QPushButton::clicked, this, &OutstandingNoteDetailView::cancelReply);
    replyLayout->addWidget(cancel);
    replyLayout->addStretch(1);
    comments->addWidget(m_replyRow);
    m_composerRow = new QWidget(content);
    auto* composer = new QHBoxLayout(m_composerRow);
    composer->setContentsMargins(0, 0, 0, 0);
    m_draft = new QLineEdit(m_composerRow);
    composer->addWidget(m_draft, 1);
    m_send = new QPushButton(QStringLiteral("Send"), m_composerRow);
    composer->addWidget(m_send);
    comments->addWidget(m_composerRow);
    column->addLayout(comments);
    // m_commentDraft mirrors the field, and the other methods read the mirror. Clearing the field
    // from code comes through here too.
    connect(m_draft, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_commentDraft = text;
        updateComposer();
    });
    // Return arrives even while the Send button is disabled, which is why send() repeats the
    // button's conditions.
    connect(m_draft, &QLineEdit::returnPressed, this, &OutstandingNoteDetailView::send);
    connect(m_send, &QPushButton::clicked, this, &OutstandingNoteDetailView::send);

    column->addWidget(detailDivider(content));
    m_resolve = new QPushButton(SymbolIcon::icon(QStringLiteral("checkmark.circle.fill"), Palette::white()),
                                QStringLiteral("Mark resolved"), content);
    m_resolve->setToolTip(QStringLiteral("Resolves the note for everyone, removes it from every rehearsal"));
    m_resolve->setDefault(false);
    m_resolve->setAutoDefault(false);
    // Only tells the owner; nothing in the pane changes the note.
    connect(m_resolve, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone();
    });
    column->addWidget(m_resolve, 0, Qt::AlignLeft);
    auto* deleteRow = new QHBoxLayout;
    m_delete = new QPushButton(SymbolIcon::icon(QStringLiteral("trash"), Palette::red()), QStringLiteral("Delete note"), content);
    m_delete->setToolTip(plainToolTip(QStringLiteral(
        "Deletes the note for everyone on the show (yours, or anyone's if you have the Delete right)")));
    m_delete->setAutoDefault(false);
    connect(m_delete, &QPushButton::clicked, this, &OutstandingNoteDetailView::askToDelete);
    deleteRow->addWidget(m_delete);
    m_deleteErrorLabel = styledLabel(QString(), Typography::TextStyle::Caption, Palette::secondary(), content);
    m_deleteErrorLabel->setVisible(false);
    deleteRow->addWidget(m_deleteErrorLabel);
    deleteRow->addStretch(1);
    column->addLayout(deleteRow);
    column->addStretch(1);

    // The signal is emitted for any note, so those for other notes are dropped before the rows are
    // rebuilt.
    connect(&cloud, &NotesCloudClient::commentsChanged, this, [this](const QUuid& id) {
        if (id == m_item.note.id)
            buildComments();
    });
    // Carries no note check, so the still is read again whenever the cache revision changes;
    // m_stillRequest sorts out reads that overlap.
    connect(&cloud, &NotesCloudClient::snapshotCacheRevisionChanged, this, &OutstandingNoteDetailView::reloadStill);
    // Both calls touch widgets made above, so they come after the whole layout is built. They show
    // what the client and the folder already hold, without waiting for the fetch.
    buildComments();
    reloadStill();

    // The task holds the client weakly and the id by value, so it needs nothing from the pane once
    // it has been started.
    QPointer<NotesCloudClient> client(&cloud);
    const QUuid id = item.note.id;
    m_fetch = spawnOnMain(
        [client, id](CancelToken) -> QCoro::Task<void> {
            if (client)
                co_await client->fetchComments(id);
        },
        m_token);
}

// A delete sheet can still be open when the pane goes. Its callback then finds no pane and returns
// early, so the dialog's tracking has to be ended here or it would stay marked as open.
OutstandingNoteDetailView::~OutstandingNoteDetailView()
{
    m_token.cancel();
    if (m_confirmDelete)
        DialogTracker::shared().track(QString::fromLatin1(kDeleteDialogName), false);
}

// Completes when the fetch started by the constructor has finished, so a caller can wait for it
// before looking at the rows.
QCoro::Task<void> OutstandingNoteDetailView::commentsLoaded()
{
    co_await m_fetch.finished();
}

bool OutstandingNoteDetailView::showsStillPlaceholder() const
{
    // Asks relative to the pane, so the answer is right even before the pane itself is on screen.
    return m_stillPlaceholder->isVisibleTo(this);
}

// Reads the still from the show's snapshot folder and swaps it in for the placeholder. Safe to
// call repeatedly: until a newer image has been read, whatever is shown stays.
void OutstandingNoteDetailView::reloadStill()
{
    if (!m_item.note.snapshotFilename || m_code.isEmpty())
        return;
    const std::optional<QString> folder = CloudSnapshotFolder::pathForCode(m_code);
    if (!folder)
        return;
    // The file is found by the note's id, in lower case and without braces. snapshotFilename only
    // tells that there is a still to look for.
    const QString path = QDir(*folder).filePath(
        CloudSnapshotFolder::stillFileName(m_item.note.id.toString(QUuid::WithoutBraces).toLower()));
    // Numbers the reads. If reads 1 and 2 overlap and 2 ends first, read 1 then finds 1 against a
    // counter of 2 and is dropped, so an older image can't replace a newer one.
    const int request = ++m_stillRequest;
    QPointer<OutstandingNoteDetailView> self(this);
    spawnOnMain(
        [self, path, request](CancelToken token) -> QCoro::Task<void> {
            // The file is read and decoded on the folder's queue; path is captured by value
            // because the read may outlast this call.
            QFuture<QImage> reading = FolderQueues::future(FolderQueues::folderOf(path), [path] { return detailReadStill(path); });
            const QImage image = co_await reading;
            // Only the newest read is applied; a pane that went applies nothing.
            if (!self || token.isCancelled() || request != self->m_stillRequest || image.isNull())
                co_return;
            self->m_still = image;
            // The 40 is the column's 20-point margin on either side. Content 600 wide gives a
            // still 560 wide, and a 1920 by 1080 image becomes 560 by 315. The floor of 200 covers
            // a pane that has no useful width yet.
            const int width = std::max(200, self->m_stillLabel->parentWidget()->width() - 40);
            self->m_stillLabel->setPixmap(QPixmap::fromImage(image.scaledToWidth(width, Qt::SmoothTransformation)));
            self->m_stillLabel->setVisible(true);
            self->m_stillPlaceholder->setVisible(false);
        },
        m_token);
}

// Throws all rows away and builds them anew from the client's current state, then brings the
// composer in line. The draft and the reply target live outside the rows and survive this.
void OutstandingNoteDetailView::buildComments()
{
    // takeAt hands over the layout item but not its widget, so both are deleted. Deleting only the
    // item would leave the old row on screen.
    while (QLayoutItem* child = m_commentsLayout->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    m_shown.clear();
    const QList<CloudNoteComment> comments = m_cloud
        ? CloudNoteComment::threadedComments(m_cloud->commentsByNote().value(m_item.note.id))
        : QList<CloudNoteComment>();
    // An optional keeps "not blocked" apart from a reason that happens to be empty, which still
    // blocks.
    const std::optional<QString> blocked = m_cloud && m_cloud->commentBlockedByNote().contains(m_item.note.id)
        ? std::optional<QString>(m_cloud->commentBlockedByNote().value(m_item.note.id))
        : std::nullopt;
    if (comments.isEmpty()) {
        m_commentsLayout->addWidget(
            styledLabel(QStringLiteral("No comments yet."), Typography::TextStyle::Callout, Palette::secondary(), m_commentsBox));
    }
    // Taken once, so the relative dates of all rows are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const CloudNoteComment& comment : comments) {
        auto* row = new QWidget(m_commentsBox);
        auto* rowOuter = new QHBoxLayout(row);
        rowOuter->setSpacing(0);
        // A reply is set in by 16, then a bar of 2 and a gap of 10, so its text starts at 28; a
        // top-level comment starts at 0.
        rowOuter->setContentsMargins(comment.isReply ? 16 : 0, 0, 0, 0);
        if (comment.isReply) {
            // The thread bar on the reply's leading edge, inside its 12-point padding.
            auto* bar = new QFrame(row);
            bar->setObjectName(QStringLiteral("replyBar"));
            bar->setStyleSheet(QStringLiteral("QFrame#replyBar { background: rgba(235, 235, 245, 45); }"));
            bar->setFixedWidth(2);
            rowOuter->addWidget(bar);
            rowOuter->addSpacing(10);
        }
        auto* rowLayout = new QVBoxLayout;
        rowLayout->setSpacing(2);
        rowOuter->addLayout(rowLayout, 1);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        const QString author = comment.author.value_or(QStringLiteral("\u2014"));
        head->addWidget(styledLabel(author, Typography::TextStyle::Caption, Palette::primary(), row, Typography::Weight::Semibold));
        if (comment.createdAt)
            head->addWidget(styledLabel(relativeNamedDateText(now, *comment.createdAt), Typography::TextStyle::Caption2,
                                        Palette::tertiary(), row));
        if (!blocked) {
            auto* reply = new QPushButton(QStringLiteral("Reply"), row);
            reply->setFlat(true);
            reply->setAutoDefault(false);
            reply->setFont(Typography::font(Typography::TextStyle::Caption2));
            // Captures the comment by value, since the list it comes from ends with this method
            // while the button lives on.
            connect(reply, &QPushButton::clicked, this, [this, comment] { beginReply(comment); });
            head->addWidget(reply);
        }
        head->addStretch(1);
        rowLayout->addLayout(head);
        auto* body = styledLabel(comment.body, Typography::TextStyle::Callout, Palette::primary(), row);
        body->setWordWrap(true);
        rowLayout->addWidget(body);
        m_commentsLayout->addWidget(row);
        // Records what the row really shows, including the dash for a missing author; the last
        // value tells whether it has a Reply button.
        m_shown.append({author, comment.body, comment.isReply, !blocked});
    }
    if (blocked) {
        m_blocked->setText(*blocked);
        m_blocked->setVisible(true);
        // Hides the reply banner but keeps m_replyTo, so a reply in progress comes back if the
        // block is lifted.
        m_replyRow->setVisible(false);
        m_composerRow->setVisible(false);
    } else {
        m_blocked->setVisible(false);
        m_composerRow->setVisible(true);
    }
    updateComposer();
}

// The one place that derives the composer's look from the state. Call it after changing
// m_commentDraft, m_replyTo or m_posting, or the button and banner go stale.
void OutstandingNoteDetailView::updateComposer()
{
    const bool blocked = m_cloud && m_cloud->commentBlockedByNote().contains(m_item.note.id);
    m_draft->setPlaceholderText(m_replyTo ? QStringLiteral("Reply\u2026") : QStringLiteral("Add a comment\u2026"));
    // A draft of spaces and tabs counts as empty, and one post at a time is allowed.
    m_send->setEnabled(!trimSpacesAndTabs(m_commentDraft).isEmpty() && !m_posting);
    if (m_replyTo) {
        // A target without an author reads "Replying to comment". Without a target the old text
        // stays, but the row is hidden just below.
        m_replyBanner->setText(QStringLiteral("Replying to ") + m_replyTo->author.value_or(QStringLiteral("comment")));
    }
    m_replyRow->setVisible(m_replyTo.has_value() && !blocked);
}

void OutstandingNoteDetailView::beginReply(const CloudNoteComment& comment)
{
    // Keeps a copy, so the target outlives the row that was clicked. Text already typed stays in
    // the draft.
    m_replyTo = comment;
    updateComposer();
}

void OutstandingNoteDetailView::cancelReply()
{
    // Only the target is dropped; the draft stays and would now be sent as a new top-level
    // comment.
    m_replyTo.reset();
    updateComposer();
}

// Takes text and reply target out of the composer first, then posts them in the background, so the
// user can type the next comment meanwhile.
void OutstandingNoteDetailView::send()
{
    const QString text = trimSpacesAndTabs(m_commentDraft);
    if (text.isEmpty() || m_posting || !m_cloud)
        return;
    // Set before the field is cleared, because clearing runs updateComposer, and Send must stay
    // disabled until this post has ended.
    m_posting = true;
    // Read before the reset on the next line, which would otherwise turn every reply into a
    // top-level comment.
    const std::optional<QString> parent = m_replyTo ? std::optional<QString>(m_replyTo->id) : std::nullopt;
    m_replyTo.reset();
    m_draft->clear();
    m_commentDraft.clear();
    updateComposer();
    QPointer<OutstandingNoteDetailView> self(this);
    QPointer<NotesCloudClient> client(m_cloud);
    const QUuid id = m_item.note.id;
    // Not bound to the pane: the comment still reaches the service when the
    // user moves on, but only a pane still shown hears the end.
    spawnOnMain([self, client, id, text, parent]() -> QCoro::Task<void> {
        if (client)
            co_await client->postComment(id, text, parent);
        // The pane may have gone during the wait, so it is tested again before its state is
        // touched.
        if (self) {
            self->m_posting = false;
            self->updateComposer();
        }
    });
}

void OutstandingNoteDetailView::askToDelete()
{
    // One question at a time: further clicks do nothing while the sheet is open.
    if (m_confirmDelete)
        return;
    m_confirmDelete = true;
    // Paired with a call passing false, made by the sheet's callback or, if the pane goes first,
    // by the destructor.
    DialogTracker::shared().track(QString::fromLatin1(kDeleteDialogName), true);
    AlertDialog::Spec spec;
    spec.messageText = QStringLiteral("Delete this note?");
    spec.informativeText = QStringLiteral("It's removed for everyone on the show.");
    spec.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // Index 0 is the Delete button in the list above, and the callback compares with the same
    // number. Reordering the buttons means changing all three.
    spec.destructiveButton = 0;
    QPointer<OutstandingNoteDetailView> self(this);
    AlertPresenter::shared().beginSheet(spec, window(), [self](const AlertDialog::Result& result) {
        if (!self)
            return;
        // Cleared for either answer, so the question can be asked again after Cancel.
        self->m_confirmDelete = false;
        DialogTracker::shared().track(QString::fromLatin1(kDeleteDialogName), false);
        if (result.buttonIndex() != 0 || !self->m_cloud)
            return;
        QPointer<NotesCloudClient> client(self->m_cloud);
        const QUuid id = self->m_item.note.id;
        // Deleted on the show the bible lists it from.
        spawnOnMain([self, client, id, code = self->m_code]() -> QCoro::Task<void> {
            if (!client)
                co_return;
            // A returned text is an error to show; none means the note was deleted.
            const std::optional<QString> message = co_await client->deleteCloudNote(id, code);
            if (!self)
                co_return;
            if (message) {
                self->m_deleteError = message;
                self->m_deleteErrorLabel->setText(*message);
                self->m_deleteErrorLabel->setVisible(true);
            } else if (self->m_onDeleted) {
                // Comes last because the owner may remove the pane in this call; nothing after it
                // touches self.
                self->m_onDeleted();
            }
        });
    });
}

}  // namespace corvallet
