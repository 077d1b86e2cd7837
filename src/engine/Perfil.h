#pragma once
// One integration profile (a row of E_PERFIL_INTEGRACAO with its integrator)
// as the operations read it: a plain value, read once when the profile is
// selected and never changed afterwards. What moves while an operation runs
// (tokens, the marks it advances) is the engine's run state, not this value.

#include "engine/Registros.h"
#include "platform/Values.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nmp::db {
class Attachment;
class Row;
}  // namespace nmp::db

namespace nmp::engine {

/// Integrator codes (E_INTEGRACAO.ID_IN).
enum TCodigoIntegrador : std::int32_t {
    kSemIntegrador = 0,
    kSkyHub = 1,
    kMercadoLivre = 2,
    kShopee = 3,
    kShein = 4,
    kTikTok = 5,
};

/// How far each incremental download of the profile has got.
struct TMarcasPerfil {
    TDataHora Pedidos;        // DTALTER_PEDVENDA_PI
    TDataHora PedidosCanc;    // DTALTER_PEDVENDA_CANC_PI
    TDataHora Produtos;       // DATA_ULT_SINC_PRODUTOS_PI (2010-01-01 when empty)
    TDataHora Pagamentos;     // DT_ULT_SINC_PAGAMENTO_PI
    TDataHora Devolucoes;     // DT_ULT_SINC_DEVOLUCOES_PI
};

struct TPerfilIntegracao {
    std::int32_t Id = 0;
    std::int32_t Integrador = kSemIntegrador;
    std::int32_t FilialPedido = 0;
    std::int32_t IdPrazoPadrao = 0;      // PRAZOPAGTO.ID_PP of the default term
    std::int32_t IdTabPrecosPadrao = 0;  // TABELA_PRECOS.ID_TP of the default table
    std::int32_t IdTranspPadrao = 0;
    std::int32_t IdRepresPadrao = 0;
    /// The profile's send level, or its group's under unified stock; the
    /// marketplace's default when neither is set.
    std::int32_t NiveisEnvioProd = 0;
    std::int32_t IncEstoquePadrao = 0;
    std::int32_t TipoFretePadrao = 0;
    std::int32_t Grupo = 0;
    std::string TokenAcesso;
    std::string SenhaAcesso;
    /// The order branch's CNPJ; "*" for a branch number of 100 or more.
    std::string DocumentoAcesso;
    std::string Conta;
    std::string Logistic;
    std::string DesctoNaoDestacNFPedido = "N";
    std::string TipoEtiqueta;
    std::string EnviarNFe = "S";
    std::string Armazem;
    std::string NomeIntermediador;
    std::string CNPJIntermediador;
    TMarcasPerfil Marcas;
    /// The installation's unified-stock setting when the profile was read.
    bool EstoqueUnificado = false;
};

/// Text of the profile query; the unified-stock variant reads the group's send level.
std::string sqlPerfilIntegracao(bool estoqueUnificado);

/// The value of a row of sqlPerfilIntegracao.
TPerfilIntegracao perfilDaLinha(const db::Row& r, bool estoqueUnificado);

/// The messages of the settings every marketplace needs and the profile
/// lacks, in the order the operator reads them.
std::vector<std::string> avisosPerfil(const TPerfilIntegracao& p);

}  // namespace nmp::engine
