// Which CONNECT hosts are decrypted: one host test shared by the engine and the application (std only).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::rulematch {

// One pattern against one port-less host. Both are trimmed of white space and line breaks (Unicode's,
// as UTF-8) and compared with ASCII letters folded; other letters are compared as given, so a caller
// that folds them does so first.
//   "*"       any non-empty host
//   "d"       d itself and its subdomains
//   "*.d"     the same; further stars in d are literal, and "*." alone matches nothing
//   "p*"      hosts beginning with p
//   "*s"      hosts ending with s, no dot required
//   "*m*"     hosts containing m; "**" matches nothing
//   "a*b"     nothing: a star only inside
// No other character is a wildcard, and a port or trailing dot is part of the text.
bool hostMatchesPattern(std::string_view host, std::string_view pattern);

enum class InterceptionMode { IncludeOnly, AllExceptPatterns };

// IncludeOnly: some pattern matches (an empty list intercepts nothing). AllExceptPatterns: no pattern
// matches (an empty list intercepts everything). A blank host is never intercepted.
bool shouldIntercept(InterceptionMode mode, const std::vector<std::string>& patterns, std::string_view host);

} // namespace ostrevo::rulematch
