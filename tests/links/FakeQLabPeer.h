/*
 * Plays the remote end of the link on one UDP socket served by its own thread. Each datagram is
 * parsed, noted as a text line, its sender remembered as the client, and then answered from the
 * canned values unless the peer is silent. Pushed events leave by the same socket and go to the
 * same destination as replies, so the link must have sent something before a push can reach it.
 * One mutex covers the canned values, the record and the client address; methods marked as needing
 * it rely on the caller's lock and must not take it again.
 */
#pragma once

// A FAKE QLab, written for the tests from QLab's public OSC dictionary: it
// answers "/udpReplyPort", "/workspaces", "/workspace/<id>/connect" (with a
// passcode), "/runningOrPausedCues", cue timing and cue_id name questions,
// and pushes cue events when a test asks. Messages are read and written with
// liblo (never with the application's codec), on a plain UDP socket bound to
// one loopback address (127.0.0.2, 127.0.0.3, …), because liblo 0.31 binds
// only to every address. Replies go where QLab sends them: to the sender's
// address on the port "/udpReplyPort" named, else back to where the request
// came from, from the peer's own address.

#include <lo/lo.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvallet::test {

class FakeQLabPeer {
public:
    struct Workspace {
        std::string id;
        std::string name;
    };

    explicit FakeQLabPeer(const char* address)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        // Binding fails where the loopback address is not set up on the machine. The result is
        // kept, so a test can ask isBound() before relying on the peer.
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t length = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        // Started once the socket and port are settled and the members declared after m_thread
        // have been built.
        m_thread = std::thread([this] { run(); });
    }
    ~FakeQLabPeer()
    {
        m_stop.store(true);
        // The thread ends after its current 20 ms poll at the latest when idle; the socket is
        // closed only after that, since run() still reads from it.
        m_thread.join();
        ::close(m_fd);
    }
    // The object owns a socket and a thread that holds its this pointer, so it can be neither
    // copied nor moved.
    FakeQLabPeer(const FakeQLabPeer&) = delete;
    FakeQLabPeer& operator=(const FakeQLabPeer&) = delete;

    bool isBound() const { return m_bound; }
    std::uint16_t port() const { return m_port; }

    // --- what it answers ---
    void setWorkspaces(std::vector<Workspace> workspaces)
    {
        std::lock_guard lock(m_mutex);
        m_workspaces = std::move(workspaces);
    }
    // Empty: no passcode asked.
    void setPasscode(std::string passcode)
    {
        std::lock_guard lock(m_mutex);
        m_passcode = std::move(passcode);
    }
    // The access level of a granted connect ("ok:view|control", "full", "none").
    void setAccess(std::string access)
    {
        std::lock_guard lock(m_mutex);
        m_access = std::move(access);
    }
    // The JSON array the running-cues question is answered with.
    void setRunningCuesJson(std::string json)
    {
        std::lock_guard lock(m_mutex);
        m_runningCues = std::move(json);
    }
    // The value a timing question about a cue number gets ("actionElapsed", …).
    void setCueValue(const std::string& number, const std::string& property, double value)
    {
        std::lock_guard lock(m_mutex);
        // The key has the form of the path after "/cue/", for example "12/actionElapsed", so
        // answer() can look it up without splitting it.
        m_cueValues[number + "/" + property] = value;
    }
    // The display name a cue_id question gets.
    void setCueName(const std::string& uniqueID, const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_cueNames[uniqueID] = name;
    }
    // Hears everything but answers nothing.
    void setSilent(bool silent) { m_silent.store(silent); }

    // --- what it heard ---
    // "address,types arg arg …" per message, in order.
    QStringList received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    int countOf(const QString& address) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        // Compares the whole part before the first comma, so "/workspaces" does not count
        // "/workspaces/x", and commas inside arguments do no harm.
        for (const QString& line : m_received)
            n += line.section(QLatin1Char(','), 0, 0) == address ? 1 : 0;
        return n;
    }
    int replyPortHeard() const
    {
        std::lock_guard lock(m_mutex);
        // Stays 0 until a "/udpReplyPort" message with exactly one integer has come in.
        return m_replyPort;
    }
    bool heardFromTheLink() const
    {
        std::lock_guard lock(m_mutex);
        return m_haveClient;
    }

    // --- what it pushes to the link (where replies go) ---
    void sendEvent(const std::string& address, const std::vector<std::string>& strings)
    {
        lo_message message = lo_message_new();
        for (const auto& text : strings)
            lo_message_add_string(message, text.c_str());
        // Hands the message over: sendLocked() at the end of the chain frees it, so it must not be
        // used or freed here.
        sendMessage(address, message);
    }
    // Sends the bytes as they are, without liblo, so a test can push data that is not valid OSC.
    // The target is the remembered client, so the link must have been heard first.
    void sendRaw(const QByteArray& bytes)
    {
        sockaddr_in to{};
        {
            std::lock_guard lock(m_mutex);
            // Copied under the lock, because the thread rewrites the client address with each
            // message it handles.
            to = replyDestination();
        }
        ::sendto(m_fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // To the port the link's requests came from (its own sending socket),
    // whatever reply port it named; 0: none heard yet.
    std::uint16_t requestPort() const
    {
        std::lock_guard lock(m_mutex);
        return m_haveClient ? ntohs(m_client.sin_port) : 0;
    }
    void sendToRequestPort(const QByteArray& bytes)
    {
        sockaddr_in to{};
        {
            std::lock_guard lock(m_mutex);
            // Takes the client address unchanged, leaving out the port from "/udpReplyPort" that
            // replyDestination() would put in.
            to = m_client;
        }
        ::sendto(m_fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    void run()
    {
        // Large enough for the biggest UDP datagram, so recvfrom() never cuts one short.
        std::vector<char> buffer(65536);
        while (!m_stop.load()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0)
                continue;
            handle(buffer.data(), static_cast<std::size_t>(n), from);
        }
    }

    void handle(char* data, std::size_t size, const sockaddr_in& from)
    {
        int result = 0;
        lo_message message = lo_message_deserialise(data, size, &result);
        // Data that liblo cannot read as a message is dropped before the lock, so it is neither
        // recorded nor able to change the client.
        if (!message)
            return;
        const std::string path = lo_get_path(data, static_cast<ssize_t>(size));
        const char* types = lo_message_get_types(message);
        lo_arg** argv = lo_message_get_argv(message);
        const int argc = lo_message_get_argc(message);
        // A message "/udpReplyPort" with the integer 60000 is recorded as "/udpReplyPort,i 60000".
        // Arguments other than strings and 32-bit integers show only as their type letter.
        QString line = QString::fromStdString(path) + QLatin1Char(',') + QString::fromLatin1(types ? types : "");
        std::string firstString;
        for (int i = 0; i < argc; ++i) {
            if (types[i] == 's') {
                line += QLatin1Char(' ') + QString::fromUtf8(&argv[i]->s);
                // Set only when the first argument is a string, so a passcode sent as a number
                // stays empty here and fails against a required one.
                if (i == 0)
                    firstString = &argv[i]->s;
            } else if (types[i] == 'i') {
                line += QLatin1Char(' ') + QString::number(argv[i]->i);
            }
        }
        // Held through answer(), so the reply is built from one consistent set of values. The
        // mutex is not recursive, which is why replies go through sendLocked() and not
        // sendMessage().
        std::lock_guard lock(m_mutex);
        m_received << line;
        // The latest sender becomes the target of all replies and pushes.
        m_client = from;
        m_haveClient = true;
        if (path == "/udpReplyPort" && argc == 1 && types[0] == 'i')
            m_replyPort = argv[0]->i;
        // Frees the argument data too; path and firstString are copies and remain valid for
        // answer().
        lo_message_free(message);
        if (!m_silent.load())
            answer(path, firstString, argc);
    }

    // With m_mutex held.
    void answer(const std::string& path, const std::string& firstString, int argc)
    {
        if (path == "/workspaces") {
            std::string data = "[";
            // Ids and names go into the JSON without escaping, so tests should keep quotes and
            // backslashes out of them.
            for (std::size_t i = 0; i < m_workspaces.size(); ++i)
                data += std::string(i ? "," : "") + "{\"uniqueID\":\"" + m_workspaces[i].id + "\",\"displayName\":\""
                        + m_workspaces[i].name + "\"}";
            data += "]";
            replyJson("/reply/workspaces", "{\"status\":\"ok\",\"data\":" + data + "}");
            return;
        }
        const std::string workspacePrefix = "/workspace/";
        if (path.rfind(workspacePrefix, 0) != 0)
            return;
        // For "/workspace/W1/connect" the prefix has 11 characters, the slash after the id is at
        // 13 and rest becomes "/connect". The id is not checked against m_workspaces, so any id is
        // answered.
        const std::size_t idEnd = path.find('/', workspacePrefix.size());
        if (idEnd == std::string::npos)
            return;
        const std::string rest = path.substr(idEnd);
        if (rest == "/connect") {
            // With a passcode set, exactly one argument must match it. A wrong one still gets the
            // status "ok"; the refusal is in the data, "badpass".
            const bool passcodeOK = m_passcode.empty() || (argc == 1 && firstString == m_passcode);
            replyJson("/reply" + path, passcodeOK ? "{\"status\":\"ok\",\"data\":\"" + m_access + "\"}"
                                                  : std::string("{\"status\":\"ok\",\"data\":\"badpass\"}"));
            return;
        }
        if (rest == "/runningOrPausedCues") {
            replyJson("/reply" + path, "{\"status\":\"ok\",\"data\":" + m_runningCues + "}");
            return;
        }
        if (rest.rfind("/cue/", 0) == 0) {
            const std::string key = rest.substr(5);
            const auto value = m_cueValues.find(key);
            // A cue value that was never set gets no reply at all, so the link sees silence.
            // std::to_string writes six decimals: 2.5 goes out as 2.500000.
            if (value != m_cueValues.end())
                replyJson("/reply" + path, "{\"status\":\"ok\",\"data\":" + std::to_string(value->second) + "}");
            return;
        }
        if (rest.rfind("/cue_id/", 0) == 0) {
            const std::string tail = rest.substr(8);
            const std::size_t slash = tail.find('/');
            // Only the display name is answered: "AB/displayName" splits at 2 into the id "AB" and
            // the property; other properties get silence.
            if (slash == std::string::npos || tail.substr(slash + 1) != "displayName")
                return;
            const auto name = m_cueNames.find(tail.substr(0, slash));
            if (name != m_cueNames.end())
                replyJson("/reply" + path, "{\"status\":\"ok\",\"data\":\"" + name->second + "\"}");
        }
    }

    // With m_mutex held.
    sockaddr_in replyDestination() const
    {
        sockaddr_in to = m_client;
        if (m_replyPort > 0)
            to.sin_port = htons(static_cast<std::uint16_t>(m_replyPort));
        return to;
    }

    // With m_mutex held.
    void replyJson(const std::string& address, const std::string& json)
    {
        lo_message message = lo_message_new();
        lo_message_add_string(message, json.c_str());
        sendLocked(address, message);
    }

    // The way in for callers that do not hold m_mutex, such as sendEvent() on the test's thread.
    void sendMessage(const std::string& address, lo_message message)
    {
        std::lock_guard lock(m_mutex);
        sendLocked(address, message);
    }

    void sendLocked(const std::string& address, lo_message message)
    {
        std::size_t size = 0;
        // Given no buffer, liblo allocates one with malloc, so it is released with std::free()
        // below.
        void* bytes = lo_message_serialise(message, address.c_str(), nullptr, &size);
        const sockaddr_in to = replyDestination();
        // Before any message has come in there is no destination; the packet is dropped, yet
        // buffer and message are still freed.
        if (bytes && m_haveClient)
            ::sendto(m_fd, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::free(bytes);
        lo_message_free(message);
    }

    int m_fd = -1;
    bool m_bound = false;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::thread m_thread;

    // Guards the members below it; the two flags above are atomics because they are read without
    // the lock or set from the test's thread.
    mutable std::mutex m_mutex;
    std::vector<Workspace> m_workspaces;
    std::string m_passcode;
    std::string m_access = "ok:view|control";
    std::string m_runningCues = "[]";
    std::map<std::string, double> m_cueValues;
    std::map<std::string, std::string> m_cueNames;
    QStringList m_received;
    sockaddr_in m_client{};
    bool m_haveClient = false;
    int m_replyPort = 0;
};

}  // namespace corvallet::test
