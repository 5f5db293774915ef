#include "exchange/ExchangeSession.h"

#include "base/Log.h"
#include "base/ThreadKeep.h"
#include "exchange/ProxyServices.h"
#include "store/Recorder.h"
#include "upstream/Upstream.h"

#include <vector>

namespace ostrevo::core {

namespace {

// Enough for the connections a thread opens and closes at about the same time; more are freed as before.
constexpr std::size_t kSparesPerThread = 16;
// A head this large (a request with many cookies, say) is rare: its room goes with its connection.
constexpr std::size_t kKeptHeadBytes = 16 * 1024;

template <class Spares> using KeptSpares = std::vector<std::unique_ptr<Spares>>;

// One plain thread-local look-up per take and keep.
template <class Spares> constinit thread_local ThreadKeep sparesKeep = ThreadKeep::of<KeptSpares<Spares>>();

template <class Spares> KeptSpares<Spares>* sparesHere() {
    return static_cast<KeptSpares<Spares>*>(sparesKeep<Spares>.here());
}

} // namespace

ExchangeSession::ExchangeSession(const std::shared_ptr<ProxyServices>& services,
                                 std::shared_ptr<ClientConnection> connection)
    : services_(services, &services->exchangeServices()), connection_(std::move(connection)),
      app_(std::make_shared<ClientName>()), spares_(takeSpares()) {}

ExchangeSession::~ExchangeSession() {
    keepSpares(std::move(spares_));
}

std::unique_ptr<ExchangeSession::SpareRecords> ExchangeSession::takeSpares() {
    if (auto* kept = sparesHere<SpareRecords>(); kept && !kept->empty()) {
        auto spares = std::move(kept->back());
        kept->pop_back();
        return spares;
    }
    return std::make_unique<SpareRecords>();
}

void ExchangeSession::keepSpares(std::unique_ptr<SpareRecords> spares) noexcept {
    auto* kept = sparesHere<SpareRecords>();
    if (!spares || !kept || kept->size() >= kSparesPerThread)
        return;
    // Nothing of this connection's bodies or client outlives it; only the room of the text stays.
    for (auto& rec : spares->records) {
        rec.request.body.reset();
        if (rec.response)
            rec.response->body.reset();
        rec.appName.reset();
    }
    spares->response.body.reset();
    spares->held[0] = spares->held[1] = false;
    if (spares->head.capacity() > kKeptHeadBytes)
        std::string().swap(spares->head);
    spares->head.clear();
    if (kept->capacity() == 0)
        kept->reserve(kSparesPerThread);
    kept->push_back(std::move(spares));
}

const std::string& ExchangeSession::peer() const {
    if (peerText_.empty())
        peerText_ = peerAddress_.to_string();
    return peerText_;
}

bool ExchangeSession::mayReach(const Upstream& origin, bool routedByTheUser) {
    if (peerOnThisComputer_ || routedByTheUser || !origin.reachesLoopback)
        return true;
    if (services_->refusals.first(peer()))
        log::info("Proxy", "refused " + peer() +
                               " a loopback address of this computer (other devices may not reach them)");
    return false;
}

} // namespace ostrevo::core
