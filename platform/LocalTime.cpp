/*
 * Reads the current time and splits it into local calendar fields; when localtime_r fails, the
 * fields are left at LocalDateTime's defaults.
 */
#include "LocalTime.h"

#include <ctime>

namespace qmr::platform {

LocalDateTime LocalNow()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    LocalDateTime result;
    if (localtime_r(&now, &parts) == nullptr) {
        return result;
    }
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar numbers.
    result.year = parts.tm_year + 1900;
    result.month = parts.tm_mon + 1;
    result.day = parts.tm_mday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    result.second = parts.tm_sec;
    return result;
}

} // namespace qmr::platform
