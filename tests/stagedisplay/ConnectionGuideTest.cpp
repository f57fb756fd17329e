// The crew connection guide's rules: the Wi-Fi join code, the notes page's
// address, the address choices with their labels and hints.
#include "stagedisplay/ConnectionGuide.h"

#include <gtest/gtest.h>

namespace ConnectionGuideTest_cpp {

using namespace corvallet;
using Security = ConnectionGuide::WiFiSecurity;

namespace {

// One row of the table. The strings are UTF-8, and the backslashes in `payload` are doubled for
// C++ only: `\\;` stands for one backslash and a semicolon.
struct WiFiCase {
    const char* ssid;
    const char* password;
    Security security;
    const char* payload;  // nullptr: no Wi-Fi step
};

class ConnectionGuideWiFi : public testing::TestWithParam<WiFiCase> {};

TEST_P(ConnectionGuideWiFi, PayloadEscapesAndChoosesTheForm)
{
    const WiFiCase& c = GetParam();
    const auto payload = ConnectionGuide::wifiPayload(QString::fromUtf8(c.ssid), QString::fromUtf8(c.password), c.security);
    // A null payload expects no value at all, which is different from an empty string.
    if (!c.payload) {
        EXPECT_FALSE(payload.has_value());
        return;
    }
    // ASSERT ends the case here, because the next line dereferences the optional.
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(*payload, QString::fromUtf8(c.payload));
}

// The rows fix two choices. The open form is used when security is none or when the password is
// empty, even with WPA chosen; a password of two blanks is not empty and stays WPA. A name made of
// whitespace alone gives no payload, though a name with other characters keeps its outer blanks.
// Backslash, semicolon, comma, colon and double quote each gain a backslash in front, so `p;,:"\`
// becomes `p\;\,\:\"\\`.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionGuideWiFi,
    testing::Values(WiFiCase{"Venue", "secret", Security::wpa, "WIFI:T:WPA;S:Venue;P:secret;;"},
                    WiFiCase{"Cafe;Bar", "", Security::wpa, "WIFI:T:nopass;S:Cafe\\;Bar;;"},
                    // A password typed before choosing "None" is left out.
                    WiFiCase{"Stage", "typed", Security::none, "WIFI:T:nopass;S:Stage;;"},
                    // Blanks in a password count; the name keeps its blanks.
                    WiFiCase{" Crew ", "  ", Security::wpa, "WIFI:T:WPA;S: Crew ;P:  ;;"},
                    WiFiCase{"a\\b", "p;,:\"\\", Security::wpa, "WIFI:T:WPA;S:a\\\\b;P:p\\;\\,\\:\\\"\\\\;;"},
                    WiFiCase{"   \t ", "secret", Security::wpa, nullptr}, WiFiCase{"", "", Security::none, nullptr}));

// Parsing is exact and case-sensitive: "wpa" is refused although "WPA" is accepted, so a changed
// spelling of either text would no longer be read back.
TEST(ConnectionGuide, SecurityTextsRoundTripAndNothingElseParses)
{
    EXPECT_EQ(ConnectionGuide::securityText(Security::wpa), QStringLiteral("WPA"));
    EXPECT_EQ(ConnectionGuide::securityText(Security::none), QStringLiteral("None"));
    EXPECT_EQ(ConnectionGuide::securityFromText(QStringLiteral("WPA")), Security::wpa);
    EXPECT_EQ(ConnectionGuide::securityFromText(QStringLiteral("None")), Security::none);
    EXPECT_FALSE(ConnectionGuide::securityFromText(QStringLiteral("wpa")).has_value());
    EXPECT_FALSE(ConnectionGuide::securityFromText(QStringLiteral("WEP")).has_value());
}

// `selected` is the address as chosen or typed; an empty one leaves the choice to the interface
// list.
struct URLCase {
    const char* selected;
    QList<NetworkInterfaceOption> interfaces;
    int port;
    const char* url;
};

class ConnectionGuideURL : public testing::TestWithParam<URLCase> {};

TEST_P(ConnectionGuideURL, AddressFromTheChoiceAndTheInterfaces)
{
    const URLCase& c = GetParam();
    // The table keeps the port as int, so a row has to stay within 0 to 65535 for the cast to keep
    // its value.
    EXPECT_EQ(ConnectionGuide::accessURL(QString::fromUtf8(c.selected), std::uint16_t(c.port), c.interfaces),
              QString::fromUtf8(c.url));
}

// The first entry is the one the automatic choice is expected to take, so the order matters here.
const QList<NetworkInterfaceOption> kTwoInterfaces{{QStringLiteral("192.168.1.20"), QStringLiteral("en0")},
                                                   {QStringLiteral("10.0.0.5"), QStringLiteral("en1")}};
// As the system lists them sorted by name: the bridges come first.
const QList<NetworkInterfaceOption> kWithBridges{{QStringLiteral("172.18.0.1"), QStringLiteral("br-3f2a")},
                                                 {QStringLiteral("172.17.0.1"), QStringLiteral("docker0")},
                                                 {QStringLiteral("192.168.4.7"), QStringLiteral("enp3s0")},
                                                 {QStringLiteral("10.8.0.2"), QStringLiteral("tun0")},
                                                 {QStringLiteral("192.168.122.1"), QStringLiteral("virbr0")},
                                                 {QStringLiteral("10.1.1.9"), QStringLiteral("wlp2s0")}};

// A chosen address wins over the list and need not be in it, as the host name row shows;
// surrounding whitespace, including a newline, is trimmed. With nothing chosen, the first real
// interface is used: in kWithBridges that is enp3s0, third in the list, after br-3f2a and docker0
// are passed over. An empty list falls back to localhost.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionGuideURL,
    testing::Values(URLCase{"", kTwoInterfaces, 8888, "http://192.168.1.20:8888"},
                    URLCase{"", {}, 8888, "http://localhost:8888"},
                    URLCase{"  10.0.0.5 \n", kTwoInterfaces, 8888, "http://10.0.0.5:8888"},
                    URLCase{"", kTwoInterfaces, 9000, "http://192.168.1.20:9000"},
                    // Real interfaces before container and VM bridges and tunnels.
                    URLCase{"", kWithBridges, 8888, "http://192.168.4.7:8888"},
                    URLCase{"stage-mac.local", kTwoInterfaces, 8888, "http://stage-mac.local:8888"}));

// Sorting has to be stable within each group: enp3s0 stays ahead of wlp2s0, and the four virtual
// interfaces follow in the order they came in. Six interfaces thus give eight options, with the
// automatic one in front and the trimmed computer name at the end.
TEST(ConnectionGuide, OptionsListAutomaticRealInterfacesBridgesThenTheComputerName)
{
    const QList<NetworkInterfaceOption> options = ConnectionGuide::addressOptions(kWithBridges, QStringLiteral(" Stage-Mac "));
    QStringList labels;
    for (const NetworkInterfaceOption& option : options)
        labels.append(ConnectionGuide::interfaceOptionLabel(option.address, option.name));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Automatic (All Interfaces)"), QStringLiteral("enp3s0, 192.168.4.7"),
                                   QStringLiteral("wlp2s0, 10.1.1.9"), QStringLiteral("br-3f2a, 172.18.0.1"),
                                   QStringLiteral("docker0, 172.17.0.1"), QStringLiteral("tun0, 10.8.0.2"),
                                   QStringLiteral("virbr0, 192.168.122.1"), QStringLiteral("Computer name, Stage-Mac")}));
    // The empty address is what accessURL() takes as the automatic choice, so the two must agree.
    EXPECT_TRUE(options.first().address.isEmpty());
}

// The name is trimmed before it is compared, and the comparison with localhost ignores case. A
// name that passes keeps its own capitals: "\tBooth.Local " becomes "Booth.Local".
TEST(ConnectionGuide, NoComputerNameOptionForAnEmptyOrLocalhostName)
{
    for (const char* name : {"", "   ", "localhost", "LocalHost", " LOCALHOST "})
        EXPECT_FALSE(ConnectionGuide::computerNameOption(QString::fromUtf8(name)).has_value()) << name;
    const auto option = ConnectionGuide::computerNameOption(QStringLiteral("\tBooth.Local "));
    ASSERT_TRUE(option.has_value());
    EXPECT_EQ(option->address, QStringLiteral("Booth.Local"));
    EXPECT_EQ(option->name, QStringLiteral("Computer name"));
}

// The dot belongs to the ending: a bare "local" gets the IP hint, as does a host name in another
// domain.
TEST(ConnectionGuide, HintFollowsTheLocalEndingInAnyCase)
{
    EXPECT_TRUE(ConnectionGuide::addressHint(QStringLiteral("Booth.LOCAL")).startsWith(QStringLiteral("The computer name keeps working")));
    for (const char* host : {"192.168.1.20", "localhost", "booth.example.org", "local"})
        EXPECT_TRUE(ConnectionGuide::addressHint(QString::fromUtf8(host)).startsWith(QStringLiteral("This IP only works")))
            << host;
}

TEST(ConnectionGuide, SuggestedFileNameStandsInForAnEmptyShow)
{
    EXPECT_EQ(ConnectionGuide::suggestedFileName(QString()), QStringLiteral("Corvallet Connection Guide.pdf"));
    EXPECT_EQ(ConnectionGuide::suggestedFileName(QStringLiteral("Macbeth")), QStringLiteral("Macbeth Connection Guide.pdf"));
}

}  // namespace

}  // namespace ConnectionGuideTest_cpp
