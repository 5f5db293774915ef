#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "LoopbackHttpOrigin.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/Views/MapRemoteEditView.h"
#include "Mapping/Views/MapToLocalView.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "ProxyListening.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "Traffic/EntryReader.h"
#include "TrafficList/Model/TrafficTableRow.h"
#include "ostrevo_core.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A loopback origin that names itself in its body and remembers every request head it got.
// Answers "from <name>" to every request.
class NamedOrigin : public LoopbackHttpOrigin {
public:
    explicit NamedOrigin(const QByteArray& name)
        : LoopbackHttpOrigin(
              [name](const QByteArray&) { return answer("from " + name, "Content-Type: text/plain\r\n"); }) {}
};

// One request through the proxy; the whole answer once the proxy closes or the body is in.
QByteArray throughProxy(const QByteArray& url, const QByteArray& hostHeader) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) {
        return {};
    }
    client.write("GET " + url + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n");
    QByteArray received;
    waitUntil(
        [&] {
            received += client.readAll();
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end < 0) {
                return client.state() == QAbstractSocket::UnconnectedState;
            }
            const QByteArray head = received.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            if (at < 0) {
                return client.state() == QAbstractSocket::UnconnectedState;
            }
            const qsizetype lineEnd = head.indexOf("\r\n", at);
            const int length = head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toInt();
            return received.size() - end - 4 >= length;
        },
        15000);
    return received;
}

std::optional<TrafficEntry> latestEntryFor(ProxyManager& proxy, const QString& url) {
    std::optional<TrafficEntry> found;
    for (const auto& entry : proxy.trafficStore().entries()) {
        if (entry.request.url == url && entry.response) {
            found = TrafficEntry(entry);
        }
    }
    return found;
}

void startRunning(ProxyManager& proxy) {
    proxy.initialise(Platform::Scheduler::standard());
    EXPECT_TRUE(proxyListening(proxy));
}

} // namespace

TEST(MappingEndToEnd, MocksSavedInTheEditorAnswerInsteadOfTheOrigin) {
    Platform::UserDefaults::standard().clearAll();
    NamedOrigin origin("origin");
    ASSERT_NE(origin.port(), 0);
    ProxyManager proxy{Platform::Scheduler::standard()};
    startRunning(proxy);
    MapLocalManager store{testSettings()};
    FakeFileDialogs dialogs;
    const EntryReader reader(Platform::Scheduler::standard(), &proxy.feed());
    const MapToLocalView::Services services{store, &reader, dialogs};

    const QByteArray host = "127.0.0.1:" + QByteArray::number(origin.port());
    const QByteArray fileUrl = "http://" + host + "/data?x=1";
    EXPECT_EQ(messageBody(throughProxy(fileUrl, host)), "from origin");
    ASSERT_TRUE(
        waitUntil([&] { return latestEntryFor(proxy, QString::fromLatin1(fileUrl)).has_value(); }, 15000));
    const TrafficEntry captured = *latestEntryFor(proxy, QString::fromLatin1(fileUrl));

    TempFolder folder;
    const QString file = folder.filePath("mock.json");
    ASSERT_TRUE(writeFile(file, R"({"mock":1})"));
    std::unique_ptr<MapToLocalView> editor(MapToLocalView::forCapturedExchange(captured, services));
    editor->show();
    // The core's copy fills the form first; a capture arriving later would switch the source back.
    ASSERT_TRUE(waitUntil([&] { return !editor->form().wantsHydration(); }));
    EXPECT_EQ(editor->form().mockResponseText, "from origin");
    editor->findChild<QPushButton*>("localFileSegment")->click();
    editor->chooseFile(file);
    ASSERT_TRUE(waitUntil([&] { return editor->isSaveEnabled(); }));
    editor->saveMapping();
    ASSERT_TRUE(waitUntil([&] { return store.requestMappings().size() == 1; }));
    EXPECT_EQ(store.requestMappings()[0].responseFilePath, file);
    ASSERT_TRUE(writeFile(file, R"({"mock":2,"changed":"after saving"})"));

    const QByteArray mocked = throughProxy(fileUrl, host);
    EXPECT_TRUE(mocked.startsWith("HTTP/1.1 200")) << mocked.toStdString();
    EXPECT_EQ(messageBody(mocked), R"({"mock":2,"changed":"after saving"})") << "the file as it is now";
    EXPECT_EQ(origin.requests().size(), 1) << "the origin is not asked again";
    ASSERT_TRUE(waitUntil(
        [&] {
            auto entry = latestEntryFor(proxy, QString::fromLatin1(fileUrl));
            return entry && entry->mapLocal;
        },
        15000));
    EXPECT_TRUE(TrafficTableRow::textsFor(*latestEntryFor(proxy, QString::fromLatin1(fileUrl)))
                    .statusText.endsWith(" \u00B7 Local"));

    // An inline body for another path of the same origin.
    const QByteArray inlineUrl = "http://" + host + "/inline";
    TrafficEntry pending = captured;
    pending.id = "not-in-core";
    pending.request.url = QString::fromLatin1(inlineUrl);
    pending.request.path = "/inline";
    pending.response.reset();
    std::unique_ptr<MapToLocalView> inlineEditor(MapToLocalView::forCapturedExchange(pending, services));
    inlineEditor->show();
    inlineEditor->findChild<QLineEdit*>("statusCodeField")->setText("");
    QTest::keyClicks(inlineEditor->findChild<QLineEdit*>("statusCodeField"), "201");
    QTest::keyClicks(inlineEditor->findChild<QWidget*>("responseBodyEditor"), "inline mock");
    inlineEditor->saveMapping();
    ASSERT_EQ(store.requestMappings().size(), 2);
    const QByteArray inlineAnswer = throughProxy(inlineUrl, host);
    EXPECT_TRUE(inlineAnswer.startsWith("HTTP/1.1 201")) << inlineAnswer.toStdString();
    EXPECT_EQ(messageBody(inlineAnswer), "inline mock");
    EXPECT_EQ(origin.requests().size(), 1);
    proxy.stopProxy();
}

TEST(MappingEndToEnd, MapRemoteRuleSavedInTheEditorRetargetsToAnotherOrigin) {
    NamedOrigin first("first");
    NamedOrigin second("second");
    ProxyManager proxy{Platform::Scheduler::standard()};
    startRunning(proxy);
    TempFolder folder;
    MapRemoteRulesManager manager(folder.filePath("map_remote_rules.json"));

    TrafficEntry captured;
    captured.host = "a.example.test";
    MapRemoteEditView editor(std::nullopt, captured.host, {}, manager);
    editor.show();
    editor.findChild<QPushButton*>("httpSegment")->click();
    editor.findChild<QLineEdit*>("destinationHostField")->setText("127.0.0.1");
    editor.findChild<QLineEdit*>("destinationPortField")->setText(QString::number(second.port()));
    editor.findChild<QPushButton*>("saveButton")->click();
    ASSERT_EQ(manager.rules().size(), 1);

    const QByteArray answer = throughProxy("http://a.example.test/p?q=1", "a.example.test");
    EXPECT_EQ(messageBody(answer), "from second") << answer.toStdString();
    ASSERT_EQ(second.requests().size(), 1);
    EXPECT_TRUE(second.requests()[0].startsWith("GET /p?q=1 HTTP/1.1")) << second.requests()[0].toStdString();
    EXPECT_TRUE(second.requests()[0].contains("Host: 127.0.0.1")) << second.requests()[0].toStdString();
    EXPECT_FALSE(second.requests()[0].contains("a.example.test"));
    EXPECT_TRUE(first.requests().isEmpty());
    proxy.stopProxy();
}

TEST(MappingEndToEnd, StoredDisabledMocksSurviveAStartAgainstAFreshEngine) {
    RequestMapping on;
    on.id = "on";
    on.method = "GET";
    on.url = "http://svc.example.test/on";
    on.path = "/on";
    on.host = "svc.example.test";
    on.statusCode = 200;
    on.contentType = "text/plain";
    on.responseBody = "on";
    RequestMapping off = on;
    off.id = "off";
    off.url = "http://svc.example.test/off";
    off.isEnabled = false;
    Platform::UserDefaults::standard().setValue(MapLocalManager::mappingsStorageKey,
                                                RequestMapping::listToJsonBytes({on, off}));

    ProxyManager proxy{Platform::Scheduler::standard()};
    proxy.initialise(Platform::Scheduler::standard());
    ASSERT_TRUE(waitUntil([&] { return proxy.isCoreInitialised(); }, 15000));
    if (char* earlier = ostrevo_get_all_mappings()) {
        ostrevo_free_string(earlier);
        GTEST_SKIP()
            << "needs an engine given no Map Local rules in this process (ctest runs each test alone)";
    }
    MapLocalManager store{testSettings()};
    store.loadMappings();
    ASSERT_TRUE(waitUntil([&] { return store.requestMappings().size() == 2; }, 15000));
    EXPECT_EQ(store.requestMappings()[1].id, "off");
    EXPECT_FALSE(store.requestMappings()[1].isEnabled);
    EXPECT_EQ(*RequestMapping::listFromJson(
                  Platform::UserDefaults::standard().data(MapLocalManager::mappingsStorageKey), false),
              store.requestMappings())
        << "the stored copy keeps the disabled mock";
    char* held = ostrevo_get_all_mappings();
    ASSERT_NE(held, nullptr);
    const auto inCore = RequestMapping::listFromJson(QByteArray(held), true);
    ostrevo_free_string(held);
    ASSERT_TRUE(inCore);
    ASSERT_EQ(inCore->size(), 1);
    EXPECT_EQ(inCore->first().id, "on") << "only enabled mocks reach the engine";
}
