#include "AppName.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace ostrevo::core {
namespace {

// Finds the socket inode in one /proc/net/tcp* table.
std::optional<unsigned long> findInode(const char* table, std::uint16_t clientPort, std::uint16_t proxyPort) {
    std::FILE* f = std::fopen(table, "r");
    if (!f)
        return std::nullopt;
    char line[512];
    std::optional<unsigned long> inode;
    std::fgets(line, sizeof line, f); // header
    while (std::fgets(line, sizeof line, f)) {
        char local[64], remote[64];
        unsigned state = 0, uid = 0;
        unsigned long ino = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line, "%*s %63s %63s %x %*s %*s %*s %u %*s %lu", local, remote, &state, &uid, &ino) !=
            5)
            continue;
        const char* lp = std::strrchr(local, ':');
        const char* rp = std::strrchr(remote, ':');
        if (!lp || !rp)
            continue;
        if (std::strtoul(lp + 1, nullptr, 16) == clientPort &&
            std::strtoul(rp + 1, nullptr, 16) == proxyPort && ino) {
            inode = ino;
            break;
        }
    }
    std::fclose(f);
    return inode;
}

std::optional<int> findOwner(unsigned long inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = opendir("/proc");
    if (!proc)
        return std::nullopt;
    std::optional<int> owner;
    while (dirent* d = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(d->d_name, &end, 10);
        if (!end || *end || pid <= 0)
            continue;
        const std::string fdDir = "/proc/" + std::string(d->d_name) + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds)
            continue; // another user's process
        while (dirent* fd = readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            char target[64];
            const std::string link = fdDir + "/" + fd->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == wanted) {
                owner = static_cast<int>(pid);
                break;
            }
        }
        closedir(fds);
        if (owner)
            break;
    }
    closedir(proc);
    return owner;
}

} // namespace

std::optional<std::string> lookupLoopbackClient(std::uint16_t clientPort, std::uint16_t proxyPort) {
    auto inode = findInode("/proc/net/tcp", clientPort, proxyPort);
    if (!inode)
        inode = findInode("/proc/net/tcp6", clientPort, proxyPort);
    if (!inode)
        return std::nullopt;
    const auto pid = findOwner(*inode);
    if (!pid)
        return std::nullopt;
    const std::string base = "/proc/" + std::to_string(*pid);
    char exe[4096];
    const ssize_t n = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, static_cast<std::size_t>(n));
        if (path.ends_with(" (deleted)"))
            path.resize(path.size() - 10);
        const auto slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!name.empty())
            return name;
    }
    std::ifstream comm(base + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.empty())
        return std::nullopt;
    return name;
}

} // namespace ostrevo::core
