// Writing Shein orders into the ERP, the Shein side: the order details (30
// at a time), then each order's customer from its address resource, which
// the pipeline writes and commits in a step of its own, then the shared
// order pipeline, whose transaction refreshes the staged row from what the
// details said and writes the ERP order.

#include "marketplaces/gateway/LeitorGateway.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shein/Shein.h"
#include "orders/core/Clientes.h"
#include "platform/Texto.h"

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;

constexpr std::size_t kPedidosPorDetalhe = 30;
// Shein gives no ship-by date: the ERP's lines are due three days after the order.
constexpr int kDiasEntrega = 3;

const std::string kSemDadosPedido = "Erro ao importar o pedido. Não foi possível buscar os dados do pedido.";
// Texts that begin as a failure's outcome does: the order stays pending and
// the run ends as one with failed orders.
const std::string kSemDadosCliente = "Erro ao importar o pedido. Não foi possível buscar os dados do cliente: ";

std::string digitos(const std::string& s)
{
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

/// A reply of the gateway for Shein: the object when "msg" is "OK", else
/// the reason (in 'erro').
Json respostaShein(const std::string& corpo, std::string& erro)
{
    Json j = Json::parse(corpo, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        erro = kSemDadosPedido;
        return Json();
    }
    if (std::string msg = textoJson(j, "msg"); msg != "OK") {
        erro = orders::kResultadoIncompleto + (msg.empty() ? std::string("resposta sem \"msg\".") : msg);
        return Json();
    }
    return j;
}

class TLeitorShein : public TLeitorGateway {
public:
    TLeitorShein(TShein& shein, engine::TIntegracao& motor)
        : TLeitorGateway(motor, kPedidosPorDetalhe), shein_(shein) {}

    std::vector<orders::TRefrescoPedido> AntesDoPedido(orders::TGravacaoPedidos& g, int row,
                                                       const std::string& numero) override;
    orders::TPedidoMarketplace Pedido(orders::TGravacaoPedidos& g, int row, const std::string& numero) override;

protected:
    TDetalhesLote Detalhar(const std::vector<std::string>& lote) override;
    std::string Numero(const Json& pedido) const override { return textoJson(pedido, "orderNo"); }
    void AposDetalhes(const std::vector<std::string>& numeros) override;

private:
    void cliente(int row, const std::string& numero);
    bool itensValidos(const Json& pedido);

    TShein& shein_;
};

TDetalhesLote TLeitorShein::Detalhar(const std::vector<std::string>& lote)
{
    TDetalhesLote d;
    Json lista = Json::array();
    for (const auto& n : lote) lista.push_back(n);
    shein_.getTokenShein();
    std::string corpo = "{\"orderNoList\": " + lista.dump() + " }";
    const Json j =
        respostaShein(m_.HttpRequestAPI(THttpRequestMethod::hmPost, m_.getURLParamsAPI("pedido/detalhe"), corpo).RespStr,
                      d.erro);
    if (!d.erro.empty()) return d;
    const Json& info = valorJson(j, {"info"});
    if (!info.is_array()) {
        d.erro = kSemDadosPedido;
        return d;
    }
    d.pedidos.assign(info.begin(), info.end());
    return d;
}

void TLeitorShein::AposDetalhes(const std::vector<std::string>& numeros)
{
    for (const std::string& n : numeros) {
        if (m_.dm().sink().cancelado()) return;
        const int row = g_->Linha(n);
        if (row < 0 || Encerrado(n) || PedidoDe(n).is_null()) continue;
        // An order with an item no stock item matches is not written: its
        // buyer's address is not asked and no customer is made for it; the
        // writer gives it its outcome.
        if (!itensValidos(PedidoDe(n))) continue;
        cliente(row, n);
    }
}

bool TLeitorShein::itensValidos(const Json& pedido)
{
    if (const Json& lista = valorJson(pedido, {"orderGoodsInfoList"}); lista.is_array())
        for (const Json& i : lista)
            if (!g_->ItemValido(textoJson(i, "skuCode"), textoJson(i, "sellerSku"))) return false;
    return true;
}

void TLeitorShein::cliente(int row, const std::string& numero)
{
    Json dados;
    try {
        shein_.getTokenShein();
        std::string corpo = "{\"orderNo\": " + Json(numero).dump() + ", \"handleType\": 1 }";
        const TRespostaGateway r = postGateway(m_, "pedido/endereco", corpo);
        if (!r.j.is_object()) return Encerrar(row, numero, kSemDadosCliente + "resposta inválida.");
        // A refusal without its words is told by its status.
        if (textoJson(r.j, "msg") != "OK") return Encerrar(row, numero, kSemDadosCliente + r.descricaoFalha("msg"));
        const Json& lista = valorJson(r.j, {"info", "receiveMsgList"});
        if (!lista.is_array() || lista.empty() || !lista[0].is_object())
            return Encerrar(row, numero, kSemDadosCliente + "a resposta não traz o endereço.");
        dados = lista[0];
    } catch (const std::exception& e) {
        return Encerrar(row, numero, kSemDadosCliente + e.what());
    }

    orders::TDadosCliente d;
    d.CpfCnpj = texto::trim(textoJson(dados, "taxNo"));
    d.Fone = texto::trim(textoJson(dados, "phone"));
    d.Rua = texto::trim(textoJson(dados, "address"));
    d.Complemento = texto::trim(textoJson(dados, "addressExt"));
    d.Numero = "*";
    d.Bairro = texto::trim(textoJson(dados, "district"));
    d.Cidade = texto::trim(orders::RemoverAcentos(textoJson(dados, "city")));
    d.Cep = digitos(textoJson(dados, "postCode"));
    d.Nome = texto::trim(textoJson(dados, "firstName") + " " + textoJson(dados, "lastName"));
    d.Digitado = "SHEIN";

    d.UF = texto::trim(textoJson(dados, "province"));

    // The customer is Shein's own step: committed before the sales order, so
    // that a sales order that fails later leaves the customer written.
    const std::string falha = g_->GravarClienteAntecipado(
        row, numero, d, true, {{"CNPJ_CPF_CLI_PE", digitos(d.CpfCnpj)}, {"NOME_CLI_PE", d.Nome}});
    if (!falha.empty()) Encerrar(row, numero, falha);
}

std::vector<orders::TRefrescoPedido> TLeitorShein::AntesDoPedido(orders::TGravacaoPedidos&, int,
                                                                 const std::string& numero)
{
    orders::TRefrescoPedido r;
    const Json& o = PedidoDe(numero);
    if (o.is_null()) {
        r.Resultado = orders::kResultadoErroBuscar + "O pedido não veio na consulta de detalhes.";
        return {r};
    }
    r.Status = textoJson(o, "orderStatus");
    const auto emissao = dataComFuso(textoJson(o, "orderTime"));
    const db::Decimal total = numeroJson(valorJson(o, {"productTotalPrice"}));
    r.Colunas = {{"CONTEUDO_ORIG_PE", semEscapes(o.dump())},
                 {"DATA_EMISSAO_PE", emissao ? db::Value(*emissao) : db::Value()},
                 {"VALOR_TOTAL_PEDIDO_PE", total},
                 {"VALOR_RECEBER_PEDIDO_PE", total},
                 {"VR_CUSTO_ENTREGA_PE", db::Decimal()}};
    if (emissao) r.Colunas.emplace_back("ENVIAR_ATE_PE", emissao->addDays(kDiasEntrega));

    // Each unit comes as an element of its own: three of one article are
    // three staged items of one unit, and three lines.
    r.Itens.emplace();
    if (const Json& lista = valorJson(o, {"orderGoodsInfoList"}); lista.is_array())
        for (const Json& i : lista) {
            orders::TEPedidoItem it;
            it.CodProduto = textoJson(i, "goodsSn");
            it.Sku = naoVazio(textoJson(i, "sellerSku"));
            it.CodVariacao = naoVazio(textoJson(i, "skuCode"));
            it.ItemId = naoVazio(textoJson(i, "goodsId"));
            it.Qtde = db::Decimal(1);
            it.Preco = numeroJson(valorJson(i, {"sellerCurrencyPrice"}));
            it.PrecoOriginal = it.Preco;
            r.Itens->push_back(std::move(it));
        }

    r.Pagamentos.emplace();
    if (const Json& lista = valorJson(o, {"paymentInfo"}); lista.is_array())
        for (const Json& p : lista)
            r.Pagamentos->push_back({textoJson(p, "payMethod"), textoJson(p, "cnpj"), textoJson(p, "cardType"),
                                     textoJson(p, "channelPayNo")});
    return {r};
}

orders::TPedidoMarketplace TLeitorShein::Pedido(orders::TGravacaoPedidos& g, int row, const std::string& numero)
{
    const Json& o = PedidoDe(numero);
    orders::TPedidoMarketplace p;
    const db::Value cod = g.Linhas().value(row, "COD_CLI_PE");
    if (cod.isNull() || cod.asInt() <= 0) throw std::runtime_error("Erro ao importar cliente.");
    p.CodCliente = std::int32_t(cod.asInt());
    p.Emissao = dataComFuso(textoJson(o, "orderTime"));
    if (p.Emissao) p.Entrega = p.Emissao->addDays(kDiasEntrega);
    p.TipoFrete = 2;
    return p;
}

}  // namespace

engine::TResultadoGravacao TShein::GravarPedidoShein(const std::string& pListaPedidos)
{
    TLeitorShein leitor(*this, motor_);
    return gravarComLeitor(motor_, leitor, numerosDaLista(pListaPedidos), "SHEIN", "GRAVAR_PEDIDOS_SHEIN");
}

engine::TResultadoGravacao TShein::GravarPedidos(db::MemDataSet& pedidos)
{
    const std::string lista = listaPedidos(pedidos);
    if (lista.empty()) return {};
    return GravarPedidoShein(lista);
}

}  // namespace nmp::marketplaces
