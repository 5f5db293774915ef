#include "base/TcpStream.h"

#include "base/StreamDeadlines.h"

#include <boost/beast/core/error.hpp>

namespace ostrevo::core {

TcpStream::~TcpStream() {
    if (deadlines_)
        deadlines_->remove(*this);
}

void TcpStream::watch() {
    if (deadline_ == clock::time_point::max() || timedOut_)
        return;
    if (!deadlines_)
        StreamDeadlines::of(socket_.get_executor()).add(*this);
    deadlines_->wake(deadline_);
}

boost::system::error_code TcpStream::timeoutError() {
    return boost::beast::error::timeout;
}

} // namespace ostrevo::core
