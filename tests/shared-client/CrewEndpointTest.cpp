// Crew endpoints (address and label), stage message colours and departments.
#include "QtPrinters.h"

#include "shared-client/CloudService.h"
#include "shared-client/Department.h"
#include "shared-client/HexColor.h"
#include "shared-client/ServerEndpoint.h"

#include <foundation/UserDefaults.h>

#include <gtest/gtest.h>

namespace CrewEndpointTest_cpp {

using namespace CorvalletKit;

namespace {

// Turns the URL into text so that a refused endpoint (nullopt) and a usable one can be compared in
// a single EXPECT_EQ. The default cloud address keeps the table below independent of the stored
// cloud setting, which the next test covers through baseURL() without an argument.
std::optional<QString> base(const ServerEndpoint& endpoint, const QUrl& cloud = QUrl(QStringLiteral("https://corvallet.app")))
{
    const auto url = endpoint.baseURL(cloud);
    return url ? std::optional<QString>(url->toString()) : std::nullopt;
}

}  // namespace

TEST(ServerEndpoint, AddressesAndLabels)
{
    // A nullopt address means the endpoint gives no URL at all. That is a different outcome from
    // the loopback fallback, where a URL exists but points at this machine.
    struct Case {
        ServerEndpoint endpoint;
        std::optional<QString> address;
        QString label;
    };
    const Case cases[] = {
        {ServerEndpoint::lan(QStringLiteral("10.0.0.5"), 8888, QStringLiteral("1234")),
         QStringLiteral("http://10.0.0.5:8888"), QStringLiteral("10.0.0.5:8888")},
        {ServerEndpoint::lan(QStringLiteral("fe80::1"), 8888), QStringLiteral("http://[fe80::1]:8888"),
         QStringLiteral("fe80::1:8888")},
        {ServerEndpoint::lan(QStringLiteral("stage-left.local"), 9000), QStringLiteral("http://stage-left.local:9000"),
         QStringLiteral("stage-left.local:9000")},
        // A host that forms no URL falls back to the loopback address.
        {ServerEndpoint::lan(QStringLiteral("bad host name"), 8080), QStringLiteral("http://127.0.0.1:8080"),
         QStringLiteral("bad host name:8080")},
        {ServerEndpoint::lan(QString(), 8080), QStringLiteral("http://127.0.0.1:8080"), QStringLiteral(":8080")},
        // Not even the loopback form carries this port.
        {ServerEndpoint::lan(QStringLiteral("10.0.0.5"), 70000), std::nullopt, QStringLiteral("10.0.0.5:70000")},
        {ServerEndpoint::cloud(QStringLiteral("ab12"), QStringLiteral("pw")),
         QStringLiteral("https://corvallet.app/api/livenotes/ab12"), QStringLiteral("Cloud \u00B7 AB12")},
        {ServerEndpoint::cloud(QStringLiteral("AB12")), QStringLiteral("https://corvallet.app/api/livenotes/AB12"),
         QStringLiteral("Cloud \u00B7 AB12")},
        // Codes that would leave their path segment cannot be used.
        {ServerEndpoint::cloud(QStringLiteral("../account")), std::nullopt, QStringLiteral("Cloud \u00B7 ../ACCOUNT")},
        {ServerEndpoint::cloud(QStringLiteral("ab?x=1")), std::nullopt, QStringLiteral("Cloud \u00B7 AB?X=1")},
        {ServerEndpoint::cloud(QStringLiteral("a b")), std::nullopt, QStringLiteral("Cloud \u00B7 A B")},
        {ServerEndpoint::cloud(QString()), std::nullopt, QStringLiteral("Cloud \u00B7 ")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base(c.endpoint), c.address) << c.label.toStdString();
        EXPECT_EQ(c.endpoint.displayLabel(), c.label);
    }
    EXPECT_TRUE(ServerEndpoint::cloud(QStringLiteral("x")).isCloud());
    EXPECT_FALSE(ServerEndpoint::lan(QStringLiteral("x"), 1).isCloud());
    // The table shows that the pin and password stay out of the address and label, so these two
    // lines check that the endpoint still carries them for whoever connects.
    EXPECT_EQ(ServerEndpoint::lan(QStringLiteral("h"), 1, QStringLiteral("9")).asLan()->pin, QStringLiteral("9"));
    EXPECT_EQ(ServerEndpoint::cloud(QStringLiteral("c"), QStringLiteral("p")).asCloud()->password, QStringLiteral("p"));

    // A cloud address with a path keeps it; a trailing slash is not doubled.
    EXPECT_EQ(base(ServerEndpoint::cloud(QStringLiteral("X1")), QUrl(QStringLiteral("https://staging.example.org/v2/"))),
              QStringLiteral("https://staging.example.org/v2/api/livenotes/X1"));
}

TEST(ServerEndpoint, CloudShowsFollowTheCloudAddressSetting)
{
    // This store is shared by the whole process, so the key has to be gone again when the test
    // ends. The checks are EXPECT rather than ASSERT, so a failed first check still reaches the
    // removal.
    auto& defaults = corvallet::UserDefaults::standard();
    defaults.set(CloudService::settingsKey(), QStringLiteral("http://127.0.0.1:45123"));
    EXPECT_EQ(ServerEndpoint::cloud(QStringLiteral("AB12")).baseURL(),
              QUrl(QStringLiteral("http://127.0.0.1:45123/api/livenotes/AB12")));
    // Removing the key is also the second half of the test: with no setting stored, the same code
    // must resolve against the built-in cloud address again.
    defaults.removeObject(CloudService::settingsKey());
    EXPECT_EQ(ServerEndpoint::cloud(QStringLiteral("AB12")).baseURL(),
              QUrl(QStringLiteral("https://corvallet.app/api/livenotes/AB12")));
}

TEST(HexColor, SixDigitsOrMidGrey)
{
    struct Case {
        QString text;
        int red, green, blue;  // 0-255
    };
    // The text is trimmed, one leading # is dropped, and what remains must be six characters, or
    // the result is mid grey. Text of the right length with bad digits does not turn grey:
    // "12GH56" stops at G, leaving 0x12 = 18, which lands in blue, and "zzzzzz" reads nothing and
    // gives black. "0x1234" has six characters and its prefix is accepted, so it reads as
    // 0x001234.
    const Case cases[] = {
        {QStringLiteral("#FF8000"), 255, 128, 0},
        {QStringLiteral("  ff8000\t"), 255, 128, 0},
        {QStringLiteral("#FFF"), 128, 128, 128},
        {QString(), 128, 128, 128},
        {QStringLiteral("##FF8000"), 128, 128, 128},
        {QStringLiteral("FF8000\n"), 128, 128, 128},  // line breaks are not trimmed
        {QStringLiteral("12GH56"), 0, 0, 18},          // read up to the first non-hex character
        {QStringLiteral("zzzzzz"), 0, 0, 0},
        {QStringLiteral("0x1234"), 0, 0x12, 0x34},
        {QStringLiteral("\u00A0#00ff00\u00A0"), 0, 255, 0},
        {QStringLiteral("0000e\u0301f"), 0, 0, 0x0e},  // six characters, seven code units
    };
    for (const Case& c : cases) {
        const QColor color = colorFromHexString(c.text);
        // One step of an 8-bit channel is 1/255, about 0.0039, so this tolerance rejects a
        // neighbouring value. It does admit a grey stored as exactly 0.5, since 128/255 is
        // 0.50196.
        EXPECT_NEAR(color.redF(), c.red / 255.0, 0.002) << c.text.toStdString();
        EXPECT_NEAR(color.greenF(), c.green / 255.0, 0.002) << c.text.toStdString();
        EXPECT_NEAR(color.blueF(), c.blue / 255.0, 0.002) << c.text.toStdString();
        EXPECT_EQ(color.alphaF(), 1.0f);
    }
}

TEST(Department, TwelveKeysInListingOrderRoundTrip)
{
    // The position in this list matters as well as the spelling, because the loop compares entry i
    // on both sides. Reordering the departments fails here even if every key still converts.
    const QStringList keys = {
        QStringLiteral("cast"),    QStringLiteral("lighting"),        QStringLiteral("sound"),
        QStringLiteral("video"),   QStringLiteral("automation"),      QStringLiteral("pyro"),
        QStringLiteral("special_effects"), QStringLiteral("stage_management"), QStringLiteral("props"),
        QStringLiteral("wardrobe"), QStringLiteral("scenic"),         QStringLiteral("general"),
    };
    // This must be an ASSERT: the loop indexes allDepartments() by the length of keys, and a
    // shorter list would be read past its end.
    ASSERT_EQ(allDepartments().size(), static_cast<size_t>(keys.size()));
    for (int i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(rawValue(allDepartments()[i]), keys[i]);
        EXPECT_EQ(departmentFromRawValue(keys[i]), allDepartments()[i]);
    }
    EXPECT_EQ(departmentFromRawValue(QStringLiteral("Lighting")), std::nullopt) << "case-sensitive";
    // The enumerator's spelling is not a key; the stored form is "special_effects".
    EXPECT_EQ(departmentFromRawValue(QStringLiteral("specialEffects")), std::nullopt);
    // "direction" is a key that a crew role can map to, yet no department stands behind it, so
    // callers must handle nullopt for such keys.
    EXPECT_EQ(departmentFromRawValue(QStringLiteral("direction")), std::nullopt);
}

}  // namespace CrewEndpointTest_cpp
