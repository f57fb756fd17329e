// The account picture fetched from its address on a small HTTP server on
// 127.0.0.1: a picture, a redirect within its host, and the fetches it
// refuses (another host, too large, not a picture, not a web address).
#include "account/AccountAvatarLoader.h"

#include "shared-client/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace AccountAvatarLoaderTest_cpp {

using namespace corvallet;

namespace {

// Encodes a plain square picture in memory. The format is named because a buffer has no file name
// to take it from.
QByteArray png(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(AccountAvatarLoader, FetchesThePictureWithinItsHostAndRefusesTheRest)
{
    test::TestHttpServer server;
    using Reply = test::TestHttpServer::Reply;
    const QByteArray picture = png(48);
    // Another host for the same server: "localhost" is not "127.0.0.1".
    QUrl elsewhere = server.url(QStringLiteral("/elsewhere.png"));
    elsewhere.setHost(QStringLiteral("localhost"));
    // One fetch: the replies the server will give in order, the address to load, whether a picture
    // must result, and how many requests may reach the server.
    struct Case {
        const char* name;
        QList<Reply> replies;
        QString url;
        bool pictured;
        int requests;
    };
    // The request counts tell refusals apart. Following the redirect to "localhost" would reach
    // this same server and count 2 instead of 1, and the file address must be turned down before
    // anything is sent, hence 0 and no reply queued.
    const Case cases[] = {
        {"a picture", {Reply{200, {{"Content-Type", "image/png"}}, picture}}, server.url(QStringLiteral("/a.png")).toString(), true, 1},
        {"a redirect within its host",
         {Reply{302, {{"Location", server.url(QStringLiteral("/b.png")).toEncoded()}}, {}}, Reply{200, {}, picture}},
         server.url(QStringLiteral("/moved.png")).toString(), true, 2},
        {"a redirect to another host", {Reply{302, {{"Location", elsewhere.toEncoded()}}, {}}},
         server.url(QStringLiteral("/away.png")).toString(), false, 1},
        {"too large", {Reply{200, {}, QByteArray(AccountAvatarLoader::maxBytes + 1024, 'x')}},
         server.url(QStringLiteral("/huge.png")).toString(), false, 1},
        {"not a picture", {Reply{200, {}, QByteArrayLiteral("<html>sign in</html>")}}, server.url(QStringLiteral("/page")).toString(),
         false, 1},
        {"a missing picture", {Reply{404, {}, {}}}, server.url(QStringLiteral("/gone.png")).toString(), false, 1},
        {"not a web address", {}, QStringLiteral("file:///etc/passwd"), false, 0},
    };
    // The server counts over its whole life, so each case is measured from the count before it:
    // the first two cases make 1 + 2 = 3 requests, and the third must bring the total to 4.
    int before = 0;
    for (const Case& c : cases) {
        for (const Reply& reply : c.replies)
            server.enqueue(reply);
        // A new loader for each case, so no picture or signal carries over from the one before.
        AccountAvatarLoader loader;
        QSignalSpy pictured(&loader, &AccountAvatarLoader::imageChanged);
        QSignalSpy failed(&loader, &AccountAvatarLoader::failed);
        loader.load(QUrl(c.url));
        // Either signal ends the wait, so a wrong outcome shows up in the checks below rather than
        // as a timeout.
        ASSERT_TRUE(test::waitUntil([&] { return pictured.count() > 0 || failed.count() > 0; })) << c.name;
        EXPECT_EQ(!loader.image().isNull(), c.pictured) << c.name;
        // The size matches the 48-pixel picture built above, which shows that the served bytes
        // were decoded.
        if (c.pictured)
            EXPECT_EQ(loader.image().size(), QSize(48, 48)) << c.name;
        else
            EXPECT_EQ(failed.count(), 1) << c.name;
        EXPECT_EQ(server.requestCount() - before, c.requests) << c.name;
        before = server.requestCount();
        // Signed out: the picture goes.
        loader.load(std::nullopt);
        EXPECT_TRUE(loader.image().isNull()) << c.name;
    }
}

}  // namespace

}  // namespace AccountAvatarLoaderTest_cpp
