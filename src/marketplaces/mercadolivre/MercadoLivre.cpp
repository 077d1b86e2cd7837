// Mercado Livre: the token, the request preset and the order download (pages
// of the order search, each order staged with its shipment, buyer and items,
// a pack as one order).

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"
#include "orders/core/Pedidos.h"
#include "platform/Texto.h"

#include <algorithm>

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;
using engine::THttpResp;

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

}  // namespace

engine::TTracosListagem TMercadoLivre::TracosListagem() const
{
    engine::TTracosListagem t;
    t.PorPreco = true;
    return t;
}

TResultado<void> TMercadoLivre::GerarTokenML()
{
    engine::TIntegracao::TPedidoToken pedido;
    pedido.estiloML = true;
    pedido.aposTokenNorvik = [this] { AddVariaveisML(); };
    pedido.ler = [this](const Json& j) {
        token_.Valor = engine::exigirTexto(j, "access_token");
        token_.Expira = db::Timestamp::now().addSeconds(5 * 60);
    };
    return motor_.TokenMarketplace(pedido);
}

std::string TMercadoLivre::getTokenML()
{
    return motor_.TokenValido(token_, "getTokenML", true, [this] { return GerarTokenML(); });
}

void TMercadoLivre::AddVariaveisML()
{
    http::TRequisicao req;
    req.url = motor_.servicos().urlApi + "/v1/index.php/mercadolivre/variaveis?access_token=" +
              http::codificarUrl(motor_.TokenNorvik());
    req.cabecalhos = {{"Accept", "application/json"}};
    Json j = Json::parse(motor_.Cliente(engine::TParteHttp::Api).enviar(req).corpo, nullptr, false);
    sellerId_ = (!j.is_discarded() && j.is_object() && j.contains("seller_id")) ? textoJson(j["seller_id"]) : "";
}

std::string TMercadoLivre::EndPoint()
{
    if (motor_.TokenNorvikVencido()) {
        if (auto r = motor_.GerarTokenNorvikSistemas(); !r) {
            // No seller data without the maker's token; the Mercado Livre
            // token asked next fails with this same cause, raised.
            motor_.AddLogAmbos("getEndPoint: " + r.falha().texto);
        } else {
            AddVariaveisML();
        }
    }
    return motor_.servicos().urlMercadoLivre;
}

void TMercadoLivre::BaixarPedidos()
{
    // On a screen a token failure stops here, before anything is asked for.
    getTokenML();
    BaixarPedidosML();
}

engine::THttpResp TMercadoLivre::HttpRequestML(THttpRequestMethod metodo, const std::string& uri,
                                               std::string& streamReq)
{
    return motor_.HttpRequestMarketplace(engine::TParteHttp::MercadoLivre, metodo, RequisicaoML(uri), streamReq,
                                         [](long status) { return status <= 410; });
}

http::TRequisicao TMercadoLivre::RequisicaoML(const std::string& uri)
{
    const std::string token = getTokenML();
    http::TRequisicao req;
    req.url = uri;
    req.tempoRespostaMs = 5000;
    req.cabecalhos = {{"Authorization", "Bearer " + token},
                      {"Content-Type", "application/json"},
                      {"Accept", "application/json"},
                      {"User-Agent",
                       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/105.0.0.0 Safari/537.36"}};
    return req;
}

std::string TMercadoLivre::getML(const std::string& caminho)
{
    const std::string base = EndPoint();
    std::string corpo;
    THttpResp r = HttpRequestML(THttpRequestMethod::hmGet, base + caminho, corpo);
    return r.RespStr.empty() ? corpo : r.RespStr;
}

std::string TMercadoLivre::getDadosOrderML(const std::string& IdOrder)
{
    return getML("/orders/" + http::codificarUrl(IdOrder));
}

std::string TMercadoLivre::getDadosCompradorML(const std::string& IdComprador)
{
    return getML("/users/" + http::codificarUrl(IdComprador));
}

std::string TMercadoLivre::getDadosFaturamentoCompradorML(const std::string& IdOrder)
{
    return getML("/orders/" + http::codificarUrl(IdOrder) + "/billing_info");
}

std::string TMercadoLivre::getDadosEnvioML(const std::string& IdEnvio)
{
    return getML("/shipments/" + http::codificarUrl(IdEnvio));
}

std::string TMercadoLivre::getDadosFaturamentoEnvioML(const std::string& IdEnvio)
{
    return getML("/shipments/" + http::codificarUrl(IdEnvio) + "/billing_info");
}

std::string TMercadoLivre::getDadosPackML(const std::string& IdPack)
{
    return getML("/packs/" + http::codificarUrl(IdPack));
}

void TMercadoLivre::BaixarPedidosML()
{
    const engine::TDataHora marca = motor_.Marcas().Pedidos;
    if (marcaVazia(marca)) {
        motor_.Avisar("Pedidos", mensagemMarcaVazia("no Mercado Livre"));
        motor_.DownloadIncompleto(mensagemMarcaVazia("no Mercado Livre"));
        return;
    }
    const db::Date hoje = db::Timestamp::now().date;
    const std::string de = marca->date.toIso() + "T00:00:00.000-00:00";
    const std::string ate = hoje.toIso() + "T23:59:59.000-00:00";
    bool completo = true;
    int semJson = 0;
    for (int offset = 0;;) {
        EndPoint();  // the seller id comes with the maker token
        std::string resposta;
        try {
            resposta = getML("/orders/search?seller=" + http::codificarUrl(sellerId_) +
                             "&order.status=paid&offset=" + std::to_string(offset) +
                             "&limit=" + std::to_string(kTamanhoPaginaML) + "&tags=not_delivered" +
                             "&order.date_last_updated.from=" + http::codificarUrl(de) +
                             "&order.date_last_updated.to=" + http::codificarUrl(ate));
        } catch (const http::ErroHttp& e) {
            // The operator is told what failed; the server's words follow.
            throw std::runtime_error(std::string("Erro ao buscar os pedidos do Mercado Livre: ") + e.what());
        } catch (const http::ErroTransporte& e) {
            throw std::runtime_error(std::string("Erro ao buscar os pedidos do Mercado Livre: ") + e.what());
        }
        // A refused search must not pass for an empty one: the mark would
        // jump over orders that were never read.
        if (recusada(resposta)) throw std::runtime_error("Erro ao buscar os pedidos do Mercado Livre: " + resposta);
        Json j = Json::parse(resposta, nullptr, false);
        if (j.is_discarded()) {
            if (!motor_.RepetirPasso(semJson))
                throw std::runtime_error("Erro ao buscar os pedidos do Mercado Livre: resposta inválida do servidor.");
            continue;
        }
        semJson = 0;
        // A search without its results is no page: the mark must not pass it.
        if (!valorJson(j, {"results"}).is_array())
            throw std::runtime_error("Erro ao buscar os pedidos do Mercado Livre: a resposta não traz os resultados.");
        if (!ProcessarJSonPedidoML(resposta)) completo = false;
        if (textoJson(valorJson(j, {"display"})) != "partial") break;
        offset += kTamanhoPaginaML;
    }
    if (completo) {
        motor_.AvancarMarcaPedidos(db::Timestamp::fromDate(hoje));
    } else {
        const std::string aviso = "Alguns pedidos do Mercado Livre não puderam ser lidos e ficaram para a próxima "
                                  "importação (veja MPErrorLog.log). A data de alteração de pedidos não foi avançada.";
        motor_.Avisar("Pedidos", aviso);
        motor_.DownloadIncompleto(aviso);
    }
}

bool TMercadoLivre::ProcessarJSonPedidoML(const std::string& JSonOrders)
{
    Json busca = Json::parse(JSonOrders, nullptr, false);
    const Json& resultados = valorJson(busca, {"results"});
    if (busca.is_discarded() || !resultados.is_array()) return true;
    auto& ped = motor_.Pedidos();
    bool tudoLido = true;
    for (const auto& resumo : resultados) {
        const std::string id = textoJson(valorJson(resumo, {"id"}));
        if (id.empty()) continue;
        auto falha = [&](const std::string& o_que, const std::string& resposta) {
            const std::string t = "Erro ao ler " + o_que + " do pedido " + id + " do Mercado Livre: " + resposta;
            motor_.AddLogAmbos(t);
            tudoLido = false;
        };
        // A request refused or lost on the way leaves this order for the next
        // run, told in the log; the others go on and the mark stays.
        try {
            const std::string pack = textoJson(valorJson(resumo, {"pack_id"}));
            const std::string envioId = textoJson(valorJson(resumo, {"shipping", "id"}));
            if (textoJson(valorJson(resumo, {"fulfilled"})) == "true") continue;

            Json envio;
            if (!envioId.empty()) {
                std::string r = getDadosEnvioML(envioId);
                envio = ObjetoML(r);
                if (envio.is_null()) {
                    falha("o envio", r);
                    continue;
                }
                // Orders delivered from the marketplace's own warehouse are not ours to write.
                if (textoJson(valorJson(envio, {"logistic_type"})) == "fulfillment") continue;
            }

            const std::string numero = pack.empty() ? id : pack;
            if (!numeroAceito(motor_, numero)) continue;
            if (auto existente = ped.IdEPedido(numero, motor_.PerfilIntegracao())) {
                ped.AddEPedidoOrders(*existente, id);
                continue;
            }

            const std::string textoPedido = getDadosOrderML(id);
            const Json pedido = ObjetoML(textoPedido);
            // An order without its items ("{}", an error page read as JSON)
            // is not read: staged, it would stay an order with no lines.
            if (pedido.is_null() || !valorJson(pedido, {"order_items"}).is_array()) {
                falha("os dados", textoPedido);
                continue;
            }

            orders::TEPedido p;
            p.Integracao = engine::kMercadoLivre;
            p.Perfil = motor_.PerfilIntegracao();
            p.Numero = numero;
            p.DataEmissao = dataJson(valorJson(pedido, {"date_created"}));
            p.EnviarAte = dataJson(valorJson(pedido, {"expiration_date"}));
            p.StatusECommerce = naoVazio(textoJson(valorJson(pedido, {"status"})));
            // The order itself: the search reply around it holds other buyers' orders.
            p.ConteudoOrig = textoPedido;

            Json faturamentoEnvio;
            if (!envioId.empty()) faturamentoEnvio = ObjetoML(getDadosFaturamentoEnvioML(envioId));
            std::string documento;
            if (faturamentoEnvio.is_object() && !faturamentoEnvio.empty())
                documento = textoJson(valorJson(faturamentoEnvio, {"receiver", "document", "value"}));
            if (documento.empty())
                documento = textoJson(valorJson(ObjetoML(getDadosFaturamentoCompradorML(id)), {"billing_info", "doc_number"}));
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
            std::vector<orders::TEPedidoItem> itens;
            std::vector<std::string> ordensDoPedido;
            db::Decimal tarifas;
            if (!pack.empty()) {
                const std::string textoPack = getDadosPackML(pack);
                const Json packJson = ObjetoML(textoPack);
                if (packJson.is_null()) {
                    falha("o pacote " + pack, textoPack);
                    continue;
                }
                const Json& ordens = valorJson(packJson, {"orders"});
                if (ordens.is_array())
                    for (const auto& o : ordens)
                        if (std::string oid = textoJson(valorJson(o, {"id"})); !oid.empty()) ordensDoPedido.push_back(oid);
                if (std::find(ordensDoPedido.begin(), ordensDoPedido.end(), id) == ordensDoPedido.end())
                    ordensDoPedido.insert(ordensDoPedido.begin(), id);
                bool lido = true;
                for (const auto& oid : ordensDoPedido) {
                    if (oid == id) {
                        lerItens(pedido, itens, tarifas);
                        continue;
                    }
                    const std::string t = getDadosOrderML(oid);
                    const Json outro = ObjetoML(t);
                    if (outro.is_null() || !valorJson(outro, {"order_items"}).is_array()) {
                        falha("o pedido " + oid + " do pacote", t);
                        lido = false;
                        break;
                    }
                    lerItens(outro, itens, tarifas);
                }
                if (!lido) continue;
            } else {
                ordensDoPedido.push_back(id);
                lerItens(pedido, itens, tarifas);
            }
            if (tarifas > db::Decimal(0)) {
                p.ValorReceber -= tarifas;
                p.ValorTarifa = tarifas;
            }

            if (ped.IncluirEPedido(p, itens, ordensDoPedido)) {
                ped.AddPedidoECommerce(numero);
            } else if (auto existente = ped.IdEPedido(numero, motor_.PerfilIntegracao())) {
                // Another download staged it a moment earlier.
                ped.AddEPedidoOrders(*existente, id);
            }
        } catch (const http::ErroHttp& e) {
            falha("os dados", e.what());
        } catch (const http::ErroTransporte& e) {
            falha("os dados", e.what());
        }
    }
    return tudoLido;
}

// ---- traits ------------------------------------------------------------------

const orders::TTracosMarketplace& TMercadoLivre::TracosMarketplace()
{
    static const orders::TTracosMarketplace tracos = [] {
        orders::TTracosMarketplace t;
        t.textosStatus = {
            {"confirmed", "Confirmado"},
            {"payment_required", "Pendente Pagamento"},
            {"payment_in_process", "Pagamento em Processo"},
            {"partially_paid", "Pago Parcialmente"},
            {"paid", "Creditado"},
            {"partially_refunded", "Devolvido Parcialmente"},
            {"pending_cancel", "Cancelado com Devolução Pendente"},
            {"invalid", "Inválido"},
        };
        t.textosStatusMaiusculas = {{"CANCELLED", "Cancelado"}};
        t.opcoesStatus = {{"Confirmado", "confirmed"},
                          {"Pendente Pagamento", "payment_required"},
                          {"Pagamento em Processo", "payment_in_process"},
                          {"Pago Parcialmente", "partially_paid"},
                          {"Creditado", "paid"},
                          {"Devolvido Parcialmente", "partially_refunded"},
                          {"Cancelado com Devolução Pendente", "pending_cancel"},
                          {"Cancelado", "cancelled"},
                          {"Inválido", "invalid"}};
        // The label state is the shipment's.
        t.etiquetaPronta = "ready_to_ship";
        t.textosEtiqueta = {
            {"NEW", "Novo"},           {"printed", "Impressa"}, {"to_be_agreed", "Envio Combinado"},
            {"pending", "Pendente"},   {"shipped", "Enviado"},  {"cancelled", "Cancelado"},
            {"handling", "Frete Pago"}, {"delivered", "Entregue"}, {"not_delivered", "Não Entregue"},
        };
        t.tiposEtiquetaRastreio = {"ZPL", "PDF"};
        t.selecionar({"Enviar Dados NFe"}, {{"CANCELLED", "INVALID"}, false, true});
        t.selecionar({"Gerar Rastreio", "Atualizar Rastreio", "Salvar Etiquetas"},
                     {{"CANCELLED", "COMPLETED", "SHIPPED", "TO_CONFIRM_RECEIVE"}});
        // A shipment sent or printed needs no more tracking.
        t.etiquetasSemRastreio = {"shipped", "printed"};
        t.operacoes = {"Enviar Dados NFe", "Atualizar Rastreio", "Limpar Etiqueta"};
        return t;
    }();
    return tracos;
}

}  // namespace nmp::marketplaces
