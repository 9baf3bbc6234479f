#include "helper/SystemCall.h"

#include <string.h>

namespace sw::helper {

std::string describeErrno(int code)
{
    // strerrordesc_np is glibc's fixed English table: no locale, no shared buffer.
    if (const char* text = ::strerrordesc_np(code))
        return text;
    return "Unknown error " + std::to_string(code);
}

} // namespace sw::helper
