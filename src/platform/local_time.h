#pragma once
// The local calendar time of a moment, on any system: false when it cannot be had.
#include <ctime>

inline bool LocalTimeOf(std::time_t moment, std::tm& local) {
#ifdef _WIN32
    return localtime_s(&local, &moment) == 0;
#else
    return localtime_r(&moment, &local) != nullptr;
#endif
}
