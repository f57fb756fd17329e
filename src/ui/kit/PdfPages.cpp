/*
 * Draws a PDF page by page through one QPainter, into a save file or a caller's device. The
 * constructors prepare the writer, beginPage() starts the painter on its first call and adds pages
 * after that, and finish() closes everything. A failure to open or to start a page is kept in the
 * shared state, so later calls report it and draw nothing.
 */
#include "PdfPages.h"

#include "foundation/HeapPolicy.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace corvallet {

namespace {
const QString kDomain = QStringLiteral("PdfPages");
}

// Members are destroyed in reverse order, so the painter goes before the writer it draws on, and
// the writer before its file.
struct PdfPages::Impl {
    QSaveFile file;
    bool toFile = true;
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    bool failed = false;
    bool finished = false;
    QString error;
};

PdfPages::PdfPages(const QString& path, const QSizeF& pageSize, const QString& title)
    : d(std::make_unique<Impl>()), m_path(path), m_pageSize(pageSize)
{
    d->file.setFileName(path);
    // A constructor returns no result, so the error waits for the next beginPage() or finish().
    // The writer stays null.
    if (!d->file.open(QIODevice::WriteOnly)) {
        d->failed = true;
        d->error = d->file.errorString();
        return;
    }
    d->writer = std::make_unique<QPdfWriter>(&d->file);
    // 72 dots per inch: one painter unit is one PDF point.
    d->writer->setResolution(72);
    // ExactMatch keeps the given size instead of swapping it for a standard size close to it.
    d->writer->setPageSize(QPageSize(pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch));
    // Without margins the painter's origin is the corner of the sheet.
    d->writer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    if (!title.isEmpty())
        d->writer->setTitle(title);
}

PdfPages::PdfPages(QIODevice* device, const QSizeF& pageSize, const QString& title)
    : d(std::make_unique<Impl>()), m_pageSize(pageSize)
{
    // The save file stays unopened here, and finish() skips its commit.
    d->toFile = false;
    if (!device || !device->isWritable()) {
        d->failed = true;
        d->error = QStringLiteral("the device is not open for writing");
        return;
    }
    d->writer = std::make_unique<QPdfWriter>(device);
    d->writer->setResolution(72);
    d->writer->setPageSize(QPageSize(pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch));
    d->writer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    if (!title.isEmpty())
        d->writer->setTitle(title);
}

PdfPages::~PdfPages()
{
    if (d->painter && d->painter->isActive())
        d->painter->end();
    // A document dropped before finish() leaves an existing file at the path as it was.
    if (!d->finished && d->toFile)
        d->file.cancelWriting();
    // A report's pages (pictures, fonts, the PDF engine's buffers) go back
    // to the system with the document.
    d.reset();
    // Must follow the reset, which is what frees the memory to be released.
    HeapPolicy::releaseFreedMemory();
}

void PdfPages::setCreator(const QString& creator)
{
    if (d->writer)
        d->writer->setCreator(creator);
}

Expected<QPainter*> PdfPages::beginPage()
{
    if (d->failed)
        return makeError(kDomain, 1, QStringLiteral("cannot write \"%1\": %2").arg(m_path, d->error));
    if (d->finished)
        return makeError(kDomain, 2, QStringLiteral("the document is finished"));
    // begin() already opens the first page, so newPage() is called only from the second page on.
    // Calling it for the first would leave a blank page in front.
    if (!d->painter) {
        d->painter = std::make_unique<QPainter>();
        if (!d->painter->begin(d->writer.get())) {
            // The painter pointer is now set though it is not active. The flag keeps a retry from
            // reaching newPage().
            d->failed = true;
            d->error = QStringLiteral("the PDF writer could not start");
            return makeError(kDomain, 3, d->error);
        }
    } else if (!d->writer->newPage()) {
        d->failed = true;
        d->error = QStringLiteral("could not start page %1").arg(m_pages + 1);
        return makeError(kDomain, 4, d->error);
    }
    ++m_pages;
    // The same painter serves all pages, so the last page's transform and clip would carry over.
    // Pen, brush and font are not reset here.
    d->painter->resetTransform();
    d->painter->setClipping(false);
    d->painter->setRenderHint(QPainter::Antialiasing);
    d->painter->setRenderHint(QPainter::TextAntialiasing);
    return d->painter.get();
}

Expected<void> PdfPages::addPage(const PageContent& content)
{
    Expected<QPainter*> painter = beginPage();
    if (!painter)
        return painter.error();
    QPainter& p = **painter;
    // Saving and restoring keeps the pen, font and other state set by one page's content out of
    // the next page.
    p.save();
    content(p, QRectF(QPointF(0, 0), m_pageSize));
    p.restore();
    return {};
}

Expected<void> PdfPages::finish()
{
    if (d->failed)
        return makeError(kDomain, 1, QStringLiteral("cannot write \"%1\": %2").arg(m_path, d->error));
    if (d->finished)
        return {};
    if (m_pages == 0) {
        // A PDF needs at least one page; an empty document is a blank page.
        Expected<QPainter*> first = beginPage();
        if (!first)
            return first.error();
    }
    // The order matters: the painter ends while its writer exists, and the writer is gone before
    // the commit, so the file is complete when it is moved.
    d->painter->end();
    d->painter.reset();
    d->writer.reset();  // flushes the document into the file
    d->finished = true;
    if (d->toFile && !d->file.commit())
        return makeError(kDomain, 5, QStringLiteral("cannot save \"%1\": %2").arg(m_path, d->file.errorString()));
    return {};
}

Expected<void> PdfPages::write(const QString& path, int pages, const QSizeF& pageSize,
                               const std::function<void(QPainter&, const QRectF&, int)>& content, const QString& title)
{
    PdfPages pdf(path, pageSize, title);
    for (int i = 0; i < pages; ++i) {
        // The index starts at 0. On a failure the early return destroys the unfinished document,
        // which discards the file. With no pages, finish() still writes one blank page.
        Expected<void> r = pdf.addPage([&](QPainter& p, const QRectF& page) { content(p, page, i); });
        if (!r)
            return r;
    }
    return pdf.finish();
}

}  // namespace corvallet
