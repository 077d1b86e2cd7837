// Mercado Livre order download, the wire side: pages of the order search of
// paid, undelivered orders updated since the mark's day, and each order read
// with its shipment, buyer and items (a pack as one order). The driver
// (orders::TDownload) stages them and moves the mark to today.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"
#include "orders/core/Download.h"
#include "platform/Texto.h"

#include <algorithm>

namespace nmp::marketplaces {

namespace {

using orders::TFalhaPagina;
using orders::TLeitura;

constexpr int kTamanhoPaginaML = 50;

bool recusada(const std::string& resposta) { return resposta.rfind("ERROR: ", 0) == 0; }

// The items of one order into the staged items, summing the sale fees.
void lerItens(const Json& pedido, std::vector<orders::TEPedidoItem>& itens, db::Decimal& tarifas)
{
    const Json& lista = valorJson(pedido, {"order_items"});
    if (!lista.is_array()) return;
    for (const auto& i : lista) {
        orders::TEPedidoItem it;
        it.CodProduto = textoJson(valorJson(i, {"item", "id"}));
        it.Sku = naoVazio(textoJson(valorJson(i, {"item", "seller_sku"})));
        it.CodVariacao = naoVazio(textoJson(valorJson(i, {"item", "variation_id"})));
        it.Qtde = numeroJson(valorJson(i, {"quantity"}));
        it.Preco = numeroJson(valorJson(i, {"unit_price"}));
        it.PrecoOriginal = numeroJson(valorJson(i, {"full_unit_price"}));
        tarifas += numeroJson(valorJson(i, {"sale_fee"}));
        itens.push_back(std::move(it));
    }
}

class TFontePedidosML : public orders::IFonteDownload {
public:
    explicit TFontePedidosML(TMercadoLivre& ml) : ml_(ml) {}

    orders::TPlanoDownload Plano() const override
    {
        orders::TPlanoDownload p;
        p.Onde = "no Mercado Livre";
        p.Agora = [] { return db::Timestamp::now(); };
        p.MarcaAposJanela = [](const orders::TJanela& j) { return db::Timestamp::fromDate(j.Fim.date); };
        p.FalhaLancada = true;
        p.AvisoIncompleto = "Alguns pedidos do Mercado Livre não puderam ser lidos e ficaram para a próxima "
                            "importação (veja MPErrorLog.log). A data de alteração de pedidos não foi avançada.";
        return p;
    }

    /// Paid, undelivered orders updated from the mark's day until today.
    orders::TPaginaDownload Pagina(const orders::TJanela& j, const std::string& cursor) override
    {
        const int offset = cursor.empty() ? 0 : std::stoi(cursor);
        const std::string de = j.Inicio.date.toIso() + "T00:00:00.000-00:00";
        const std::string ate = j.Fim.date.toIso() + "T23:59:59.000-00:00";
        const std::string erro = "Erro ao buscar os pedidos do Mercado Livre: ";
        ml_.EndPoint();  // the seller id comes with the maker token
        std::string resposta;
        try {
            resposta = ml_.getML("/orders/search?seller=" + http::codificarUrl(ml_.SellerId()) +
                                 "&order.status=paid&offset=" + std::to_string(offset) +
                                 "&limit=" + std::to_string(kTamanhoPaginaML) + "&tags=not_delivered" +
                                 "&order.date_last_updated.from=" + http::codificarUrl(de) +
                                 "&order.date_last_updated.to=" + http::codificarUrl(ate));
        } catch (const http::ErroHttp& e) {
            // The operator is told what failed; the server's words follow.
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + e.what());
        } catch (const http::ErroTransporte& e) {
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + e.what());
        }
        // A refused search must not pass for an empty one: the mark would
        // jump over orders that were never read.
        if (recusada(resposta)) throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + resposta);
        Json busca = Json::parse(resposta, nullptr, false);
        if (busca.is_discarded())
            throw TFalhaPagina(TFalhaPagina::TTipo::Ilegivel, erro + "resposta inválida do servidor.");
        // A search without its results is no page: the mark must not pass it.
        const Json& resultados = valorJson(busca, {"results"});
        if (!resultados.is_array())
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + "a resposta não traz os resultados.");
        orders::TPaginaDownload p;
        for (const auto& resumo : resultados) {
            const std::string id = textoJson(valorJson(resumo, {"id"}));
            if (id.empty()) continue;
            if (textoJson(valorJson(resumo, {"fulfilled"})) == "true") continue;
            // A pack is staged as one order holding the orders of the pack.
            const std::string pack = textoJson(valorJson(resumo, {"pack_id"}));
            p.Elementos.push_back({pack.empty() ? id : pack, id, resumo, {}});
        }
        if (textoJson(valorJson(busca, {"display"})) == "partial") p.Proxima = std::to_string(offset + kTamanhoPaginaML);
        return p;
    }

    /// An order with its shipment, buyer and items (a pack's every order);
    /// a request refused or lost on the way leaves it for the next run.
    TLeitura Ler(const orders::TElementoLista& el) override
    {
        const std::string& id = el.Ordem;
        TLeitura l;
        auto falha = [&](const std::string& o_que, const std::string& resposta) {
            l.Tipo = TLeitura::TTipo::Falhou;
            l.Motivo = "Erro ao ler " + o_que + " do pedido " + id + " do Mercado Livre: " + resposta;
            return l;
        };
        try {
            const std::string pack = textoJson(valorJson(el.Resumo, {"pack_id"}));
            const std::string envioId = textoJson(valorJson(el.Resumo, {"shipping", "id"}));
            Json envio;
            if (!envioId.empty()) {
                std::string r = ml_.getDadosEnvioML(envioId);
                envio = ObjetoML(r);
                if (envio.is_null()) return falha("o envio", r);
                // Orders delivered from the marketplace's own warehouse are not ours to write.
                if (textoJson(valorJson(envio, {"logistic_type"})) == "fulfillment") return l;
            }

            const std::string textoPedido = ml_.getDadosOrderML(id);
            const Json pedido = ObjetoML(textoPedido);
            // An order without its items ("{}", an error page read as JSON)
            // is not read: staged, it would stay an order with no lines.
            if (pedido.is_null() || !valorJson(pedido, {"order_items"}).is_array()) return falha("os dados", textoPedido);

            orders::TEPedido& p = l.Lido.Pedido;
            p.Numero = el.Numero;
            p.DataEmissao = dataJson(valorJson(pedido, {"date_created"}));
            p.EnviarAte = dataJson(valorJson(pedido, {"expiration_date"}));
            p.StatusECommerce = naoVazio(textoJson(valorJson(pedido, {"status"})));
            // The order itself: the search reply around it holds other buyers' orders.
            p.ConteudoOrig = textoPedido;

            Json faturamentoEnvio;
            if (!envioId.empty()) faturamentoEnvio = ObjetoML(ml_.getDadosFaturamentoEnvioML(envioId));
            std::string documento;
            if (faturamentoEnvio.is_object() && !faturamentoEnvio.empty())
                documento = textoJson(valorJson(faturamentoEnvio, {"receiver", "document", "value"}));
            if (documento.empty())
                documento =
                    textoJson(valorJson(ObjetoML(ml_.getDadosFaturamentoCompradorML(id)), {"billing_info", "doc_number"}));
            if (documento.empty()) documento = "ML" + textoJson(valorJson(pedido, {"buyer", "id"}));
            p.CnpjCpf = documento;
            std::string nome = textoJson(valorJson(faturamentoEnvio, {"receiver", "name"}));
            if (nome.empty())
                nome = textoJson(valorJson(pedido, {"buyer", "first_name"})) + " " +
                       textoJson(valorJson(pedido, {"buyer", "last_name"}));
            p.Nome = naoVazio(texto::trim(nome));
            p.Email = naoVazio(textoJson(valorJson(pedido, {"buyer", "email"})));

            if (!envio.is_null()) {
                p.ValorTotal = numeroJson(valorJson(envio, {"order_cost"}));
                p.CustoEntrega = numeroJson(valorJson(envio, {"shipping_option", "list_cost"})) -
                                 numeroJson(valorJson(envio, {"shipping_option", "cost"}));
                p.TrackingNumber = naoVazio(textoJson(valorJson(envio, {"tracking_number"})));
                p.EnviarAPartir = dataJson(valorJson(envio, {"shipping_option", "buffering", "date"}));
                if (std::string st = textoJson(valorJson(envio, {"status"})); !st.empty()) p.EtiqStatus = st;
            } else {
                p.ValorTotal = numeroJson(valorJson(pedido, {"total_amount"}));
            }
            p.ValorReceber = p.ValorTotal - p.CustoEntrega;
            p.PrimCodClassDest = naoVazio(envioId);
            p.SegCodClassDest = naoVazio(pack);

            // Items: a pack is written as one order with the items of all its orders.
            std::vector<orders::TEPedidoItem>& itens = l.Lido.Itens;
            std::vector<std::string>& ordensDoPedido = l.Lido.Ordens;
            db::Decimal tarifas;
            if (!pack.empty()) {
                const std::string textoPack = ml_.getDadosPackML(pack);
                const Json packJson = ObjetoML(textoPack);
                if (packJson.is_null()) return falha("o pacote " + pack, textoPack);
                const Json& ordens = valorJson(packJson, {"orders"});
                if (ordens.is_array())
                    for (const auto& o : ordens)
                        if (std::string oid = textoJson(valorJson(o, {"id"})); !oid.empty()) ordensDoPedido.push_back(oid);
                if (std::find(ordensDoPedido.begin(), ordensDoPedido.end(), id) == ordensDoPedido.end())
                    ordensDoPedido.insert(ordensDoPedido.begin(), id);
                for (const auto& oid : ordensDoPedido) {
                    if (oid == id) {
                        lerItens(pedido, itens, tarifas);
                        continue;
                    }
                    const std::string t = ml_.getDadosOrderML(oid);
                    const Json outro = ObjetoML(t);
                    if (outro.is_null() || !valorJson(outro, {"order_items"}).is_array())
                        return falha("o pedido " + oid + " do pacote", t);
                    lerItens(outro, itens, tarifas);
                }
            } else {
                ordensDoPedido.push_back(id);
                lerItens(pedido, itens, tarifas);
            }
            if (tarifas > db::Decimal(0)) {
                p.ValorReceber -= tarifas;
                p.ValorTarifa = tarifas;
            }
            l.Tipo = TLeitura::TTipo::Lido;
            return l;
        } catch (const http::ErroHttp& e) {
            return falha("os dados", e.what());
        } catch (const http::ErroTransporte& e) {
            return falha("os dados", e.what());
        }
    }

private:
    TMercadoLivre& ml_;
};

}  // namespace

std::unique_ptr<orders::IFonteDownload> TMercadoLivre::FontePedidos()
{
    // On a screen a token failure stops here, before anything is asked for.
    getTokenML();
    return std::make_unique<TFontePedidosML>(*this);
}

}  // namespace nmp::marketplaces
