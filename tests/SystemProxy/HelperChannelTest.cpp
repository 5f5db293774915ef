#include "SystemProxy/HelperToolManager.h"

#include "FakePlatform.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers each try from a script (the last entry repeats) and records what was sent.
class ScriptedTransport : public HelperTransport {
public:
    QList<HelperReply> script;
    QList<bool> privilegedFlags;
    HelperReply send(const QByteArray& body) override {
        privilegedFlags << QJsonDocument::fromJson(body).object().value("privileged").toBool();
        return script.value(std::min<qsizetype>(privilegedFlags.size() - 1, script.size() - 1));
    }
};

const HelperReply refusedConnection{HelperReply::Kind::connectionError, false,
                                    "XPC: Connection error: Connection refused [QLocalSocket 0] /x"};
const HelperReply timedOut{HelperReply::Kind::timedOut, false,
                           "XPC: Connection error: timed out after 12s (helper did not reply)"};

struct Channel {
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    QList<int> pauses;
    HelperToolManager manager{testSettings()};
    Channel() {
        manager.setTransport(transport);
        manager.setPause([this](int ms) { pauses << ms; });
    }
};

} // namespace

TEST(HelperChannel, ConnectionFailuresAreRetriedPrivilegedThenAfterAPause) {
    Channel channel;
    channel.transport->script = {refusedConnection};
    EXPECT_EQ(channel.manager.executeEnableProxy({"Wi-Fi"}, 6, 750), refusedConnection.text);
    EXPECT_EQ(channel.transport->privilegedFlags.size(), 12);
    EXPECT_EQ(channel.transport->privilegedFlags.mid(0, 4), (QList<bool>{false, true, false, true}));
    EXPECT_EQ(channel.pauses, (QList<int>(5, 750)));
}

TEST(HelperChannel, TheReplysKindDecidesNotItsText) {
    struct Case {
        const char* name;
        QList<HelperReply> script;
        int tries;
        QString text;
    };
    const QList<Case> cases = {
        {"never replies", {timedOut}, 1, timedOut.text},
        {"privileged try answers",
         {refusedConnection, {HelperReply::Kind::answered, true, "done"}},
         2,
         "done"},
        // An answer that reads like a connection failure is still an answer.
        {"answer looks like a failure",
         {{HelperReply::Kind::answered, true, "XPC: Connection error: x"}},
         1,
         "XPC: Connection error: x"},
        {"refused",
         {{HelperReply::Kind::answered, false, "malformed request"}},
         1,
         "XPC: Helper refused the request: malformed request"},
    };
    for (const Case& c : cases) {
        Channel channel;
        channel.transport->script = c.script;
        EXPECT_EQ(channel.manager.executeEnableProxy({"Wi-Fi"}, 6, 750), c.text) << c.name;
        EXPECT_EQ(channel.transport->privilegedFlags.size(), c.tries) << c.name;
        EXPECT_TRUE(channel.pauses.isEmpty()) << c.name;
    }
}

TEST(HelperChannel, ASocketThatAcceptsButNeverAnswersTimesOut) {
    TempFolder folder;
    QLocalServer silent; // listens; the kernel accepts the connection, nobody ever answers
    ASSERT_TRUE(silent.listen(folder.filePath("silent.sock")));
    LocalSocketTransport transport(folder.filePath("silent.sock"), 300);
    const HelperReply reply = transport.send(R"({"operation":"probe","privileged":false})");
    EXPECT_EQ(reply.kind, HelperReply::Kind::timedOut);
    EXPECT_EQ(reply.text, "XPC: Connection error: timed out after 12s (helper did not reply)");

    LocalSocketTransport nobody(folder.filePath("missing.sock"), 300);
    const HelperReply missing = nobody.send("{}");
    EXPECT_EQ(missing.kind, HelperReply::Kind::connectionError);
    EXPECT_TRUE(missing.text.startsWith("XPC: Connection error: ")) << missing.text.toStdString();
}
