#include "base/TcpStream.h"

#include "base/StreamDeadlines.h"

#include <boost/beast/core/error.hpp>

namespace ostrevo::core {

TcpStream::~TcpStream() {
    if (deadlines_)
        deadlines_->remove(*this);
}

void TcpStream::watch() {
    if (deadlines_)
        deadlines_->wake();
    else
        StreamDeadlines::of(socket_.get_executor()).add(*this);
}

boost::system::error_code TcpStream::timeoutError() {
    return boost::beast::error::timeout;
}

} // namespace ostrevo::core
