// The helper started as a child: it takes none of the application's descriptors along, lives on after the
// thread that started it has gone, and is reaped whenever it ends.
#include "SystemProxy/HelperRegistrar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The children of this process: pid and state letter (from /proc/<pid>/stat).
std::vector<std::pair<int, char>> children() {
    std::vector<std::pair<int, char>> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        std::istringstream rest(line.substr(close + 1));
        rest >> state >> ppid;
        if (ppid == ::getpid()) {
            out.emplace_back(std::stoi(name), state);
        }
    }
    return out;
}

// Polls until pred holds or 10 s pass.
bool eventually(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string readLink(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::read_symlink(p, ec).string();
}

class LocalHelper : public ::testing::Test {
protected:
    // A helper that is the given shell script.
    std::unique_ptr<LocalHelperRegistrar> helperRunning(const std::string& script) {
        const QString path = folder.filePath("ostrevo-helper");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString("#!/bin/sh\n" + script + "\n"));
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return std::make_unique<LocalHelperRegistrar>(folder.path(), folder.filePath("helper.sock"));
    }
    QTemporaryDir folder;
};

TEST_F(LocalHelper, TakesNoDescriptorOfTheApplicationAndOutlivesTheThreadThatStartedIt) {
    // A listening socket opened the way a library might: without close-on-exec.
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    const std::string socketLink = readLink("/proc/self/fd/" + std::to_string(listening));

    auto registrar = helperRunning("exec sleep 30");
    std::thread asking([&] { EXPECT_FALSE(registrar->registerService().has_value()); });
    asking.join();
    int pid = 0;
    ASSERT_TRUE(eventually([&] {
        for (const auto& [child, state] : children()) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "sleep") {
                pid = child;
                return true;
            }
        }
        return false;
    }));
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        EXPECT_NE(readLink(fd.path()), socketLink) << "the helper holds the application's socket";
    }
    // The thread that asked is gone; the helper is not.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool alive = false;
    for (const auto& [child, state] : children()) {
        alive = alive || (child == pid && state != 'Z');
    }
    EXPECT_TRUE(alive) << "the helper ended with the thread that started it";

    registrar->unregisterService(nullptr);
    EXPECT_TRUE(children().empty()) << "stopped and reaped";
    ::close(listening);
}

TEST_F(LocalHelper, AHelperThatEndsByItselfIsReaped) {
    auto registrar = helperRunning("exit 0");
    ASSERT_FALSE(registrar->registerService().has_value());
    EXPECT_TRUE(eventually([] { return children().empty(); })) << "a zombie is left behind";
}

} // namespace
