// Order download from SkyHub: the order queue, read one entry at a time;
// each entry is staged (unless it already was) and removed from the queue.

#include "engine/Integracao.h"
#include "engine/http/ClienteHttp.h"
#include "orders/core/Pedidos.h"

#include <set>

namespace nmp::engine {

namespace {

using orders::Json;
using orders::numeroJson;
using orders::textoJson;
using orders::valorJson;

// A queue reply that is not JSON is asked for again this many times in all.
constexpr int kTentativasFila = 3;

std::optional<std::string> naoVazio(std::string s)
{
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace

void TIntegracao::BaixarPedidosSkyHub()
{
    // An entry that cannot be removed would come back forever: the queue is
    // read until it is empty, an entry has no code, or one comes back.
    std::set<std::string> lidos;
    int semJson = 0;
    for (;;) {
        std::string corpo;
        THttpResp r = HttpRequestSkyHub(THttpRequestMethod::hmGet, getEndPoint() + "/queues/orders", corpo);
        if (!r.RespStr.empty()) throw std::runtime_error("Erro ao ler a fila de pedidos da SkyHub: " + r.RespStr);
        if (corpo.empty()) return;
        Json j = Json::parse(corpo, nullptr, false);
        if (j.is_discarded()) {
            if (++semJson >= kTentativasFila)
                throw std::runtime_error("Erro ao ler a fila de pedidos da SkyHub: resposta inválida do servidor.");
            continue;
        }
        semJson = 0;
        const std::string codigo = textoJson(valorJson(j, {"code"}));
        if (!codigo.empty() && lidos.count(codigo)) {
            const std::string t = "Fila de pedidos da SkyHub: o pedido " + codigo +
                                  " voltou à fila depois de removido; a leitura foi interrompida.";
            AddLogThread(t);
            AddLogFile(t);
            return;
        }
        if (ProcessarJSonPedidoSkyHub(corpo).empty()) {
            const std::string t = "Fila de pedidos da SkyHub: entrada sem código; a leitura foi interrompida.";
            AddLogThread(t);
            AddLogFile(t);
            return;
        }
        lidos.insert(codigo);
    }
}

std::string TIntegracao::ProcessarJSonPedidoSkyHub(const std::string& JSonStrPedido)
{
    Json j = Json::parse(JSonStrPedido, nullptr, false);
    if (!j.is_object()) return {};
    const std::string codigo = textoJson(valorJson(j, {"code"}));
    if (codigo.empty()) return {};
    auto& ped = orders::pedidosDe(*this);
    if (!ped.PedidoJaProcessado(codigo, kSkyHub, FPerfilIntegracao)) {
        orders::TEPedido p;
        p.Integracao = kSkyHub;
        p.Perfil = FPerfilIntegracao;
        p.Numero = codigo;
        p.DataEmissao = orders::dataJson(valorJson(j, {"placed_at"}));
        p.ConteudoOrig = JSonStrPedido;
        p.CnpjCpf = naoVazio(textoJson(valorJson(j, {"customer", "vat_number"})));
        p.Nome = naoVazio(textoJson(valorJson(j, {"customer", "name"})));
        p.Email = naoVazio(textoJson(valorJson(j, {"customer", "email"})));
        p.ValorTotal = numeroJson(valorJson(j, {"total_ordered"}));
        p.ValorReceber = p.ValorTotal;
        p.ValorDescto = numeroJson(valorJson(j, {"discount"}));
        p.CustoEntrega = numeroJson(valorJson(j, {"shipping_cost"}));
        std::vector<orders::TEPedidoItem> itens;
        if (const Json& lista = valorJson(j, {"items"}); lista.is_array())
            for (const auto& i : lista) {
                orders::TEPedidoItem it;
                it.CodProduto = textoJson(valorJson(i, {"id"}));
                it.Qtde = numeroJson(valorJson(i, {"qty"}));
                it.Preco = numeroJson(valorJson(i, {"special_price"}));
                it.PrecoOriginal = numeroJson(valorJson(i, {"original_price"}));
                itens.push_back(std::move(it));
            }
        // The order and its items in one transaction: a half-staged order
        // would count as staged and never get its missing items.
        if (ped.IncluirEPedido(p, itens)) ped.AddPedidoECommerce(codigo);
    }
    std::string corpo;
    THttpResp r = HttpRequestSkyHub(THttpRequestMethod::hmDelete,
                                    getEndPoint() + "/queues/orders/" + http::codificarUrl(codigo), corpo);
    if (!r.RespStr.empty())
        throw std::runtime_error("Erro ao remover o pedido " + codigo + " da fila da SkyHub: " + r.RespStr);
    return codigo;
}

}  // namespace nmp::engine
