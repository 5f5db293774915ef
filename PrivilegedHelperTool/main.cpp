#include "HelperServer.h"
#include "SystemCaStore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// ostrevo-helper --socket <path>: serves the proxy-configuration requests of the app on that socket.
// ostrevo-helper --add-ca <pem file> <sha256> | --remove-ca <sha256>: started through pkexec, changes the
// system's CA store for the proxy's CA and ends.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--add-ca")) {
        bool ok = false;
        std::printf("%s\n", qPrintable(SystemCaStore::forThisProcess().add(arguments.at(2), arguments.at(3), ok)));
        return ok ? 0 : 1;
    }
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--remove-ca")) {
        bool ok = false;
        std::printf("%s\n", qPrintable(SystemCaStore::forThisProcess().remove(arguments.at(2), ok)));
        return ok ? 0 : 1;
    }
    const qsizetype at = arguments.indexOf(QStringLiteral("--socket"));
    if (at < 0 || at + 1 >= arguments.size()) {
        std::fprintf(stderr, "usage: ostrevo-helper --socket <path>\n");
        return 2;
    }
    HelperServer server;
    if (!server.listen(arguments.at(at + 1))) {
        std::fprintf(stderr, "ostrevo-helper: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    return app.exec();
}
