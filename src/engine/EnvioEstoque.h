#pragma once
// One listing's stock request as a stock run carries it from the adapter
// that builds it to the reply that the adapter reads: the request, the
// quantities of its variations (computed and logged by the ERP side) and
// the lines written before the reply, kept so that a run that sends several
// listings at once still writes each listing's lines in listing order.

#include "engine/Integracao.h"
#include "engine/http/ClienteHttp.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nmp::engine {

struct TAdaptadorMarketplace::TEnvioEstoque {
    std::int64_t IdLog = 0;
    /// Whether there is a request to send.
    bool Enviar = false;
    TParteHttp Parte = TParteHttp::Api;
    http::TRequisicao Requisicao;
    /// The lines in the order written: true for the application log, false
    /// for the operator's memo.
    std::vector<std::pair<bool, std::string>> Registro;
    /// Computes and logs a variation's quantity (set by the run).
    std::function<double(const catalogue::TRegVariacoes&)> CalcularQuantidade;

    void Arquivo(std::string texto) { Registro.emplace_back(true, std::move(texto)); }
    void Memo(std::string texto) { Registro.emplace_back(false, std::move(texto)); }
    void Ambos(const std::string& texto)
    {
        Arquivo(texto);
        Memo(texto);
    }
    double Quantidade(const catalogue::TRegVariacoes& v) { return CalcularQuantidade(v); }
};

/// A quantity in log lines: whole numbers without decimals, others with
/// up to four.
inline std::string textoQuantidade(double q)
{
    if (q == std::floor(q) && std::fabs(q) < 1e15) return std::to_string(static_cast<long long>(q));
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", q);
    std::string s = b;
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
}

/// A quantity in a request body: a whole number as an integer.
inline Json quantidadeJson(double q)
{
    if (q == std::floor(q) && std::fabs(q) < 1e15) return static_cast<long long>(q);
    return q;
}

/// A marketplace id as a JSON number when it is one, as text otherwise.
inline Json idJson(const std::string& id)
{
    if (!id.empty() && id.size() < 19 && id.find_first_not_of("0123456789") == std::string::npos)
        return std::stoll(id);
    return id;
}

/// The memo lines of a listing without marketplace id.
void MemoSemIdListagem(TAdaptadorMarketplace::TEnvioEstoque& envio, const catalogue::TRegProd& prod);
/// The memo lines of a variation without marketplace id.
void MemoSemIdVariacao(TAdaptadorMarketplace::TEnvioEstoque& envio, const catalogue::TRegProd& prod,
                       const catalogue::TRegVariacoes& v);
/// The elements of a listing's stock request, one per variation with a
/// marketplace id ('item' makes it from the variation and its quantity); a
/// variation without one gets its memo lines instead. 'registroDetalhado'
/// also writes each variation's steps to the application log.
Json ItensEstoque(TAdaptadorMarketplace::TEnvioEstoque& envio, const catalogue::TRegProd& prod,
                  bool registroDetalhado,
                  const std::function<Json(const catalogue::TRegVariacoes&, double)>& item);
/// The memo lines of a stock reply the marketplace did not take; 'erro'
/// adds an "Erro" line when not empty.
void MemoEstoqueRecusado(TIntegracao& motor, const catalogue::TRegProd& prod, const THttpResp& r,
                         const std::string& erro);

/// Reads a gateway stock reply that reports a refusal in "message" (Shopee,
/// TikTok): true when taken; otherwise the application log and memo lines
/// of the refusal are written and 'mensagem' gets the message.
bool RespostaEstoqueAceita(TIntegracao& motor, const catalogue::TRegProd& prod, const THttpResp& r,
                           std::string& mensagem);

}  // namespace nmp::engine
