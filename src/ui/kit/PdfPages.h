#pragma once

#include "foundation/Expected.h"

#include <QPageSize>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QPainter;

namespace corvallet {

// Writes PDF pages drawn with a QPainter in PDF points (1/72 inch, origin at
// the page's top left), the stand-in for the platform's PDF drawing context.
// The same painter classes that draw views and images draw the pages. The
// file is written beside its destination and renamed into place when
// finish() succeeds, so a failed report never leaves half a PDF.
class PdfPages {
public:
    using PageContent = std::function<void(QPainter& painter, const QRectF& page)>;

    // `pageSize` in points (US Letter is 612 x 792).
    PdfPages(const QString& path, const QSizeF& pageSize = QSizeF(612, 792), const QString& title = QString());
    // Writes into `device` (open for writing, outliving the pages), e.g. a
    // QBuffer, so a document can be drawn where no file may be written and
    // saved elsewhere. path() is empty.
    PdfPages(QIODevice* device, const QSizeF& pageSize, const QString& title = QString());
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    void setCreator(const QString& creator);

    // Draws one page; pages come out in call order.
    Expected<void> addPage(const PageContent& content);
    // Lower-level form: the painter for a new page, valid until the next
    // beginPage()/finish().
    Expected<QPainter*> beginPage();

    // Ends the document and moves it into place.
    Expected<void> finish();
    int pageCount() const { return m_pages; }
    QSizeF pageSize() const { return m_pageSize; }
    QString path() const { return m_path; }

    // Draws `pages` pages with one content function (given the page index).
    static Expected<void> write(const QString& path, int pages, const QSizeF& pageSize,
                                const std::function<void(QPainter&, const QRectF&, int)>& content,
                                const QString& title = QString());

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_path;
    QSizeF m_pageSize;
    int m_pages = 0;
};

}  // namespace corvallet
