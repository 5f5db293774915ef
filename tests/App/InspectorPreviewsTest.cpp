#include "App/InspectorPreviews.h"

#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "BodyPreview/Views/RequestBodyViewInline.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SslMitmRulesManager.h"
#include "FakePlatform.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"
#include "TrafficList/TrafficListView.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

HttpRequest jsonRequest() {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.body = QByteArrayLiteral("{\"b\":2}");
    request.headers.insert(QStringLiteral("content-type"), QStringLiteral("application/json"));
    return request;
}

} // namespace

// The previews build the Body tabs: the JSON view of a response, the request's body view.
TEST(InspectorPreviews, ThePreviewsShowBodiesAsTheirKind) {
    AppServices services{fakePlatform()};
    services.initialise();
    const InspectorBodyViews views =
        inspectorBodyPreviews(services.certificates().interception(), services.scheduler());
    QWidget parent;

    ResponseBodyTabInputs response;
    response.response.statusCode = 200;
    response.response.statusText = QStringLiteral("OK");
    response.response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    response.response.body = QByteArrayLiteral("{\"a\":1}");
    response.decoded = ShownBody{QStringLiteral("{\n  \"a\" : 1\n}"), true, false};
    response.entryId = QStringLiteral("e1");
    response.requestMethod = QStringLiteral("GET");
    response.tunnelHost = QStringLiteral("api.test");
    response.scheme = QStringLiteral("http"); // plain HTTP: no interception prompt
    auto* responseView = qobject_cast<ResponseBodyViewInline*>(views.responseBody(response, &parent));
    ASSERT_NE(responseView, nullptr);
    EXPECT_EQ(responseView->presentation().branch, ResponseBodyBranch::Json);

    EXPECT_NE(
        qobject_cast<RequestBodyViewInline*>(views.requestBody(jsonRequest(), QStringLiteral("e1"), &parent)),
        nullptr);
    EXPECT_TRUE(waitUntil([&] { return responseView->isSettled(); }));
}

// The application's window shows its inspector's Body tabs through the previews, not the plain text views.
TEST(InspectorPreviews, TheWindowsInspectorShowsBodiesThroughThePreviews) {
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
    TrafficDetailViewInline* inspector = app.window()->contentView()->trafficListView()->inspector();
    TrafficEntry entry;
    entry.id = QStringLiteral("e1");
    entry.host = QStringLiteral("api.test");
    entry.scheme = QStringLiteral("http");
    entry.request = jsonRequest();
    HttpResponse response;
    response.statusCode = 200;
    response.statusText = QStringLiteral("OK");
    response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    response.body = QByteArrayLiteral("{\"a\":1}");
    entry.response = response;

    inspector->setEntry(entry);
    inspector->requestPane()->selectTab(RequestDetailTab::body);
    inspector->responsePane()->selectTab(ResponseDetailTab::body);
    ResponseBodyViewInline* responseView = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        responseView = inspector->responsePane()->findChild<ResponseBodyViewInline*>();
        return responseView != nullptr;
    }));
    EXPECT_NE(inspector->requestPane()->findChild<RequestBodyViewInline*>(), nullptr);
    if (responseView) {
        EXPECT_TRUE(waitUntil([&] { return responseView->isSettled(); }));
    }
    Platform::UserDefaults::standard().clearAll();
}
