// The security settings every libcurl transfer of the program starts from, kept in one place so that
// they stay alike: only http and https (also after a redirect), the peer's certificate and host name
// checked, and no signals (transfers run on threads of their own).
#pragma once

#include <curl/curl.h>

namespace lumora {

void secure_curl_defaults(CURL* curl);

}  // namespace lumora
