#include "Certificates/CaTrustProbes.h"
#include "Certificates/CertificateDownloadServer.h"
#include "Certificates/LanHost.h"
#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Certificates/QrCodeImage.h"
#include "Certificates/Views/CopyableRow.h"
#include "Certificates/Views/PhysicalDeviceGuideView.h"
#include "Certificates/Views/QrCodeView.h"

#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include "Certificates/CaTrustEvents.h"
#include "Platform/FileDialogs.h"
#include "Platform/PlatformTexts.h"
#include "Platform/NetworkInterfaces.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/ManualProxyService.h"
#include "SystemProxy/SystemProxyManager.h"
#include "FakeProcessRunner.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A proxy the test drives by hand: running or not, with or without a CA, on a host of its choosing.
struct FakeProxy {
    std::optional<QString> ca;
    bool running = false;
    QString host = "127.0.0.2"; // an address of this machine that is not the loopback default
    PhysicalDeviceGuideModel::Sources sources() {
        return {[this] { return ca; }, [this] { return running; }, [this] { return host; },
                [] { return quint16(9090); }};
    }
};

class DeviceGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        proxy.ca = makeTestCaPem("Quenloft CA");
        Platform::setInterfaceList([] { return std::vector<Platform::InterfaceAddress>{{"lo", "127.0.0.1", true, true}}; });
    }
    void TearDown() override { Platform::setInterfaceList({}); }
    template <class T>
    static T* child(QWidget* view, const QString& name) {
        T* found = view->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    static QString text(QWidget* view, const QString& name) { return child<QLabel>(view, name)->text(); }
    static bool shown(QWidget* view, const QString& name) { return child<QWidget>(view, name)->isVisible(); }
    static QPushButton* button(QWidget* view, const QString& title) {
        for (QPushButton* b : view->findChildren<QPushButton*>()) {
            if (b->text() == title) {
                return b;
            }
        }
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
    QString expectedFingerprint() const {
        const QString hex = CaTrust::fingerprint(derOfPem(*proxy.ca)).toUpper();
        QStringList pairs;
        for (int i = 0; i < hex.size(); i += 2) {
            pairs.append(hex.mid(i, 2));
        }
        return pairs.join(':');
    }

    FakeFileDialogs dialogs;
    FakeProxy proxy;
    CaTrustEvents events{testSettings()};
};

} // namespace

TEST_F(DeviceGuideTest, IPhoneGuideStartsServingWhenTheProxyStartsAndStopsWhenHidden) {
    auto* model = new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::iPhone, proxy.sources(),
                                               events, dialogs);
    PhysicalDeviceGuideView view(model);
    EXPECT_GE(view.minimumWidth(), 640);
    EXPECT_GE(view.minimumHeight(), 560);
    view.show();
    EXPECT_EQ(text(&view, "statusLine"), "Start proxy to generate QR setup link.");
    EXPECT_TRUE(shown(&view, "statusLine"));
    EXPECT_FALSE(shown(&view, "qrRow"));
    EXPECT_FALSE(model->service().setupURL());

    proxy.running = true;
    model->runningChanged(true);
    ASSERT_TRUE(waitUntil([&] { return shown(&view, "qrRow"); }));
    const QString link = model->setupURL()->toString();
    EXPECT_TRUE(link.startsWith("http://127.0.0.2:"));
    EXPECT_EQ(text(&view, "linkText"), link);
    EXPECT_TRUE(child<QrCodeView>(&view, "qrCodeView")->showsCode());
    EXPECT_FALSE(shown(&view, "statusLine")) << "the ready message is never shown";
    EXPECT_TRUE(shown(&view, "afterScanBox"));
    EXPECT_EQ(text(&view, "caFingerprint"), "CA SHA-256: " + expectedFingerprint());

    auto* server = child<CopyableRow>(&view, "serverRow");
    auto* port = child<CopyableRow>(&view, "portRow");
    EXPECT_EQ(server->value(), "127.0.0.2");
    EXPECT_EQ(port->value(), "9090");
    EXPECT_EQ(server->copyButton()->toolTip(), "Copy Server");
    EXPECT_EQ(port->copyButton()->toolTip(), "Copy Port");
    port->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "9090");
    button(&view, "Copy Link")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), link);

    // A later error shows in the status line; the proxy stopping leaves the link alone.
    model->service().setStatusMessage(QString("Could not start setup server: busy"));
    EXPECT_EQ(text(&view, "statusLine"), "Could not start setup server: busy");
    proxy.running = false;
    model->runningChanged(false);
    EXPECT_TRUE(shown(&view, "qrRow"));

    view.hide();
    EXPECT_FALSE(model->setupURL());
    QProcess curl;
    curl.start("curl", {"-s", "--max-time", "10", link});
    ASSERT_TRUE(waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(curl.exitCode(), 7) << "the link stops with the sheet";
}

TEST_F(DeviceGuideTest, WithoutALanAddressNothingIsServedAndTheServerRowSaysSo) {
    proxy.running = true;
    proxy.host = "127.0.0.1";
    auto* model = new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::iPhone, proxy.sources(),
                                               events, dialogs);
    PhysicalDeviceGuideView view(model);
    view.show();
    EXPECT_EQ(text(&view, "statusLine"), "Could not determine LAN IP. Connect Mac and iPhone to same Wi-Fi.");
    EXPECT_EQ(child<CopyableRow>(&view, "serverRow")->value(), "Unavailable");
    EXPECT_FALSE(shown(&view, "qrRow"));

    proxy.ca.reset();
    model->startQuickSetup();
    EXPECT_TRUE(shown(&view, "caUnavailable"));
    EXPECT_EQ(text(&view, "caUnavailable"), "Certificate unavailable (start proxy first)");
    EXPECT_EQ(text(&view, "statusLine"), "Certificate unavailable (start proxy first).");
    EXPECT_FALSE(shown(&view, "caFingerprint"));
}

TEST_F(DeviceGuideTest, IPhoneFallbacksSayWhatHappened) {
    auto* model = new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::iPhone, proxy.sources(),
                                               events, dialogs);
    PhysicalDeviceGuideView view(model);
    view.show();
    QPushButton* airDrop = button(&view, "AirDrop to iPhone...");
    EXPECT_FALSE(airDrop->isVisible());
    button(&view, "QR not working? Click here.")->click();
    EXPECT_TRUE(airDrop->isVisible());

    const QDir temp(QDir::tempPath());
    const auto before = temp.entryList({"quenloft-ca-*.pem"}).size();
    airDrop->click();
    EXPECT_EQ(text(&view, "shareStatus"), "AirDrop service unavailable on this Mac.");
    EXPECT_EQ(temp.entryList({"quenloft-ca-*.pem"}).size(), before) << "no file for a service that is not there";

    dialogs.saveAnswer = "/nonexistent-folder/quenloft-ca.pem";
    button(&view, "Export CA (PEM)...")->click();
    ASSERT_EQ(dialogs.savePanels.size(), 1);
    EXPECT_EQ(dialogs.savePanels[0].proposedFileName, "quenloft-ca.pem");
    EXPECT_EQ(dialogs.alertMessages(), QStringList{"Failed to Save Certificate"});

    QTemporaryDir folder;
    dialogs.saveAnswer = folder.filePath("ca.pem");
    button(&view, "Export CA (PEM)...")->click();
    EXPECT_EQ(readFile(folder.filePath("ca.pem")), proxy.ca->toUtf8());

    button(&view, "QR not working? Click here.")->click();
    EXPECT_FALSE(airDrop->isVisible());
    EXPECT_TRUE(shown(&view, "shareStatus"));
}

TEST_F(DeviceGuideTest, AndroidGuideStatusRulesAndSaveOnThisMac) {
    QStringList kinds;
    QObject context;
    QObject::connect(&events, &CaTrustEvents::deviceTookCA, &context,
                     [&](const QString& kind) { kinds.append(kind); });
    proxy.running = true;
    auto* model = new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::android, proxy.sources(),
                                               events, dialogs);
    PhysicalDeviceGuideView view(model);
    EXPECT_GE(view.minimumHeight(), 520);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return shown(&view, "qrRow"); }));
    EXPECT_TRUE(model->setupURL()->path().endsWith(".crt"));
    EXPECT_FALSE(shown(&view, "statusLine")) << "the link says it already";
    EXPECT_EQ(text(&view, "caFingerprint"), "CA SHA-256: " + expectedFingerprint());
    EXPECT_EQ(child<CopyableRow>(&view, "serverRow")->copyButton()->toolTip(), "Copy Proxy host");
    button(&view, "Copy link")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), model->setupURL()->toString());

    QPushButton* save = button(&view, QString::fromUtf8("Save DER certificate\u2026"));
    EXPECT_FALSE(save->isVisible());
    button(&view, QString::fromUtf8("Save on this Mac instead\u2026"))->click();
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(save->isEnabled());
    QTemporaryDir folder;
    dialogs.saveAnswer = folder.filePath("quenloft-ca.crt");
    save->click();
    ASSERT_TRUE(waitUntil([&] { return kinds.contains("androidDER"); }));
    EXPECT_EQ(readFile(folder.filePath("quenloft-ca.crt")), derOfPem(*proxy.ca));

    proxy.ca.reset();
    emit model->changed();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(shown(&view, "caUnavailable"));
    EXPECT_EQ(text(&view, "caUnavailable"), "Start the proxy first so the CA is available.");
}

TEST_F(DeviceGuideTest, AndroidGuideWithTheProxyStoppedAsksToStartIt) {
    auto* model = new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::android, proxy.sources(),
                                               events, dialogs);
    PhysicalDeviceGuideView view(model);
    view.show();
    EXPECT_EQ(text(&view, "statusLine"), "Start the proxy to generate the download link.");
    proxy.host = "";
    proxy.running = true;
    model->runningChanged(true);
    EXPECT_EQ(text(&view, "statusLine"),
              QString::fromUtf8("Could not determine LAN IP. Connect Mac and phone to the same Wi\u2011Fi."));
    EXPECT_EQ(child<CopyableRow>(&view, "serverRow")->value(), "Unavailable");
}

TEST(QrCode, ImageDecodesToTheLink) {
    const QString link = "http://192.168.1.20:54321/install/0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9.mobileconfig";
    const QImage image = qrCodeImage(link);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width() % 8, 0);
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    if (zbarimg.isEmpty()) {
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed; the QR image was not read back";
    }
    QTemporaryDir folder;
    const QString png = folder.filePath("qr.png");
    ASSERT_TRUE(image.save(png));
    QProcess process;
    process.start(zbarimg, {"--quiet", "--raw", png});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), link);
}

// On the Linux desktop the Android guide speaks of this computer, in a step's first sentence as in the rest;
// the phone's own menus keep their names.
TEST_F(DeviceGuideTest, OnTheLinuxDesktopTheAndroidGuideNamesNoMac) {
    Platform::setTextFlavor(Platform::TextFlavor::linuxDesktop);
    Platform::setConnectionNameLookup([] { return QStringLiteral("Wired connection 1"); });
    auto restore = qScopeGuard([] {
        Platform::setConnectionNameLookup(nullptr);
        Platform::setTextFlavor(Platform::TextFlavor::macOS);
    });
    proxy.running = true;
    PhysicalDeviceGuideView view(new PhysicalDeviceGuideModel(
        PhysicalDeviceGuideModel::Device::android, proxy.sources(), events, dialogs));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return shown(&view, "qrRow"); }));
    static const QRegularExpression macWords(QStringLiteral("\\bMac\\b|macOS|Finder|AirDrop"));
    QStringList found;
    bool namesTheConnection = false;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (macWords.match(label->text()).hasMatch()) {
            found << label->text();
        }
        namesTheConnection |= label->text().contains(QStringLiteral("Connect this computer and Android to the "
                                                                    "same network (Wired connection 1)"));
    }
    EXPECT_EQ(found, QStringList());
    EXPECT_TRUE(namesTheConnection);
}

// The address the guides give the phone is the one found on this machine's interfaces as Linux names them,
// by the system proxy manager as by the guides themselves, without any macOS tool run for it.
TEST_F(DeviceGuideTest, TheGuidesShowTheAddressFoundOnThisMachinesInterfaces) {
    using Platform::InterfaceAddress;
    const InterfaceAddress loopback{"lo", "127.0.0.1", true, true};
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> interfaces;
        QString proxyHost; // what SystemProxyManager publishes
        QString shown;     // the guides' server rows
    };
    const std::vector<Case> cases{
        {"wired", {loopback, {"eth0", "10.20.30.40", true, false}}, "10.20.30.40", "10.20.30.40"},
        {"wireless beside a container bridge",
         {loopback, {"docker0", "172.17.0.1", true, false}, {"wlp2s0", "192.168.1.23", true, false}},
         "192.168.1.23",
         "192.168.1.23"},
        {"only a public address",
         {loopback, {"enp3s0", "203.0.113.8", true, false}},
         "203.0.113.8",
         "203.0.113.8"},
        {"loopback only", {loopback}, "127.0.0.1", "Unavailable"},
    };
    auto runner = std::make_shared<FakeProcessRunner>();
    setProcessRunner(runner);
    auto restore = qScopeGuard([] { setProcessRunner(nullptr); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::setInterfaceList([&c] { return c.interfaces; });
        HelperToolManager helper{testSettings()};
        ProxyManager proxyManager{Platform::Scheduler::standard()};
        SystemProxyManager manager(proxyManager, helper, std::make_shared<ManualProxyService>(),
                                   Platform::Scheduler::standard(), testSettings());
        waitForBackgroundWork();
        waitUntil([&] { return manager.proxyHost() == c.proxyHost; }, 2000);
        EXPECT_EQ(manager.proxyHost(), c.proxyHost);

        PhysicalDeviceGuideModel::Sources sources{[this] { return proxy.ca; }, [] { return false; },
                                                  [&manager] { return manager.proxyHost(); },
                                                  [] { return quint16(9090); }};
        PhysicalDeviceGuideView iPhone(
            new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::iPhone, sources, events, dialogs));
        PhysicalDeviceGuideView android(new PhysicalDeviceGuideModel(
            PhysicalDeviceGuideModel::Device::android, sources, events, dialogs));
        iPhone.show();
        android.show();
        EXPECT_EQ(child<CopyableRow>(&iPhone, "serverRow")->value(), c.shown);
        EXPECT_EQ(child<CopyableRow>(&android, "serverRow")->value(), c.shown);
        EXPECT_EQ(child<CopyableRow>(&android, "portRow")->value(), "9090");
    }
    for (const FakeProcessRunner::Run& run : runner->runs()) {
        ADD_FAILURE() << "ran " << run.path.toStdString() << " " << run.arguments.join(' ').toStdString();
    }
}

// Run by in-network-namespace.sh inside a namespace whose one interface has the given address: the machine's
// real interface list, no stand-in.
TEST_F(DeviceGuideTest, InANetworkNamespaceTheGuidesShowItsAddress) {
    const QString address = qEnvironmentVariable("OSTREVO_NAMESPACE_ADDRESS");
    if (address.isEmpty()) {
        GTEST_SKIP() << "run through tests/Certificates/in-network-namespace.sh";
    }
    Platform::setInterfaceList({});
    HelperToolManager helper{testSettings()};
    ProxyManager proxyManager{Platform::Scheduler::standard()};
    SystemProxyManager manager(proxyManager, helper, std::make_shared<ManualProxyService>(),
                               Platform::Scheduler::standard(), testSettings());
    EXPECT_TRUE(waitUntil([&] { return manager.proxyHost() == address; }))
        << manager.proxyHost().toStdString();
    PhysicalDeviceGuideModel::Sources sources{[this] { return proxy.ca; }, [] { return false; },
                                              [&manager] { return manager.proxyHost(); },
                                              [] { return quint16(9090); }};
    PhysicalDeviceGuideView iPhone(
        new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::iPhone, sources, events, dialogs));
    PhysicalDeviceGuideView android(
        new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::android, sources, events, dialogs));
    iPhone.show();
    android.show();
    EXPECT_EQ(child<CopyableRow>(&iPhone, "serverRow")->value(), address);
    EXPECT_EQ(child<CopyableRow>(&android, "serverRow")->value(), address);
}
