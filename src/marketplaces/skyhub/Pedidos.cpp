// SkyHub order download, the wire side: the order queue, read one entry at a
// time; the driver (orders::TDownload) stages each entry unless it already
// was, and the entry is then removed from the queue.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/skyhub/SkyHub.h"
#include "orders/core/Download.h"

#include <map>
#include <utility>


namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;
using orders::TFalhaPagina;

// The order queue, one entry a page: each entry is staged (or, for an order
// staged already, refreshes it), then removed from the queue. The queue is
// read until it is empty, an entry has no code or cannot be removed, or the
// run took as many entries as it may.
class TFilaPedidosSkyHub : public orders::IFonteDownload {
public:
    TFilaPedidosSkyHub(TSkyHub& skyhub, std::size_t maximo) : skyhub_(skyhub), maximo_(maximo) {}

    orders::TPlanoDownload Plano() const override
    {
        orders::TPlanoDownload p;
        p.Fila = true;
        p.FalhaLancada = true;
        // An order comes back after a status change: its new entry is the
        // order as it stands now.
        p.RenovarEncenados = true;
        p.MaximoElementos = maximo_;
        return p;
    }

    orders::TPaginaDownload Pagina(const orders::TJanela&, const std::string& cursor) override
    {
        const std::string erro = "Erro ao ler a fila de pedidos da SkyHub: ";
        if (cursor.empty()) {
            lidos_ = 0;
            removidos_.clear();
        }
        std::string corpo;
        engine::THttpResp r;
        try {
            r = skyhub_.HttpRequestSkyHub(THttpRequestMethod::hmGet, skyhub_.EndPoint() + "/queues/orders", corpo);
        } catch (const http::ErroHttp& e) {
            // The operator is told what failed; the server's words follow.
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + e.what());
        } catch (const http::ErroTransporte& e) {
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + e.what());
        }
        if (!r.RespStr.empty()) throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + r.RespStr);
        orders::TPaginaDownload p;
        // An empty queue answers 204; an empty body with any other status is
        // a reply that was lost, not the end of the queue.
        if (corpo.empty() && r.StatusCode == 204) return p;
        if (corpo.empty())
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta,
                               erro + "resposta vazia do servidor (HTTP " + std::to_string(r.StatusCode) + ").");
        Json j = Json::parse(corpo, nullptr, false);
        if (j.is_discarded()) throw TFalhaPagina(TFalhaPagina::TTipo::Ilegivel, erro + "resposta inválida do servidor.");
        const std::string codigo = j.is_object() ? textoJson(valorJson(j, {"code"})) : std::string();
        // The same entry, unchanged, right after it was removed: the removal
        // had no effect, and reading on would only bring it again.
        if (auto r = removidos_.find(codigo); r != removidos_.end() && r->second == corpo)
            throw TFalhaPagina(TFalhaPagina::TTipo::Parada, "Fila de pedidos da SkyHub: o pedido " + codigo +
                                                                " voltou à fila sem alteração depois de removido; a "
                                                                "leitura foi interrompida.");
        if (codigo.empty())
            throw TFalhaPagina(TFalhaPagina::TTipo::Parada,
                               "Fila de pedidos da SkyHub: entrada sem código; a leitura foi interrompida.");
        lido_ = {codigo, corpo};
        p.Elementos.push_back({codigo, {}, std::move(j), corpo});
        p.Proxima = std::to_string(++lidos_);
        return p;
    }

    orders::TLeitura Ler(const orders::TElementoLista& el) override
    {
        const Json& j = el.Resumo;
        orders::TLeitura l;
        l.Tipo = orders::TLeitura::TTipo::Lido;
        orders::TEPedido& p = l.Lido.Pedido;
        p.Numero = el.Numero;
        p.DataEmissao = dataJson(valorJson(j, {"placed_at"}));
        p.ConteudoOrig = el.Texto;
        p.CnpjCpf = naoVazio(textoJson(valorJson(j, {"customer", "vat_number"})));
        p.Nome = naoVazio(textoJson(valorJson(j, {"customer", "name"})));
        p.Email = naoVazio(textoJson(valorJson(j, {"customer", "email"})));
        p.ValorTotal = numeroJson(valorJson(j, {"total_ordered"}));
        p.ValorReceber = p.ValorTotal;
        p.ValorDescto = numeroJson(valorJson(j, {"discount"}));
        p.CustoEntrega = numeroJson(valorJson(j, {"shipping_cost"}));
        if (const Json& lista = valorJson(j, {"items"}); lista.is_array())
            for (const auto& i : lista) {
                orders::TEPedidoItem it;
                it.CodProduto = textoJson(valorJson(i, {"id"}));
                it.Qtde = numeroJson(valorJson(i, {"qty"}));
                it.Preco = numeroJson(valorJson(i, {"special_price"}));
                it.PrecoOriginal = numeroJson(valorJson(i, {"original_price"}));
                l.Lido.Itens.push_back(std::move(it));
            }
        return l;
    }

    void Confirmar(const std::string& codigo) override
    {
        std::string corpo;
        engine::THttpResp r;
        const std::string erro = "Erro ao remover o pedido " + codigo + " da fila da SkyHub: ";
        try {
            r = skyhub_.HttpRequestSkyHub(THttpRequestMethod::hmDelete,
                                          skyhub_.EndPoint() + "/queues/orders/" + http::codificarUrl(codigo), corpo);
        } catch (const http::ErroHttp& e) {
            throw std::runtime_error(erro + e.what());
        } catch (const http::ErroTransporte& e) {
            throw std::runtime_error(erro + e.what());
        }
        if (!r.RespStr.empty()) throw std::runtime_error(erro + r.RespStr);
        if (lido_.first == codigo) removidos_[codigo] = lido_.second;
    }

private:
    TSkyHub& skyhub_;
    std::size_t maximo_;
    // The last entry read (code, text) and the text each removed code had.
    std::pair<std::string, std::string> lido_;
    std::map<std::string, std::string> removidos_;
    // Entries taken so far: the cursor moves with each one.
    std::size_t lidos_ = 0;
};

}  // namespace

std::unique_ptr<orders::IFonteDownload> TSkyHub::FontePedidos()
{
    getTokenSkyHub();
    return std::make_unique<TFilaPedidosSkyHub>(*this, std::size_t(motor_.servicos().maximoFilaPedidos));
}

}  // namespace nmp::marketplaces
