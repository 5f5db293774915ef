#include "HelperServer.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// ostrevo-helper --socket <path>: serves the proxy-configuration requests of the app on that socket.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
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
