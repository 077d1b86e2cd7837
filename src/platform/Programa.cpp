/*
 * Finds the executable's folder through /proc/self/exe, falling back to the current folder.
 */
#include "platform/Programa.h"

namespace nmp::platform {

std::filesystem::path pastaDoPrograma()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
    // If current_path fails as well, the result is an empty path.
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

}  // namespace nmp::platform
