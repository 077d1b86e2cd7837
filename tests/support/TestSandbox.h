#pragma once
// An installation whose deployment settings point at a sandbox started in
// this process (HTTPS with the sandbox's CA), with one active profile per
// marketplace whose client the sandbox knows.

#include "Sandbox.h"
#include "support/TestInstallation.h"

#include "database/DPrinc.h"
#include "platform/IniFile.h"

#include <memory>
#include <string>
#include <vector>

namespace nmp::test {

struct AmbienteServicos {
    // Profile ids of the installation: 1 Shopee, 2 Shein, 3 TikTok, 4 Mercado Livre, 5 SkyHub.
    static constexpr int kShopee = 1, kShein = 2, kTiktok = 3, kML = 4, kSkyHub = 5;

    TestInstalacao inst{true};
    SinkGravador sink;
    std::unique_ptr<sandbox::Sandbox> sb;
    std::unique_ptr<db::TdmPrinc> dm;

    AmbienteServicos();
    /// The client secret of a profile, as the sandbox and the database know it.
    static std::string segredo(int perfil) { return "segredo-" + std::to_string(perfil); }
    std::string log(const char* nome) const;
    std::size_t pedidosPara(std::string_view caminho) const;
};

/// Serves 'n' Shopee orders numbered 'prefixo' + 100000.. of three items of
/// one unit each (sizes 38, 39 and 40 of the demo's product 1001): their
/// details and settlements replace those of 'cfg'. Returns their numbers.
std::vector<std::string> servirPedidosShopee(sandbox::SandboxConfig& cfg, const std::string& prefixo, int n);

}  // namespace nmp::test
