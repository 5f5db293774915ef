#include "pipeline/stages/MapLocalStage.h"

#include "base/Limits.h"
#include "base/Log.h"
#include "pipeline/ExchangeContext.h"

#include "codec/BodyCodec.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrevo::core::pipeline {

namespace asio = boost::asio;

namespace {

bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Runs on the blocking pool. A regular file only (no device, pipe or directory that could block or be
// endless), and no more than the limit.
asio::awaitable<std::optional<std::string>> readRegularFile(std::string path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        co_return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) <= limits::kMapLocalFileBytes) {
        std::string data(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        while (got < data.size()) {
            const auto n = ::read(fd, data.data() + got, data.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got == data.size())
            out = std::move(data);
    }
    ::close(fd);
    co_return out;
}

} // namespace

MapLocalStage::MapLocalStage(asio::thread_pool::executor_type files) : files_(files) {}

bool MapLocalStage::active(const ExchangeContext& ctx) const {
    return !ctx.isConnect() && !ctx.rules().mapLocal->empty();
}

bool MapLocalStage::needsRequestBody(const ExchangeContext& ctx) const {
    for (const auto& rule : *ctx.rules().mapLocal)
        if (rule.match.isEnabled && !rule.match.bodyPattern.empty())
            return true;
    return false;
}

asio::awaitable<Verdict> MapLocalStage::onRequest(ExchangeContext& ctx) {
    std::optional<std::string_view> bodyText;
    if (const auto* body = ctx.requestBody(); body && !body->empty() && isUtf8(*body))
        bodyText = *body;
    const auto* rule = rules::firstMapLocalRule(ctx.rules(), ctx.view(), bodyText);
    if (!rule)
        co_return Verdict::Continue;

    std::optional<std::string> body;
    if (rule->responseFilePath) {
        body = co_await asio::co_spawn(files_, readRegularFile(*rule->responseFilePath), asio::use_awaitable);
        if (!body)
            log::rateLimited("MapLocal", rule->id + "|file",
                             "rule " + rule->id + ": " + *rule->responseFilePath +
                                 " is not a readable regular file within the size limit");
    }
    if (!body)
        body = rule->responseBody.value_or(std::string());
    ctx.answer(rule->status, rule->statusText ? *rule->statusText : codec::reasonPhrase(rule->status),
               std::move(*body));
    if (rule->contentType)
        ctx.answerMessage().set(boost::beast::http::field::content_type, *rule->contentType);
    ctx.mapLocal = true;
    co_return Verdict::Answer;
}

} // namespace ostrevo::core::pipeline
