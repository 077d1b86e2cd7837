#pragma once
// Records the engine's operations exchange with each other and with the
// screens. Money and quantities that the marketplaces send as JSON numbers
// stay double where the operations compute with them that way.

#include "fulfilment/core/NotaFiscal.h"
#include "platform/Values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nmp::engine {

/// A date-time that may be empty (the "0" date of the ERP's screens).
using TDataHora = std::optional<db::Timestamp>;

struct TPerfil {
    std::int32_t Codigo = 0;
    std::string Descricao;
};
using TListaPerfis = std::vector<TPerfil>;

enum class THttpRequestMethod { hmGet, hmPost, hmPut, hmDelete };

/// What a request does at the other side: a reading may be sent again under
/// the retry policy; a change (create, upload, ship, set stock) never once
/// it may have arrived.
enum class TEfeito { Leitura, Alteracao };

struct THttpResp {
    std::string RespStr;
    std::int32_t StatusCode = 0;
    std::int32_t ErrorCode = 0;
};

struct TRetornoEnvio {
    std::int32_t StatusCode = 0;
    std::int32_t ErrorCode = 0;
    std::string ResponseMessage;
};

/// The invoice of an ERP order (its ERP side lives with the fulfilment pipeline).
using TDadosNFe = fulfilment::TDadosNFe;

struct TDadosEnvio {
    std::string Rastreio, TipoLogistica, StatusLogistica, SubStatusLogistica;
};

struct TInfoRastreio {
    std::string Pedido;
    std::string Rastreio;
};
using TListaInfoRastreio = std::vector<TInfoRastreio>;

struct TDadosPagamento {
    std::string Pedido;
    double Valor = 0;
    TDataHora Data;
};
using TListaPagamentos = std::vector<TDadosPagamento>;

}  // namespace nmp::engine
