#pragma once
// A demo installation served by the Firebird server the test script started,
// so that several processes share its databases as workstations do.

#include <filesystem>
#include <string>

namespace nmp::test {

/// Points the demo in 'pasta' at 'servidor' (its connection file, the
/// principal path the ERP registered and the server's SYSDBA password) and
/// lets the server's user read and write its database files.
void servirPeloServidor(const std::filesystem::path& pasta, const std::string& servidor, const std::string& senha);

}  // namespace nmp::test
