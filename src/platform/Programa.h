#pragma once
// Where the running program lies, so that the programs installed beside it
// (the label converter, the launcher) are found there first, also by a
// program that has no Qt application (the command line).

#include <filesystem>

namespace nmp::platform {

/// The folder of the running executable; the current folder when the
/// system does not tell it.
std::filesystem::path pastaDoPrograma();

}  // namespace nmp::platform
