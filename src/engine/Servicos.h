#pragma once
// Addresses and credentials of the remote parties, read from the
// installation's deployment settings. A demo installation served by the
// sandbox finds the addresses the sandbox wrote back under [SANDBOX].

#include "database/Installation.h"

#include <filesystem>
#include <string>

namespace nmp::engine {

struct TConfigServicos {
    std::string urlApi;            // maker's API host ("https://host[:port]")
    std::string urlWeb;            // maker's web host (SkyHub gateway)
    std::string urlServicos;       // maker's services base, ends in "/index.php/"
    std::string urlMercadoLivre;   // Mercado Livre API base
    std::string urlMercadoPago;    // Mercado Pago API base
    std::string urlSkyHub;         // SkyHub API base
    std::string caArquivo;         // CA file for TLS; empty: the system's store
    std::string clienteProgramaId, clienteProgramaSegredo;
    std::string skyhubChaveGerente, skyhubUsuario, skyhubSenha, skyhubEmail, skyhubApiKey;
    std::string senhaServico;
    /// Order details and payment settlements asked at once while orders are
    /// written. A settlement is one request per order: at a few at a time a
    /// seller's day of orders waits mostly on the network. A 429 slows the
    /// whole account (the retry policy's pacing), so a busy gateway is not
    /// hammered.
    int concorrenciaPagamentos = 16;
    /// Orders written in one transaction, each whole in its own savepoint,
    /// and the most milliseconds one transaction stays open.
    int pedidosPorTransacao = 50;
    int intervaloTransacaoMs = 200;
    /// Listings whose stock requests are sent at once in a stock run.
    int concorrenciaEstoque = 4;
    /// The pause that lets Shopee settle after an item or models were created.
    int pausaPublicacaoMs = 5000;
    /// Entries of a marketplace's order queue taken in one run at most.
    int maximoFilaPedidos = 1000;
    /// The SkyHub gateway's image folder: an uploaded picture's address is
    /// this followed by the file name the gateway answers (the maker's web
    /// host + "/skyhub/imagens" unless set).
    std::string urlImagensSkyHub;

    /// Reads and checks the settings: raises db::ErroConfiguracao when the
    /// file is not usable, a service address is missing or would travel in
    /// the clear, the CA file is not there or a number is not a number.
    static TConfigServicos ler(const db::TImplantacao& imp, const std::filesystem::path& pasta);
};

}  // namespace nmp::engine
