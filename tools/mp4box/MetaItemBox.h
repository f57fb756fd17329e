#pragma once

#include <QByteArray>
#include <QList>

namespace corvallet::mp4box {

// One item to store in a `meta` box.
struct MetaItem {
    QByteArray name;
    QByteArray contentType;  // stored as an item of type "mime"
    QByteArray data;
};

// A complete top-level `meta` box with the given handler and items, IDs from
// 1 in list order. The item bytes live in the box's own `idat` (construction
// method 1), so the box can be placed anywhere in a file without any offset
// inside it depending on where it lands.
QByteArray buildMetaBox(const QByteArray& handlerType, const QList<MetaItem>& items);

// A `free` box of exactly `length` bytes (at least 8); the 64-bit size form
// when `largeHeader`, so it can take the place of a box with that header.
QByteArray freeBoxHeader(qint64 length, bool largeHeader);

}  // namespace corvallet::mp4box
