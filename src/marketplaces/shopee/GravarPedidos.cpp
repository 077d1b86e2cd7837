// Writing Shopee orders into the ERP, the Shopee side: the order details
// (50 at a time) refresh the staged rows, each order's payment settlement
// gives its items and values, and the shared order pipeline writes the ERP
// order with its customer and stock.

#include "engine/http/BuscaParalela.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/shopee/Shopee.h"
#include "orders/core/GravacaoPedidos.h"
#include "platform/Texto.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nmp::marketplaces {

namespace {

using db::Decimal;
using engine::THttpRequestMethod;
using engine::THttpResp;

constexpr std::size_t kPedidosPorDetalhe = 50;

const std::string kSemDadosPedido = "Erro ao importar o pedido. Não foi possível buscar os dados do pedido.";
const std::string kErroImportar = "Erro ao importar o pedido. ";
const std::string kSemPagamento = "Erro ao importar o pedido. Não foi possível buscar os dados do pagamento.";
const std::string kNaoEncontrado = "the order is not found";

bool contem(const std::string& s, const std::string& parte) { return s.find(parte) != std::string::npos; }

/// A number the settlement must hold: a JSON number or a numeric text. A key
/// that is absent, null or of another kind fails the settlement instead of
/// reading as zero.
Decimal numeroExigido(const Json& pai, const char* chave, const std::string& item)
{
    const Json& v = valorJson(pai, {chave});
    if (v.is_number()) return numeroJson(v);
    if (v.is_string())
        if (auto d = Decimal::tryParse(v.get<std::string>())) return *d;
    throw std::runtime_error("Pagamento com valor inválido em \"" + std::string(chave) + "\" do item " + item + ": " +
                             (v.is_null() ? std::string("vazio") : v.dump()) + ".");
}

/// What the reader knows of one order during the run.
struct TPedidoShopee {
    Json ordem;               // the order object of the details; null when it did not come
    Json escrow;              // its settlement
    Decimal reducaoPreco;     // the items' price reductions (original − paid)
    // The details' refresh of the staged items and payments, still to write.
    bool refrescado = false;
    // Whether the details close the order ahead of its ERP order.
    bool fecha = false;
    // Its outcome and row were written with the details (not paid, delivered
    // by the marketplace, cancelled, or a failed request): nothing is left.
    bool encerrado = false;
    std::vector<orders::TEPedidoItem> invalidos;
    std::vector<orders::TEPedidoPagtoInfo> pagamentos;
};

/// The Shopee side of one run of the order pipeline.
class TLeitorShopee : public orders::ILeitorPedidos {
public:
    explicit TLeitorShopee(TShopee& shopee, engine::TIntegracao& motor) : shopee_(shopee), m_(motor) {}

    void Preparar(orders::TGravacaoPedidos& g, const std::vector<std::string>& numeros) override;
    bool Encerrado(const std::string& numero) const override
    {
        auto it = pedidos_.find(numero);
        return it != pedidos_.end() && it->second.encerrado;
    }
    std::vector<orders::TRefrescoPedido> AntesDoPedido(orders::TGravacaoPedidos& g, int row,
                                                       const std::string& numero) override;
    orders::TPedidoMarketplace Pedido(orders::TGravacaoPedidos& g, int row, const std::string& numero) override;
    void Liberar(const std::string& numero) override { pedidos_.erase(numero); }

private:
    std::string corpoDetalhe(std::size_t ini, std::size_t fim) const;
    /// One chunk's details: the reply 'indice' of 'pedidas' when they were
    /// asked ahead, otherwise asked now.
    void detalhar(std::size_t ini, std::size_t fim, http::TBuscaParalela* pedidas = nullptr, std::size_t indice = 0);
    /// What the details say of one order: its status and, for an order
    /// still to write, its staged row's values; its items and payments are
    /// kept for the order's own transaction.
    orders::TRefrescoPedido refresco(int row, const std::string& status, const Json& o, TPedidoShopee& p);
    /// The settlement of an order, asked ahead.
    orders::TRefrescoPedido acerto(int row, const std::string& numero, std::size_t indice);
    /// The staged row's values and items of a settlement that was read.
    orders::TRefrescoPedido pagamento(int row, const std::string& numero, const Json& escrow);

    TShopee& shopee_;
    engine::TIntegracao& m_;
    orders::TGravacaoPedidos* g_ = nullptr;
    std::vector<std::string> numeros_;
    std::map<std::string, TPedidoShopee> pedidos_;
    // Settlements are asked ahead, a few at a time; an order tried again
    // after a conflict uses the same reply.
    std::map<std::string, std::size_t> aPagar_;
    std::unique_ptr<http::TBuscaParalela> pagamentos_;
};

void TLeitorShopee::Preparar(orders::TGravacaoPedidos& g, const std::vector<std::string>& numeros)
{
    // Called once per stretch of the run: nothing of the previous one is kept.
    pagamentos_.reset();
    pedidos_.clear();
    aPagar_.clear();
    g_ = &g;
    numeros_ = numeros;
    // The stretch's details are asked together, as many at a time as the
    // settlements, and read in order; without a token each chunk asks (and
    // fails) on its own.
    std::vector<std::pair<std::size_t, std::size_t>> trechos;
    for (std::size_t ini = 0; ini < numeros_.size(); ini += kPedidosPorDetalhe)
        trechos.emplace_back(ini, std::min(numeros_.size(), ini + kPedidosPorDetalhe));
    std::unique_ptr<http::TBuscaParalela> detalhes;
    if (trechos.size() > 1) {
        bool comToken = true;
        try {
            shopee_.getTokenShopee();
        } catch (const std::exception&) {
            comToken = false;
        }
        if (comToken) {
            detalhes = m_.BuscaParalela(m_.servicos().concorrenciaPagamentos);
            for (const auto& [ini, fim] : trechos)
                detalhes->adicionar(m_.RequisicaoAPI(THttpRequestMethod::hmPost, m_.getURLParamsAPI("pedido/detalhe"),
                                                     corpoDetalhe(ini, fim)));
            detalhes->fechar();
        }
    }
    for (std::size_t k = 0; k < trechos.size(); ++k) {
        if (m_.dm().sink().cancelado()) return;
        detalhar(trechos[k].first, trechos[k].second, detalhes.get(), k);
    }
    // The settlements are readings like any other: the one retry policy
    // (back-off, Retry-After, the account's pace) applies to each.
    pagamentos_ = m_.BuscaParalela(m_.servicos().concorrenciaPagamentos);
    for (const auto& n : numeros_) {
        const int row = g.Linha(n);
        if (row < 0 || !g.Resultado(row).empty()) continue;
        aPagar_.emplace(n, pagamentos_->adicionar(m_.RequisicaoAPI(
                               THttpRequestMethod::hmPost, m_.getURLParamsAPI("pagamento/detalhe"),
                               "{\"pedido\": " + Json(n).dump() + " }")));
    }
    pagamentos_->fechar();
}

std::vector<orders::TRefrescoPedido> TLeitorShopee::AntesDoPedido(orders::TGravacaoPedidos&, int row,
                                                                   const std::string& numero)
{
    std::vector<orders::TRefrescoPedido> partes;
    TPedidoShopee& p = pedidos_[numero];
    if (p.refrescado) {
        // An order with an item no stock item matches keeps those items (the
        // errors screen lists them); otherwise its items are the settlement's,
        // written in place when it is read.
        orders::TRefrescoPedido r;
        r.FalhaEncerra = true;
        if (!p.invalidos.empty()) {
            r.Itens = p.invalidos;
            r.VerificarItens = false;
        }
        r.Pagamentos = p.pagamentos;
        partes.push_back(std::move(r));
    }
    // The settlement; it is kept when the ERP order fails (its savepoint
    // comes after this one).
    if (auto pagar = aPagar_.find(numero); pagar != aPagar_.end()) partes.push_back(acerto(row, numero, pagar->second));
    return partes;
}

orders::TRefrescoPedido TLeitorShopee::acerto(int row, const std::string& numero, std::size_t indice)
{
    TPedidoShopee& p = pedidos_[numero];
    orders::TRefrescoPedido r;
    r.FalhaEncerra = true;
    try {
        // An order the details did not bring has only its stored content.
        if (p.ordem.is_null()) p.ordem = Json::parse(g_->Linhas().value(row, "CONTEUDO_ORIG_PE").asString());
        g_->Log("OrderEscrow: " + numero);
        http::TResposta resp = pagamentos_->resposta(indice);
        Json j = Json::parse(resp.corpo, nullptr, false);
        const std::string mensagem = j.is_object() ? textoJson(j, "message") : std::string();
        // A settlement is read only from a successful reply that holds
        // it: an error status, "{}" or a reply without "order_income"
        // leaves the order for the next run.
        const bool lido = resp.status >= 200 && resp.status < 300 && j.is_object() && mensagem.empty() &&
                          valorJson(j, {"response", "order_income"}).is_object();
        if (lido) return pagamento(row, numero, valorJson(j, {"response", "order_income"}));
        if (contem(mensagem, kNaoEncontrado) && g_->SemPedVenda(row))
            r.Cancelamento = orders::TCancelamentoPedido{mensagem, std::nullopt, false};
        r.Resultado = kSemPagamento;
    } catch (const std::exception& e) {
        r.Resultado = orders::kResultadoErroBuscar + e.what();
    }
    return r;
}

orders::TPedidoMarketplace TLeitorShopee::Pedido(orders::TGravacaoPedidos&, int, const std::string& numero)
{
    const TPedidoShopee& p = pedidos_[numero];
    auto n = [&](const char* chave) { return numeroJson(valorJson(p.escrow, {chave})); };
    orders::TPedidoMarketplace r;
    r.Cliente = DadosClienteShopee(p.ordem);
    r.Cliente.Email.clear();
    r.UFPorNome = true;
    r.Emissao = dataUnix(valorJson(p.ordem, {"create_time"}));
    r.Entrega = dataUnix(valorJson(p.ordem, {"ship_by_date"}));
    r.Desconto = n("voucher_from_seller") + p.reducaoPreco;
    r.Frete = n("buyer_paid_shipping_fee");
    return r;
}

std::string TLeitorShopee::corpoDetalhe(std::size_t ini, std::size_t fim) const
{
    std::string lista;
    for (std::size_t i = ini; i < fim; ++i) lista += (i > ini ? "," : "") + numeros_[i];
    return "{\"orderList\": " + Json(lista).dump() + " }";
}

void TLeitorShopee::detalhar(std::size_t ini, std::size_t fim, http::TBuscaParalela* pedidas, std::size_t indice)
{
    std::string falha;
    Json resposta;
    try {
        std::string corpo = corpoDetalhe(ini, fim);
        std::string lido;
        if (pedidas) {
            lido = pedidas->resposta(indice).corpo;
        } else {
            shopee_.getTokenShopee();
            lido = m_.HttpRequestAPI(THttpRequestMethod::hmPost, m_.getURLParamsAPI("pedido/detalhe"), corpo).RespStr;
        }
        resposta = Json::parse(lido, nullptr, false);
        if (resposta.is_discarded() || !resposta.is_object())
            falha = kSemDadosPedido;
        else if (std::string m = textoJson(resposta, "message"); !m.empty())
            falha = kErroImportar + m;
    } catch (const std::exception& e) {
        falha = e.what();
    }
    if (!falha.empty()) {
        // One unknown order fails the whole request; asked one by one, only
        // that order is taken for cancelled and the others go on.
        if (fim - ini > 1 && contem(falha, kNaoEncontrado)) {
            for (std::size_t i = ini; i < fim; ++i) detalhar(i, i + 1);
            return;
        }
        for (std::size_t i = ini; i < fim; ++i) {
            const int row = g_->Linha(numeros_[i]);
            if (row < 0) continue;
            orders::TRefrescoPedido r;
            if (contem(falha, kNaoEncontrado) && g_->SemPedVenda(row))
                r.Cancelamento = orders::TCancelamentoPedido{falha, std::nullopt, false};
            r.Resultado = orders::kResultadoErroBuscar + falha;
            g_->Encerrar(row, numeros_[i], std::move(r));
            pedidos_[numeros_[i]].encerrado = true;
        }
        return;
    }
    const Json& ordens = valorJson(resposta, {"response", "order_list"});
    if (!ordens.is_array()) return;
    // The chunk's staged rows are refreshed in one transaction; an order that
    // fails gives back only its own part.
    std::vector<orders::TRefrescoLinha> refrescos;
    std::map<std::string, TPedidoShopee> lidos;
    for (const Json& o : ordens) {
        const std::string numero = textoJson(o, "order_sn");
        std::string status = textoJson(o, "order_status");
        if (textoJson(o, "fulfillment_flag") != "fulfilled_by_local_seller") status = "FULL";
        g_->Log("OrderDetail: " + numero);
        const int row = g_->Linha(numero);
        if (row < 0) continue;
        refrescos.push_back({row, numero, refresco(row, status, o, lidos[numero])});
    }
    const auto desfechos = g_->GravarRefrescos(refrescos);
    for (std::size_t i = 0; i < refrescos.size(); ++i) {
        const std::string& numero = refrescos[i].numero;
        TPedidoShopee& lido = lidos[numero];
        switch (desfechos[i]) {
            case orders::TGravacaoPedidos::TDesfechoRefresco::Reivindicado: pedidos_[numero].encerrado = true; break;
            case orders::TGravacaoPedidos::TDesfechoRefresco::Gravado:
                lido.encerrado = lido.fecha;
                pedidos_[numero] = std::move(lido);
                break;
            case orders::TGravacaoPedidos::TDesfechoRefresco::Falhou: break;
        }
    }
}

orders::TRefrescoPedido TLeitorShopee::refresco(int row, const std::string& status, const Json& o, TPedidoShopee& p)
{
    orders::TRefrescoPedido r;
    r.Status = status;
    p.fecha = true;
    if (status == "UNPAID") {
        r.Resultado = "Pedido sem pagamento.";
        return r;
    }
    if (status == "FULL") {
        r.Colunas.emplace_back("NUM_PEDVENDA_PE", std::string("FULL"));
        r.GravarLinha = true;
        r.Resultado = "Pedido 'Fulfilled by Shopee'.";
        return r;
    }
    if (status == "CANCELLED") {
        r.Cancelamento = orders::TCancelamentoPedido{textoJson(o, "cancel_reason"), o.dump(), true};
        r.GravarLinha = true;
        r.Resultado = "Pedido cancelado.";
        return r;
    }
    p.fecha = false;

    const db::MemDataSet& ds = g_->Linhas();
    p.ordem = o;
    std::string documento = textoJson(o, "buyer_cpf_id");
    if (contem(documento, "*")) documento = "SH" + textoJson(o, "buyer_user_id");
    r.Colunas = {{"CONTEUDO_ORIG_PE", semEscapes(o.dump())},
                 {"DATA_EMISSAO_PE", db::Value(dataUnix(valorJson(o, {"create_time"})))},
                 {"CNPJ_CPF_CLI_PE", documento}};
    if (ds.value(row, "NOME_CLI_PE").asString().empty()) {
        std::string nome = textoJson(valorJson(o, {"recipient_address", "name"}));
        if (contem(nome, "*")) nome = textoJson(o, "buyer_username");
        r.Colunas.emplace_back("NOME_CLI_PE", nome);
    }
    const Decimal total = numeroJson(valorJson(o, {"total_amount"}));
    r.Colunas.emplace_back("VALOR_TOTAL_PEDIDO_PE", total);
    r.Colunas.emplace_back("VALOR_RECEBER_PEDIDO_PE", total);
    r.Colunas.emplace_back("VR_CUSTO_ENTREGA_PE", numeroJson(valorJson(o, {"estimated_shipping_fee"})).rounded(2));
    if (auto enviar = dataUnix(valorJson(o, {"ship_by_date"}))) r.Colunas.emplace_back("ENVIAR_ATE_PE", *enviar);

    // The refreshed items and payments are written with the rest of the
    // order, in its own transaction (AntesDoPedido): the staged row is
    // written once per run.
    p.refrescado = true;
    if (const Json& itens = valorJson(o, {"item_list"}); itens.is_array())
        for (const Json& item : itens) {
            if (g_->ItemValido(textoJson(item, "model_id"), textoJson(item, "model_sku"))) continue;
            r.Resultado = orders::kResultadoSkuInvalido;
            orders::TEPedidoItem invalido;
            invalido.CodProduto = textoJson(item, "item_sku");
            invalido.Sku = textoJson(item, "model_sku");
            invalido.CodVariacao = textoJson(item, "model_id");
            invalido.ItemId = textoJson(item, "item_id");
            invalido.Status = "I";
            invalido.Situacao = "SKU INVALIDO";
            p.invalidos.push_back(std::move(invalido));
        }
    if (const Json& pagtos = valorJson(o, {"payment_info"}); pagtos.is_array())
        for (const Json& pg : pagtos) {
            orders::TEPedidoPagtoInfo info;
            info.Metodo = textoJson(pg, "payment_method");
            if (info.Metodo.empty()) info.Metodo = textoJson(o, "payment_method");
            info.DocumentoProcessador = textoJson(pg, "payment_processor_register");
            info.Bandeira = textoJson(pg, "card_brand");
            info.IdTransacao = textoJson(pg, "transaction_id");
            p.pagamentos.push_back(std::move(info));
        }
    return r;
}

orders::TRefrescoPedido TLeitorShopee::pagamento(int row, const std::string& numero, const Json& escrow)
{
    TPedidoShopee& p = pedidos_[numero];
    orders::TRefrescoPedido r;
    r.FalhaEncerra = true;
    auto n = [&](const char* chave) { return numeroJson(valorJson(escrow, {chave})); };
    const Decimal total = n("buyer_total_amount");
    const Decimal receber = total + n("shopee_discount") + n("voucher_from_shopee") + n("coins") +
                            n("payment_promotion") - n("buyer_transaction_fee") - n("commission_fee") -
                            n("service_fee") - n("seller_transaction_fee") - n("seller_coin_cash_back") -
                            n("escrow_tax") - n("drc_adjustable_refund") - n("buyer_paid_shipping_fee");
    r.Colunas = {{"VALOR_TOTAL_PEDIDO_PE", total},
                 {"VALOR_RECEBER_PEDIDO_PE", receber.rounded(8)},
                 {"VALOR_DESCTO_PE", n("voucher_from_seller").rounded(2)},
                 {"VR_CUSTO_ENTREGA_PE", n("buyer_paid_shipping_fee").rounded(2)}};
    try {
        std::vector<orders::TEPedidoItem> itensPedido;
        Decimal reducao;
        if (const Json& itens = valorJson(escrow, {"items"}); itens.is_array())
            for (const Json& item : itens) {
                orders::TEPedidoItem i;
                i.CodProduto = textoJson(item, "item_sku");
                i.Sku = textoJson(item, "model_sku");
                i.CodVariacao = textoJson(item, "model_id");
                i.ItemId = textoJson(item, "item_id");
                const std::string codigo = i.Sku->empty() ? i.CodProduto : *i.Sku;
                i.Qtde = numeroExigido(item, "quantity_purchased", codigo);
                if (item.contains("original_price")) {
                    i.Preco = numeroExigido(item, "discounted_price", codigo);
                    i.PrecoOriginal = numeroExigido(item, "original_price", codigo);
                } else if (escrow.contains("original_price")) {
                    i.Preco = numeroExigido(escrow, "original_cost_of_goods_sold", codigo);
                    i.PrecoOriginal = numeroExigido(escrow, "original_price", codigo);
                }
                reducao += i.PrecoOriginal - i.Preco;
                itensPedido.push_back(std::move(i));
            }
        // The stored content carries the settlement that made the order.
        r.Colunas.insert(r.Colunas.begin(),
                         {"CONTEUDO_ORIG_PE", "Order: " + g_->Linhas().value(row, "CONTEUDO_ORIG_PE").asString() +
                                                  " Escrow: " + escrow.dump()});
        r.Itens = std::move(itensPedido);
        r.VerificarItens = false;
        p.escrow = escrow;
        p.reducaoPreco = reducao;
    } catch (const std::exception& e) {
        r.Resultado = orders::kResultadoErroBuscar + e.what();
    }
    return r;
}

}  // namespace

engine::TResultadoGravacao TShopee::GravarPedidoShopee(const std::string& pListaPedidos)
{
    orders::TDestinoPedidos destino = motor_.DestinoPedidos("SHOPEE");

    std::vector<std::string> numeros = numerosDaLista(pListaPedidos);
    orders::TGravacaoPedidos gravacao(motor_.dm(), motor_.Pedidos(), std::move(destino));
    TLeitorShopee leitor(*this, motor_);
    gravacao.Executar(leitor, numeros);
    return {gravacao.ProdutosSincronizar(), "GRAVAR_PEDIDOS_SHOPEE"};
}

}  // namespace nmp::marketplaces
