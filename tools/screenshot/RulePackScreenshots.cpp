// "--rule-pack-import DIR": the confirmation before a rule-pack import. "--rule-pack-share DIR": the share
// sheet of an exported pack.
#include "ScreenshotModes.h"

#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "TrafficFiles/Views/RulePackImportConfirmation.h"
#include "TrafficFiles/Views/RulePackShareSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QUuid>

namespace {

bool grab(QWidget& widget, const QString& dir, const QString& name) {
    widget.show();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    return widget.grab().save(QDir(dir).filePath(name));
}

int renderImport(const QString& dir) {
    QDir().mkpath(dir);
    RulePackConsentRequest request;
    request.counts = {{"Map Remote", 0, 2}, {"Rewrite", 3, 1},    {"Block", 5, 2},
                      {"Script", 1, 2},     {"Breakpoint", 0, 1}, {"Map Local", 4, 3}};
    request.scriptNames = {"Add auth header", "Inject debug flag"};
    request.mapRemoteDestinations = {"api.example.test/* \u2192 https://staging.example.test:8443",
                                     "cdn.example.test/* \u2192 http://localhost:9000"};
    request.localFilePaths = {"/Users/alex/mocks/profile.json", "/Users/alex/.aws/credentials"};
    RulePackImportConfirmation dialog(request);
    dialog.resize(560, 560);
    bool ok = grab(dialog, dir, QStringLiteral("rule-pack-import.png"));
    dialog.enableScripts()->setChecked(true);
    ok &= grab(dialog, dir, QStringLiteral("rule-pack-import-scripts-ticked.png"));
    return ok ? 0 : 1;
}

int renderShare(const QString& dir) {
    QDir().mkpath(dir);
    RulePackShareSession session;
    session.id = QUuid::createUuid();
    session.displayFileName = QStringLiteral("Quenloft-Rules-2026-01-31T09-05-00Z.quenpack");
    session.fileURL =
        QUrl::fromLocalFile(QStringLiteral("/tmp/ostrevo-rule-packs-1000/") + session.displayFileName);
    session.byteCount = 18342;
    NavigationManager navigation{testSettings()};
    StillWorkspace workspace;
    RulePackShareSheet sheet(navigation, session, workspace);
    bool ok = grab(sheet, dir, QStringLiteral("rule-pack-share.png"));
    session.displayFileName =
        QStringLiteral("Quenloft-Rules-a-very-long-name-that-a-user-gave-the-exported-pack-"
                       "when-sending-it-to-the-whole-team-2026-01-31T09-05-00Z.quenpack");
    sheet.setSession(session);
    ok &= grab(sheet, dir, QStringLiteral("rule-pack-share-long-name.png"));
    return ok ? 0 : 1;
}

ScreenshotMode importMode("--rule-pack-import", &renderImport);
ScreenshotMode shareMode("--rule-pack-share", &renderShare);

} // namespace
