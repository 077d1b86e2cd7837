// Shopee's customer refresh: the ERP customers of imported orders get the
// address the marketplace holds now.

#include "marketplaces/shopee/Shopee.h"
#include "orders/core/AtualizacaoCliente.h"
#include "orders/core/Clientes.h"
#include "orders/core/Pedidos.h"
#include "platform/Texto.h"

#include <exception>
#include <string>
#include <vector>

namespace nmp::marketplaces {

using engine::THttpRequestMethod;
using engine::THttpResp;

namespace {

// Orders per request to the gateway.
constexpr std::size_t kLote = 20;

// Prefix of each failure outcome; the reason (the gateway's message or the exception's text)
// follows it.
constexpr const char* kErroCliente = "Ocorreu um erro ao atualizar os dados do cliente. ";

// Linear scan that returns the first row whose order number matches, or -1. An order number listed
// twice in the selection is asked twice, but only its first row receives outcomes.
int linhaDoPedido(const db::MemDataSet& ds, const std::string& numero)
{
    for (int r = 0; r < ds.rowCount(); ++r)
        if (ds.value(r, "NUM_PEDIDO_PE").asString() == numero) return r;
    return -1;
}


}  // namespace

// Builds the ERP customer from one order object of the details, and is also used by the order
// import. If the order is not an object or has no "recipient_address", every address field is read
// from an empty object and comes out empty.
orders::TDadosCliente DadosClienteShopee(const Json& pedido)
{
    static const Json kVazio = Json::object();
    // The static empty object gives the conditional a lasting object to refer to, so 'end' never
    // refers to a temporary.
    const Json& end = pedido.is_object() && pedido.contains("recipient_address") ? pedido["recipient_address"] : kVazio;
    orders::TDadosCliente d;
    d.Digitado = "SHOPEE";

    // A masked (or missing) document would merge every masked buyer into one
    // customer; the buyer's id keeps them apart.
    d.CpfCnpj = texto::trim(textoJson(pedido, "buyer_cpf_id"));
    if (d.CpfCnpj.empty() || d.CpfCnpj.find('*') != std::string::npos) d.CpfCnpj = "SH" + texto::trim(textoJson(pedido, "buyer_user_id"));

    d.Nome = texto::trim(textoJson(end, "name"));
    // A masked recipient name falls back to the buyer's username.
    if (d.Nome.find('*') != std::string::npos) d.Nome = texto::trim(textoJson(pedido, "buyer_username"));

    d.Fone = texto::trim(textoJson(end, "phone"));
    // A masked phone is dropped rather than stored half hidden.
    if (d.Fone.find('*') != std::string::npos) d.Fone.clear();

    const std::string cidade = texto::trim(textoJson(end, "city"));
    const std::string completo = textoJson(end, "full_address");
    std::vector<std::string> partes = texto::separar(completo, ',');
    for (auto& p : partes) p = texto::trim(p);
    // The full address is split on commas. For example, "Rua A, 123, Apto 4, Lins" with city
    // "Lins" gives street "Rua A", number "123" and complement "Apto 4". "Rua A, 123, Lins" gives
    // no complement, because the third part equals the city. Text with no comma becomes the
    // street, with the number "*".
    if (partes.size() < 2) {
        d.Rua = texto::trim(completo);
        d.Numero = "*";
    } else {
        d.Rua = partes[0];
        d.Numero = partes[1];
        if (partes.size() > 2 && partes[2] != cidade) d.Complemento = partes[2];
    }

    d.Bairro = texto::trim(textoJson(end, "district"));
    // The third part of the address is compared with the city before its accents are removed.
    d.Cidade = texto::trim(orders::RemoverAcentos(cidade));
    d.Cep = texto::trim(textoJson(end, "zipcode"));
    d.UF = texto::trim(textoJson(end, "state"));
    return d;
}

// Asks "pedido/endereco" for the selection's non-empty order numbers, 20 per request, and updates
// each order's ERP customer. Every outcome lands in the row's result column.
void TShopee::AtualizarDadosClienteShopee(db::MemDataSet& pQuery)
{
    std::vector<std::string> numeros;
    for (int r = 0; r < pQuery.rowCount(); ++r) {
        std::string n = pQuery.value(r, "NUM_PEDIDO_PE").asString();
        if (!n.empty()) numeros.push_back(std::move(n));
    }
    if (numeros.empty()) return;
    const int resultado = orders::CampoResultado(pQuery);
    // Each outcome also goes to the sink, so that a screen shows it as it comes.
    auto definir = [&](int row, const std::string& texto) {
        pQuery.setValue(row, resultado, texto);
        motor_.dm().sink().resultado(pQuery.value(row, "NUM_PEDIDO_PE").asString(), texto);
    };

    // For example, 45 numbers give the requests [0,20), [20,40) and [40,45). Each request sends
    // its numbers joined by commas as one JSON string.
    for (std::size_t inicio = 0; inicio < numeros.size(); inicio += kLote) {
        // Cancellation is checked before each request. Batches already done keep their outcomes,
        // and the rows still ahead get none.
        if (motor_.dm().sink().cancelado()) return;
        const std::size_t fim = std::min(numeros.size(), inicio + kLote);
        std::string lista;
        for (std::size_t i = inicio; i < fim; ++i) lista += (i > inicio ? "," : "") + numeros[i];

        // A request that fails leaves its orders with the reason, so that no
        // order of the selection ends without an outcome.
        std::string falha;
        Json resposta;
        try {
            getTokenShopee();
            std::string corpo = "{\"orderList\": " + Json(lista).dump() + " }";
            THttpResp r = motor_.HttpRequestAPI(THttpRequestMethod::hmPost, motor_.getURLParamsAPI("pedido/endereco"), corpo);
            resposta = Json::parse(r.RespStr, nullptr, false);
            // A body that is not a JSON object fails with the HTTP status. An object with a
            // non-empty "message" fails with that message.
            if (resposta.is_discarded() || !resposta.is_object())
                falha = "Resposta inválida do serviço (HTTP " + std::to_string(r.StatusCode) + ").";
            else if (std::string m = textoJson(resposta, "message"); !m.empty())
                falha = m;
        } catch (const std::exception& e) {
            falha = e.what();
        }
        if (!falha.empty()) {
            motor_.AddLogAmbos("Erro ao atualizar Dados Cliente: " + falha);
            for (std::size_t i = inicio; i < fim; ++i)
                if (int row = linhaDoPedido(pQuery, numeros[i]); row >= 0)
                    definir(row, std::string(kErroCliente) + falha);
            continue;
        }

        const Json* lista_ = nullptr;
        if (auto it = resposta.find("response"); it != resposta.end() && it->is_object())
            if (auto ol = it->find("order_list"); ol != it->end() && ol->is_array()) lista_ = &*ol;
        // A reply without "response.order_list" leaves its batch's rows with no outcome.
        if (!lista_) continue;

        for (const Json& pedido : *lista_) {
            const std::string numero = textoJson(pedido, "order_sn");
            motor_.AddLogFile("Atualiza Cliente: " + numero);
            const int row = linhaDoPedido(pQuery, numero);
            // Orders the reply brings that are not in the selection are skipped.
            if (row < 0) continue;
            const auto codigo = std::int32_t(pQuery.value(row, "COD_CLI_PE").asInt());
            const Json& endereco = pedido.contains("recipient_address") ? pedido["recipient_address"] : Json::object();
            const std::string completo = textoJson(endereco, "full_address");
            // A masked full address leaves the customer untouched; only the outcome says so.
            if (completo.find('*') != std::string::npos) {
                definir(row, std::string("Não foi possível atualizar os dados do cliente. Dados mascarados."));
                continue;
            }
            // Each order has its own try, so one failing customer does not stop the rest of the
            // batch.
            try {
                orders::TDadosCliente d = DadosClienteShopee(pedido);
                // A masked name stands for the buyer's nickname; the stored
                // name is real data and stays.
                if (textoJson(endereco, "name").find('*') != std::string::npos) d.Nome.clear();
                d.Email.clear();
                orders::AtualizarClienteComUFPorNome(motor_.dm(), codigo, std::move(d));
                definir(row, "Dados do Cliente Atualizado. Endereço: " + completo);
                motor_.AddLogFile("Cliente Atualizado " + std::to_string(codigo));
            } catch (const std::exception& e) {
                motor_.AddLogAmbos(std::string("Erro ao atualizar Dados Cliente: ") + e.what());
                definir(row, std::string(kErroCliente) + e.what());
            }
        }
    }
}

}  // namespace nmp::marketplaces
