#include "exchange/ClientWatch.h"

#include "net/ClientGone.h"
#include "upstream/Upstream.h"

namespace ostrevo::core {

boost::asio::awaitable<void> watchClient(boost::beast::tcp_stream& client, Upstream& up,
                                         boost::beast::flat_buffer* keep) {
    if (!co_await clientGone(client, GoneWhen::hangUp, keep))
        co_return;
    boost::system::error_code ignored;
    up.lowestLayer().socket().close(ignored);
    client.socket().close(ignored);
}

} // namespace ostrevo::core
