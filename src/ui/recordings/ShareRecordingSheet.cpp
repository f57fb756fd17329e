/*
 * Builds the share dialog for one take: a link to its cloud show page, and a part for the video
 * file. The static helpers work out the subtitle and the link and can be used without a dialog.
 * The constructor lays out the link part at once, but the file part waits for a disk check on a
 * folder queue, whose answer is posted back and decides between the button and the missing-file
 * text. Copying, opening and revealing go through the callbacks in Services, and one that is not
 * set is skipped.
 */
#include "ui/recordings/ShareRecordingSheet.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "model/SessionFilename.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Drops just the last suffix, so "Gala.v2.mov" gives "Gala.v2".
QString shareStem(const ProjectRecording& take)
{
    return QFileInfo(take.filename).completeBaseName();
}

QLabel* shareLabel(const QString& text, qreal size, const QColor& color)
{
    auto* label = new PlainLabel(text);
    label->setWordWrap(true);
    label->setFont(Typography::systemFont(size));
    label->setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
    return label;
}

}  // namespace

// Tries the stored show name, then the one parsed from the filename, then a fixed word. An empty
// name counts as none at both steps, so the result is never empty.
QString ShareRecordingSheet::recordingTitle(const ProjectRecording& take)
{
    if (take.showName && !take.showName->isEmpty())
        return *take.showName;
    const auto title = recordingTitleFromFilename(shareStem(take));
    if (title && !title->showName.isEmpty())
        return title->showName;
    return QStringLiteral("Recording");
}

// Uses the parsed label under the same condition recordingTitle() sets for a parsed name.
// Otherwise the whole stem is shown, so a take "clip7.mov" with no stored or parsed name reads
// "Recording, clip7".
QString ShareRecordingSheet::recordingDetail(const ProjectRecording& take)
{
    const auto title = recordingTitleFromFilename(shareStem(take));
    if (title && !title->showName.isEmpty())
        return title->label;
    return shareStem(take);
}

std::optional<QString> ShareRecordingSheet::showPageLink(const QUrl& base, const std::optional<QString>& code)
{
    if (!code || code->isEmpty())
        return std::nullopt;
    QString root = base.toString();
    // Removes trailing slashes, so that a base ending in "/" does not give "//shows/".
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    // The code is one path segment whatever it holds.
    return root + QStringLiteral("/shows/") + QString::fromLatin1(QUrl::toPercentEncoding(*code));
}

// Percent-encoding leaves dots as they are, so a code of "." or ".." would still act as a path
// step in the link; these are refused by name. The loop refuses separators, the percent sign,
// white space and characters below 0x20: "show-12" passes, "a/b" and "a b" do not.
bool ShareRecordingSheet::isPlainSegment(const QString& code)
{
    if (code.isEmpty() || code == QLatin1String(".") || code == QLatin1String(".."))
        return false;
    for (QChar c : code) {
        if (c == u'/' || c == u'\\' || c == u'?' || c == u'#' || c == u'%' || c.isSpace() || c.unicode() < 0x20)
            return false;
    }
    return true;
}

ShareRecordingSheet::ShareRecordingSheet(const ProjectRecording& take, const std::optional<QUrl>& file,
                                         const std::optional<QString>& cloudCode, Services services, QWidget* parent)
    : QDialog(parent), m_services(std::move(services)), m_code(cloudCode)
{
    setObjectName(QStringLiteral("shareRecordingSheet"));
    setWindowTitle(QStringLiteral("Share"));
    setFixedSize(460, 340);
    // Read from m_services, since the services parameter was moved from in the initializer list.
    m_link = showPageLink(m_services.cloudBaseURL, cloudCode);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new PlainLabel(QStringLiteral("Share"));
    title->setFont(Typography::systemFont(18, Typography::Weight::Bold));
    titles->addWidget(title);
    titles->addWidget(shareLabel(recordingTitle(take) + QStringLiteral(", ") + recordingDetail(take), 12,
                                 Palette::secondary()));
    header->addLayout(titles);
    header->addStretch(1);
    auto* close = new QPushButton(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Palette::tertiary()), QString());
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    // m_copy and m_open are created in this branch alone, so copyButton() and openButton() return
    // null for a take without a link.
    if (m_link) {
        column->addWidget(shareLabel(QStringLiteral("Cloud show page"), 11, Palette::secondary()));
        auto* row = new QHBoxLayout;
        auto* text = new PlainLabel(*m_link);
        text->setObjectName(QStringLiteral("shareLink"));
        text->setFont(Typography::monospacedFont(12));
        row->addWidget(text, 1);
        m_copy = new QPushButton(QStringLiteral("Copy"));
        connect(m_copy, &QPushButton::clicked, this, &ShareRecordingSheet::copyLink);
        row->addWidget(m_copy);
        m_open = new QPushButton(QStringLiteral("Open"));
        connect(m_open, &QPushButton::clicked, this, &ShareRecordingSheet::openLink);
        row->addWidget(m_open);
        column->addLayout(row);
        column->addWidget(shareLabel(QStringLiteral("People you've added to this show can sign in to watch and add notes."),
                                     10, Palette::tertiary()));
    } else {
        column->addWidget(shareLabel(QStringLiteral("This recording isn't on a cloud show yet. Turn on Cloud Live Notes "
                                                    "for the show to share a web link."),
                                     11, Palette::tertiary()));
    }
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    // The file part, once a worker has found the file; else the missing-file text.
    m_filePart = new QWidget;
    m_filePart->setObjectName(QStringLiteral("shareFilePart"));
    auto* part = new QVBoxLayout(m_filePart);
    part->setContentsMargins(0, 0, 0, 0);
    part->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(5);
    auto* film = new PlainLabel;
    film->setPixmap(SymbolIcon::pixmap(QStringLiteral("film"), 11, Palette::secondary(), devicePixelRatioF()));
    heading->addWidget(film);
    auto* label = shareLabel(QStringLiteral("Video file"), 11, Palette::secondary());
    label->setFont(Typography::systemFont(11, Typography::Weight::Semibold));
    heading->addWidget(label);
    heading->addStretch(1);
    part->addLayout(heading);
    // This computer's file manager takes the place of a sharing menu.
    auto* reveal = new QPushButton(QStringLiteral("Show in Folder"));
    reveal->setObjectName(QStringLiteral("shareReveal"));
    reveal->setMinimumHeight(30);
    // Empty when no file was given, and also when the URL is not a local file, as toLocalFile()
    // then returns an empty string.
    const QString path = file ? file->toLocalFile() : QString();
    connect(reveal, &QPushButton::clicked, this, [this, path] {
        if (m_services.reveal)
            m_services.reveal(path);
    });
    part->addWidget(reveal, 0, Qt::AlignLeft);
    auto* name = shareLabel(QFileInfo(path).fileName(), 10, Palette::tertiary());
    name->setObjectName(QStringLiteral("shareFileName"));
    name->setFont(Typography::monospacedFont(10));
    part->addWidget(name);
    // Both the file part and the missing-file text start hidden, so the sheet claims neither while
    // the check runs.
    m_filePart->hide();
    column->addWidget(m_filePart);
    m_missingFile = shareLabel(QStringLiteral("The video file couldn't be found on disk."), 11, Palette::tertiary());
    m_missingFile->setObjectName(QStringLiteral("shareMissingFile"));
    m_missingFile->hide();
    column->addWidget(m_missingFile);
    // Shows exactly one of the two and gives fileAvailable() its value. It captures a plain this,
    // so whoever calls it must know that the sheet still exists.
    const auto apply = [this](bool found) {
        m_fileAvailable = found;
        m_filePart->setVisible(found);
        m_missingFile->setVisible(!found);
    };
    // With no path there is nothing to look up, and the answer is given before the constructor
    // returns.
    if (path.isEmpty()) {
        apply(false);
    } else {
        QPointer<ShareRecordingSheet> self(this);
        // The disk is read on the folder's queue because a slow or sleeping drive would otherwise
        // hold up the window. The worker touches no widget: it carries copies of the path and of
        // the way back, and passes on a single bool.
        FolderQueues::run(FolderQueues::folderOf(path), [self, handBack = m_handBack.way(), path, apply] {
            // isFile() is false for a folder as well as for a missing path, so a folder also
            // counts as not found.
            const bool found = QFileInfo(path).isFile();
            // self is tested here, inside the posted call, and not in the worker: the sheet may be
            // closed and destroyed between the check and the delivery.
            handBack.post([self, found, apply] {
                if (self)
                    apply(found);
            });
        });
    }
    column->addStretch(1);
}

// The link is copied as shown, with the code percent-encoded: "a/b" is copied as "a%2Fb". The
// button keeps the text "Copied" until the sheet goes.
void ShareRecordingSheet::copyLink()
{
    if (!m_link)
        return;
    if (m_services.copyText)
        m_services.copyText(*m_link);
    if (m_copy)
        m_copy->setText(QStringLiteral("Copied"));
}

void ShareRecordingSheet::openLink()
{
    // A code that is not one plain segment would send the browser elsewhere
    // on the site (or off it): nothing is opened.
    if (!m_link || !m_code || !isPlainSegment(*m_code) || !m_services.openURL)
        return;
    // StrictMode makes QUrl reject a malformed link instead of repairing it, so the address opened
    // is not a corrected guess.
    const QUrl url(*m_link, QUrl::StrictMode);
    if (url.isValid())
        m_services.openURL(url);
}

}  // namespace corvallet
