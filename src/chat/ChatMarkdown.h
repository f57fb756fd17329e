#pragma once

#include <QString>
#include <QUrl>

namespace corvallet::ChatMarkdown {

// A chat body as HTML of its inline Markdown only: **bold** and __bold__,
// *italic* and _italic_, ~~struck~~, `code` and [text](link) for http,
// https and mailto links. Everything else is the text as typed: the sender's
// HTML is escaped, block syntax (headings, lists, quotes, tables, fences) is
// not read, pictures are never made (nothing is ever fetched), and each line
// break stays one. The result holds no element but b, i, s, code, a and br.
// Links are read first and taken whole (no marker in a target is emphasis),
// spans always nest, and the work grows with the body's length only.
QString inlineHtml(const QString& body);

// Whether a link in a chat body may be opened when clicked: http, https or
// mailto with something after the scheme.
bool isOpenableLink(const QUrl& url);

}  // namespace corvallet::ChatMarkdown
