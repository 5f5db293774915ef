// A Send of an API-client tab through the real engine's request builder and /usr/bin/curl to a loopback
// origin.
#include "ApiClient/Execution/PostmanRequestWorkspace.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"

#include "../ApiClient/LoopbackOrigin.h"
#include "ApiClientTestServices.h"
#include "FakePlatform.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Everything written to one file descriptor while it lives.
class DescriptorCapture {
public:
    explicit DescriptorCapture(int fd) : fd_(fd) {
        file_.open();
        std::fflush(nullptr);
        saved_ = ::dup(fd_);
        ::dup2(file_.handle(), fd_);
    }
    ~DescriptorCapture() { restore(); }
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
        }
    }
    int fd_;
    int saved_ = -1;
    QTemporaryFile file_;
};

TEST(ApiClientSendEndToEnd, TabWithEnvironmentAuthScriptsAndBodyReachesTheOrigin) {
    Platform::UserDefaults::standard().clearAll();
    LoopbackOrigin origin([](const LoopbackOrigin::Received&) {
        return LoopbackOrigin::Reply{LoopbackOrigin::response(
            200, "OK", {{"Content-Type", "application/json"}}, "{\"ok\":true,\"id\":7}")};
    });
    TempFolder folder;
    EnvironmentManager environments(folder.path(), testSettings());
    ApiEnvironment env = environments.addEnvironment("Local", std::nullopt);
    env.variables = {EnvVariable::make("base_url", QString::fromStdString(origin.url(""))),
                     EnvVariable::make("item", "first")};
    environments.updateEnvironment(env);
    environments.setActiveEnvironment(env.id);
    environments.setGlobals({EnvVariable::make("user", "alice")});
    ApiClientCookieJar jar;

    auto tab = PostmanTabState::create();
    tab->setMethod("POST");
    tab->setUrl("{{base_url}}/items/{{item}}");
    tab->setHeaders({KVRow::make("X-Trace", "t-1")});
    tab->setBodyType(RequestBodyType::json);
    tab->setBody("{\"user\":\"{{user}}\"}");
    tab->setAuthType(AuthType::basicAuth);
    tab->setAuthConfig({{"username", "{{user}}"}, {"password", "s3cret-pass"}});
    tab->setPreRequestScript(
        "console.log('pre ' + pm.environment.get('item')); pm.environment.set('item', 'second')");
    tab->setTestScript("pm.test('status', function () { pm.response.to.have.status(200); });"
                       "pm.test('id', function () { pm.expect(pm.response.json().id).to.equal(8); });"
                       "console.log('tested')");

    AppServices app{fakePlatform()};
    PostmanRequestWorkspace::Services services = apiClientServices(environments, app);
    services.cookieJar = &jar;
    PostmanRequestWorkspace workspace(tab, services);
    QString out;
    QString err;
    {
        DescriptorCapture errCapture(2);
        DescriptorCapture outCapture(1);
        workspace.sendRequest();
        ASSERT_TRUE(waitUntil([&] { return !tab->isExecuting(); }, 30000));
        out = outCapture.text();
        err = errCapture.text();
    }

    ASSERT_FALSE(tab->errorMessage().has_value()) << tab->errorMessage()->toStdString();
    ASSERT_EQ(origin.received().size(), 1u);
    const auto received = origin.received()[0];
    EXPECT_EQ(received.head.rfind("POST /items/second HTTP/1.1", 0), 0u) << received.head;
    EXPECT_NE(received.head.find("Authorization: Basic YWxpY2U6czNjcmV0LXBhc3M="), std::string::npos)
        << received.head;
    EXPECT_NE(received.head.find("X-Trace: t-1"), std::string::npos);
    EXPECT_EQ(received.body, "{\"user\":\"alice\"}");

    ASSERT_TRUE(tab->response().has_value());
    EXPECT_EQ(tab->response()->statusCode, 200);
    EXPECT_EQ(tab->response()->body, "{\"ok\":true,\"id\":7}");
    ASSERT_EQ(tab->testResults().size(), 2);
    EXPECT_TRUE(tab->testResults()[0].passed);
    EXPECT_FALSE(tab->testResults()[1].passed);
    EXPECT_EQ(tab->testResults()[1].error, "Expected '7' to equal '8'");
    EXPECT_EQ(tab->scriptConsoleLogs(),
              (QStringList{"pre first", "[Error] Expected '7' to equal '8'", "tested"}));
    EXPECT_EQ(tab->selectedRespTab(), 2);
    EXPECT_EQ(environments.activeVariableValues().value("item"), "second");

    EXPECT_TRUE(out.contains("URL resolved:    " + QString::fromStdString(origin.url("/items/second"))))
        << out.toStdString();
    for (const QString& secret : {QString("s3cret-pass"), QString("YWxpY2U6czNjcmV0LXBhc3M=")}) {
        EXPECT_FALSE(out.contains(secret)) << out.toStdString();
        EXPECT_FALSE(err.contains(secret)) << err.toStdString();
    }
}

} // namespace
