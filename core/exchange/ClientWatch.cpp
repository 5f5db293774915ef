#include "exchange/ClientWatch.h"

#include "net/ClientGone.h"
#include "upstream/Upstream.h"

namespace ostrevo::core {

boost::asio::awaitable<void> watchClient(boost::beast::tcp_stream& client, Upstream& up) {
    if (!co_await clientGone(client, GoneWhen::hangUp))
        co_return;
    boost::system::error_code ignored;
    up.lowestLayer().socket().close(ignored);
    client.socket().close(ignored);
}

} // namespace ostrevo::core
