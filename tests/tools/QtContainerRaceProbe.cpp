// A worker reads a QByteArray while the main thread grows it, with nothing ordering the two: a race in our own
// code on a Qt container. Run under ThreadSanitizer with the project's suppressions, it must still be reported.
#include <QByteArray>

#include <thread>

int main() {
    QByteArray data(16, 'a');
    char seen = 0;
    std::thread worker([&] { seen = data.constData()[0]; });
    data.reserve(4096);
    data[0] = 'b';
    worker.join();
    return seen == 0 ? 1 : 0;
}
