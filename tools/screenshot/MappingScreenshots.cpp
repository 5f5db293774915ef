// "--mapping DIR": the Map Local editor (also with its file chooser open over it), the Mocks panel, the Map
// Remote list and editor and the rule row.
#include "ScreenshotModes.h"

#include "FakePlatform.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/Views/MapRemoteEditView.h"
#include "Mapping/Views/MapRemoteView.h"
#include "Mapping/Views/MapToLocalView.h"
#include "Mapping/Views/MappingRowView.h"
#include "Mapping/Views/MocksMainPanelView.h"
#include "Platform/FileDialogs.h"
#include "Platform/UserDefaults.h"
#include "Platform/WidgetFileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

bool grab(QWidget& widget, const QString& dir, const QString& name) {
    widget.show();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    return widget.grab().save(QDir(dir).filePath(name));
}

RequestMapping sampleRule(const QString& id, const QString& method, const QString& path, qint64 status,
                          bool enabled) {
    RequestMapping m;
    m.id = id;
    m.name = id;
    m.method = method;
    m.url = "https://api.example.test" + path;
    m.path = path;
    m.host = "api.example.test";
    m.isEnabled = enabled;
    m.statusCode = status;
    m.contentType = "application/json";
    m.responseBody = R"({"ok":true})";
    return m;
}

int render(const QString& dir) {
    QDir().mkpath(dir);
    bool ok = true;
    MapLocalManager store{testSettings()};
    Platform::WidgetFileDialogs dialogs{Platform::UserDefaults::standard()};

    TrafficEntry entry;
    entry.id = "sample";
    entry.host = "api.example.test";
    entry.request.method = "POST";
    entry.request.url = "https://api.example.test/graphql";
    entry.request.path = "/graphql";
    entry.request.body = R"({"operationName":"GetUser","query":"{ me { id } }"})";
    HttpResponse response;
    response.statusCode = 200;
    response.headers = {{"content-type", "application/json"}};
    response.body = R"({"data":{"me":{"id":"42","name":"Ada"}}})";
    entry.response = response;
    {
        MapToLocalView inlineView({entry, std::nullopt, std::nullopt, false}, {store, {}, dialogs});
        ok &= grab(inlineView, dir, "map-local-inline.png");
    }
    {
        RequestMapping fileRule = sampleRule("Users file", "GET", "/v1/users", 200, true);
        fileRule.responseFilePath = "/home/dev/mocks/users.json";
        TrafficEntry pending = entry;
        pending.response.reset();
        MapToLocalView fileView({pending, fileRule, std::nullopt, true}, {store, {}, dialogs},
                                [](const HttpResponse&) {});
        ok &= grab(fileView, dir, "map-local-file.png");
    }
    {
        // The chooser belongs to the editor sheet over the main window, as the app opens them.
        QTemporaryDir mocks;
        for (const char* name : {"users.json", "orders.json", "outage.html"}) {
            QFile file(QDir(mocks.path()).filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
            file.write("{}");
        }
        Platform::UserDefaults::standard().setValue(Platform::FileDialogs::lastFolderKey, mocks.path());
        QWidget mainWindow;
        mainWindow.resize(1000, 760);
        mainWindow.show();
        dialogs.setParentWindow(&mainWindow);
        TrafficEntry pending = entry;
        pending.response.reset();
        auto* sheet = new MapToLocalView({pending, std::nullopt, std::nullopt, false}, {store, {}, dialogs},
                                         {}, &mainWindow);
        sheet->open();
        sheet->findChild<QPushButton*>("localFileSegment")->click();
        sheet->findChild<QPushButton*>("selectFileButton")->click();
        QFileDialog* chooser = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
                chooser = dialog;
            }
        }
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
        }
        QPixmap picture = sheet->grab();
        if (chooser) {
            chooser->resize(std::min(picture.width() - 40, 760), std::min(picture.height() - 60, 480));
            for (int i = 0; i < 20; ++i) {
                QApplication::processEvents();
            }
            const QPixmap panel = chooser->grab();
            QPainter painter(&picture);
            painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
            painter.drawPixmap((picture.width() - panel.width()) / 2, 40, panel);
            painter.end();
            chooser->reject();
        }
        ok &= chooser != nullptr && picture.save(QDir(dir).filePath("map-local-chooser.png"));
        sheet->close();
        delete sheet;
        dialogs.setParentWindow(nullptr);
        Platform::UserDefaults::standard().remove(Platform::FileDialogs::lastFolderKey);
    }
    {
        MocksMainPanelView empty(store, dialogs);
        empty.resize(760, 420);
        ok &= grab(empty, dir, "mocks-empty.png");
        RequestMapping graphql = sampleRule("Get user", "post", "/graphql", 200, true);
        graphql.bodyPattern = R"("operationName":"GetUser")";
        store.setRequestMappings({sampleRule("Users", "GET", "/v1/users", 200, true), graphql,
                                  sampleRule("", "DELETE", "/v1/users/7", 404, false),
                                  sampleRule("Outage", "PUT", "/v1/orders", 503, true)});
        MocksMainPanelView panel(store, dialogs);
        panel.resize(760, 420);
        ok &= grab(panel, dir, "mocks-panel.png");
    }
    {
        QTemporaryDir files;
        MapRemoteRulesManager manager(files.filePath("map_remote_rules.json"));
        MapRemoteView emptyList(manager);
        ok &= grab(emptyList, dir, "map-remote-empty.png");
        manager.setRules({{"A", true, "api.example.test", "https", "staging.example.test", std::nullopt},
                          {"B", false, "*.cdn.example.test", "http", "localhost", 8080},
                          {"C", true, "", "https", "mirror.example.test", 443}});
        MapRemoteView list(manager);
        ok &= grab(list, dir, "map-remote-list.png");
        MapRemoteEditView editor(manager.rules()[1], std::nullopt, {}, manager);
        ok &= grab(editor, dir, "map-remote-editor.png");
    }
    {
        QWidget rows;
        auto* layout = new QVBoxLayout(&rows);
        RequestMapping withFile = sampleRule("f", "GET", "/v1/users/with/a/long/nested/path", 200, true);
        withFile.responseFilePath = "/home/dev/mocks/nested/users.json";
        layout->addWidget(new MappingRowView(withFile));
        layout->addWidget(new MappingRowView(sampleRule("t", "post", "/v1/orders", 404, true)));
        RequestMapping bare = sampleRule("n", "DELETE", "/v1/items/7", 503, true);
        bare.responseBody.reset();
        layout->addWidget(new MappingRowView(bare));
        rows.resize(460, 200);
        ok &= grab(rows, dir, "mapping-rows.png");
    }
    return ok ? 0 : 1;
}

static ScreenshotMode mode("--mapping", &render);

} // namespace
