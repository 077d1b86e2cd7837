// SkyHub order download, the wire side: the order queue, read one entry at a
// time; the driver (orders::TDownload) stages each entry unless it already
// was, and the entry is then removed from the queue.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/skyhub/SkyHub.h"
#include "orders/core/Download.h"

#include <set>

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;
using orders::TFalhaPagina;

// The order queue, one entry a page: each entry is staged unless it already
// was, then removed from the queue. An entry that cannot be removed would
// come back forever: the queue is read until it is empty, an entry has no
// code, or one comes back.
class TFilaPedidosSkyHub : public orders::IFonteDownload {
public:
    explicit TFilaPedidosSkyHub(TSkyHub& skyhub) : skyhub_(skyhub) {}

    orders::TPlanoDownload Plano() const override
    {
        orders::TPlanoDownload p;
        p.Fila = true;
        p.FalhaLancada = true;
        return p;
    }

    orders::TPaginaDownload Pagina(const orders::TJanela&, const std::string& cursor) override
    {
        const std::string erro = "Erro ao ler a fila de pedidos da SkyHub: ";
        // A read of the queue from its head forgets what an earlier one removed.
        if (cursor.empty()) lidos_.clear();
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
        if (!codigo.empty() && lidos_.count(codigo))
            throw TFalhaPagina(TFalhaPagina::TTipo::Parada, "Fila de pedidos da SkyHub: o pedido " + codigo +
                                                                " voltou à fila depois de removido; a leitura foi "
                                                                "interrompida.");
        if (codigo.empty())
            throw TFalhaPagina(TFalhaPagina::TTipo::Parada,
                               "Fila de pedidos da SkyHub: entrada sem código; a leitura foi interrompida.");
        p.Elementos.push_back({codigo, {}, std::move(j), corpo});
        p.Proxima = std::to_string(lidos_.size() + 1);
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
        lidos_.insert(codigo);
    }

private:
    TSkyHub& skyhub_;
    std::set<std::string> lidos_;
};

}  // namespace

std::unique_ptr<orders::IFonteDownload> TSkyHub::FontePedidos()
{
    getTokenSkyHub();
    return std::make_unique<TFilaPedidosSkyHub>(*this);
}

}  // namespace nmp::marketplaces
