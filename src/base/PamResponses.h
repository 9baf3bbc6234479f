#pragma once

#include <cstdlib>
#include <cstring>

#include <security/pam_appl.h>
#include <string.h>

namespace sw {

// Frees the answers a PAM conversation built before it failed, wiping each answer's bytes first
// (they may hold a password). Used where a conversation gives up part way; the answers it hands
// back are PAM's to free.
inline void freePamResponses(pam_response* responses, int count)
{
    for (int i = 0; i < count; ++i) {
        if (responses[i].resp != nullptr) {
            ::explicit_bzero(responses[i].resp, std::strlen(responses[i].resp));
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
}

} // namespace sw
