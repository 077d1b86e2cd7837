// Writing Shein orders into the ERP, the Shein side: the order details (30
// at a time), then each order's customer from its address resource, written
// and committed in a step of its own, then the shared order pipeline, whose
// transaction refreshes the staged row and writes the ERP order.

#include "marketplaces/gateway/LeitorGateway.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/shein/Shein.h"
#include "orders/core/Clientes.h"
#include "platform/Texto.h"

namespace nmp::marketplaces {

namespace {

using db::Transaction;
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

    void AntesDoPedido(orders::TGravacaoPedidos& g, Transaction& tr, int row, const std::string& numero) override;
    orders::TPedidoMarketplace Pedido(orders::TGravacaoPedidos& g, Transaction& tr, int row,
                                      const std::string& numero) override;

protected:
    TDetalhesLote Detalhar(const std::vector<std::string>& lote) override;
    std::string Numero(const Json& pedido) const override { return textoJson(pedido, "orderNo"); }
    void AposDetalhes(const std::vector<std::string>& numeros) override;

private:
    void cliente(int row, const std::string& numero);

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
        cliente(row, n);
    }
}

void TLeitorShein::cliente(int row, const std::string& numero)
{
    Json dados;
    try {
        shein_.getTokenShein();
        std::string corpo = "{\"orderNo\": " + Json(numero).dump() + ", \"handleType\": 1 }";
        const Json j = Json::parse(
            m_.HttpRequestAPI(THttpRequestMethod::hmPost, m_.getURLParamsAPI("pedido/endereco"), corpo).RespStr, nullptr,
            false);
        if (!j.is_object()) return Encerrar(row, numero, kSemDadosCliente + "resposta inválida.");
        if (std::string msg = textoJson(j, "msg"); msg != "OK") return Encerrar(row, numero, kSemDadosCliente + msg);
        const Json& lista = valorJson(j, {"info", "receiveMsgList"});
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

    // The customer is Shein's own step: committed before the sales order, so
    // that a sales order that fails later leaves the customer written.
    const std::vector<db::Value> antes = g_->ValoresDaLinha(row);
    for (int tentativa = 1;; ++tentativa) {
        try {
            Transaction tr(m_.dm().fdConKVR());
            if (!g_->Reivindicar(tr, row)) return Encerrar(row, numero, g_->Resultado(row));
            const orders::TClientes clientes(m_.dm());
            d.UF = clientes.getSiglaUF(texto::trim(textoJson(dados, "province")), tr);
            const std::int32_t cod = g_->cliente(tr, d);
            g_->Linhas().setValue(row, "COD_CLI_PE", cod);
            g_->Linhas().setValue(row, "CNPJ_CPF_CLI_PE", digitos(d.CpfCnpj));
            g_->Linhas().setValue(row, "NOME_CLI_PE", d.Nome);
            g_->Pedidos().GravarEPedido(tr, row);
            tr.commit();
            return;
        } catch (const std::exception& e) {
            g_->RestaurarLinha(row, antes);
            if (orders::conflitoConcorrente(e) && tentativa < orders::kTentativasConflito) continue;
            g_->Log("Erro ao gravar o cliente do pedido " + numero + ": " + e.what());
            return Encerrar(row, numero,
                            orders::conflitoConcorrente(e) ? orders::kResultadoEmProcessamento
                                                            : orders::kResultadoErroInserir + e.what());
        }
    }
}

void TLeitorShein::AntesDoPedido(orders::TGravacaoPedidos& g, Transaction& tr, int row, const std::string& numero)
{
    const Json& o = PedidoDe(numero);
    if (o.is_null()) return g.DefinirResultado(row, orders::kResultadoErroBuscar + "O pedido não veio na consulta de detalhes.");
    db::MemDataSet& ds = g.Linhas();
    AtualizarStatus(tr, row, numero, textoJson(o, "orderStatus"));
    ds.setValue(row, "CONTEUDO_ORIG_PE", semEscapes(o.dump()));
    const auto emissao = dataComFuso(textoJson(o, "orderTime"));
    ds.setValue(row, "DATA_EMISSAO_PE", emissao ? db::Value(*emissao) : db::Value());
    const db::Decimal total = numeroJson(valorJson(o, {"productTotalPrice"}));
    ds.setValue(row, "VALOR_TOTAL_PEDIDO_PE", total);
    ds.setValue(row, "VALOR_RECEBER_PEDIDO_PE", total);
    ds.setValue(row, "VR_CUSTO_ENTREGA_PE", db::Decimal());
    if (emissao) ds.setValue(row, "ENVIAR_ATE_PE", emissao->addDays(kDiasEntrega));

    // Each unit comes as an element of its own: three of one article are
    // three staged items of one unit, and three lines.
    std::vector<orders::TEPedidoItem> itens;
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
            itens.push_back(std::move(it));
        }
    GravarItens(tr, row, std::move(itens));

    std::vector<orders::TEPedidoPagtoInfo> pagamentos;
    if (const Json& lista = valorJson(o, {"paymentInfo"}); lista.is_array())
        for (const Json& p : lista)
            pagamentos.push_back({textoJson(p, "payMethod"), textoJson(p, "cnpj"), textoJson(p, "cardType"),
                                  textoJson(p, "channelPayNo")});
    GravarPagamentos(tr, row, pagamentos);
}

orders::TPedidoMarketplace TLeitorShein::Pedido(orders::TGravacaoPedidos& g, Transaction&, int row,
                                                const std::string& numero)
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
