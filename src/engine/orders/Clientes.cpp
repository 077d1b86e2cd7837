// The engine's customer refresh: the ERP customers of imported orders get
// the address the marketplace holds now.

#include "engine/Integracao.h"
#include "platform/Json.h"
#include "orders/core/Clientes.h"
#include "orders/core/Pedidos.h"

#include <nlohmann/json.hpp>

#include <array>
#include <exception>
#include <string>
#include <vector>

namespace nmp::engine {

using Json = nlohmann::ordered_json;

namespace {

// Orders per request to the gateway.
constexpr std::size_t kLote = 20;

// Prefix of every failure text written to an order's result column.
constexpr const char* kErroCliente = "Ocorreu um erro ao atualizar os dados do cliente. ";

// Linear scan returning the first row with this order number, or -1 when there is none; it runs
// once per order handled, so the cost grows with the selection.
int linhaDoPedido(const db::MemDataSet& ds, const std::string& numero)
{
    for (int r = 0; r < ds.rowCount(); ++r)
        if (ds.value(r, "NUM_PEDIDO_PE").asString() == numero) return r;
    return -1;
}


}  // namespace

void TIntegracao::AtualizarDadosCliente(db::MemDataSet& pQuery)
{
    using Membro = void (TIntegracao::*)(db::MemDataSet&);
    // Entries are in the order of the labels beside them; here only Shopee does any work.
    static constexpr std::array<Membro, 5> kMembros{
        &TIntegracao::SemOperacao<db::MemDataSet&>,  // SkyHub
        &TIntegracao::SemOperacao<db::MemDataSet&>,  // Mercado Livre
        &TIntegracao::AtualizarDadosClienteShopee,
        &TIntegracao::SemOperacao<db::MemDataSet&>,  // Shein
        nullptr,                                      // TikTok
    };
    despachar(kMembros, pQuery);
}

void TIntegracao::AtualizarDadosClienteShopee(db::MemDataSet& pQuery)
{
    std::vector<std::string> numeros;
    // Rows without an order number are left out of the requests and receive no result.
    for (int r = 0; r < pQuery.rowCount(); ++r) {
        std::string n = pQuery.value(r, "NUM_PEDIDO_PE").asString();
        if (!n.empty()) numeros.push_back(std::move(n));
    }
    if (numeros.empty()) return;
    // Column index where each order's outcome is written.
    const int resultado = orders::CampoResultado(pQuery);
    orders::TClientes clientes(dm());

    // Batches of kLote orders: 45 orders give requests for 0 to 19, 20 to 39 and 40 to 44.
    for (std::size_t inicio = 0; inicio < numeros.size(); inicio += kLote) {
        // Cancellation is checked only between batches; a batch already sent finishes.
        if (dm().sink().cancelado()) return;
        const std::size_t fim = std::min(numeros.size(), inicio + kLote);
        std::string lista;
        // Builds "a,b,c" from the batch's numbers.
        for (std::size_t i = inicio; i < fim; ++i) lista += (i > inicio ? "," : "") + numeros[i];

        // A request that fails leaves its orders with the reason, so that no
        // order of the selection ends without an outcome.
        std::string falha;
        Json resposta;
        try {
            getTokenShopee();
            // The list is dumped as a single JSON string, so orderList carries one comma-joined
            // text, not an array.
            std::string corpo = "{\"orderList\": " + Json(lista).dump() + " }";
            THttpResp r = HttpRequestAPI(THttpRequestMethod::hmPost, getURLParamsAPI("pedido/endereco"), corpo);
            resposta = Json::parse(r.RespStr, nullptr, false);
            // Both an unparseable or non-object body and a non-empty message field count as a
            // failure of the whole batch.
            if (resposta.is_discarded() || !resposta.is_object())
                falha = "Resposta inválida do serviço (HTTP " + std::to_string(r.StatusCode) + ").";
            else if (std::string m = textoJson(resposta, "message"); !m.empty())
                falha = m;
        } catch (const std::exception& e) {
            falha = e.what();
        }
        if (!falha.empty()) {
            logAmbos("Erro ao atualizar Dados Cliente: " + falha);
            // Each order of a failed batch gets the same reason in its result column.
            for (std::size_t i = inicio; i < fim; ++i)
                if (int row = linhaDoPedido(pQuery, numeros[i]); row >= 0)
                    pQuery.setValue(row, resultado, std::string(kErroCliente) + falha);
            continue;
        }

        const Json* lista_ = nullptr;
        if (auto it = resposta.find("response"); it != resposta.end() && it->is_object())
            if (auto ol = it->find("order_list"); ol != it->end() && ol->is_array()) lista_ = &*ol;
        // A reply without an order list moves on to the next batch without writing anything.
        if (!lista_) continue;

        for (const Json& pedido : *lista_) {
            const std::string numero = textoJson(pedido, "order_sn");
            AddLogFile("Atualiza Cliente: " + numero);
            const int row = linhaDoPedido(pQuery, numero);
            // Orders in the reply that are not in the selection are ignored.
            if (row < 0) continue;
            const auto codigo = std::int32_t(pQuery.value(row, "COD_CLI_PE").asInt());
            const Json& endereco = pedido.contains("recipient_address") ? pedido["recipient_address"] : Json::object();
            const std::string completo = textoJson(endereco, "full_address");
            // A masked address is not written, so the stored address is kept.
            if (completo.find('*') != std::string::npos) {
                pQuery.setValue(row, resultado,
                                std::string("Não foi possível atualizar os dados do cliente. Dados mascarados."));
                continue;
            }
            try {
                // One transaction per order: an error here rolls back only this order, and the
                // others keep their updates.
                db::Transaction tr(dm().fdConKVR());
                orders::TDadosCliente d = clientes.DadosClienteShopee(pedido, tr);
                // A masked name stands for the buyer's nickname; the stored
                // name is real data and stays.
                if (textoJson(endereco, "name").find('*') != std::string::npos) d.Nome.clear();
                // The e-mail from the reply is never passed to the update.
                d.Email.clear();
                clientes.AtualizarCliente(codigo, d, tr);
                tr.commit();
                pQuery.setValue(row, resultado, "Dados do Cliente Atualizado. Endereço: " + completo);
                AddLogFile("Cliente Atualizado " + std::to_string(codigo));
            } catch (const std::exception& e) {
                logAmbos(std::string("Erro ao atualizar Dados Cliente: ") + e.what());
                pQuery.setValue(row, resultado, std::string(kErroCliente) + e.what());
            }
        }
    }
}

}  // namespace nmp::engine
