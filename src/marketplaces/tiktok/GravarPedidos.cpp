// Writing TikTok Shop orders into the ERP, the TikTok side: the order details
// (50 at a time), and what each order's details say of its staged row,
// items, payment and customer, which the shared pipeline writes in the
// order's transaction with the ERP order.

#include "marketplaces/gateway/LeitorGateway.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/tiktok/Tiktok.h"
#include "orders/core/Clientes.h"
#include "platform/Texto.h"

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;

// How many order numbers TLeitorGateway puts into each Detalhar call.
constexpr std::size_t kPedidosPorDetalhe = 50;
const std::string kSemDadosPedido = "Erro ao importar o pedido. Não foi possível buscar os dados do pedido.";

// Any '*' marks a value that TikTok masked, wherever it appears.
bool mascarado(const std::string& s) { return s.find('*') != std::string::npos; }

/// The buyer's document: the CPF, or "TK" + the buyer's id when TikTok
/// masks it (or sends none, which would merge every such buyer into one).
std::string documentoTiktok(const Json& o)
{
    // Example: cpf "123.***.***-00" with user_id " 7001 " gives "TK7001"; both values are trimmed
    // first.
    const std::string cpf = texto::trim(textoJson(o, "cpf"));
    if (cpf.empty() || mascarado(cpf)) return "TK" + texto::trim(textoJson(o, "user_id"));
    return cpf;
}

std::string nomeTiktok(const Json& o)
{
    // A masked or empty CPF name falls back to the recipient's name on the address.
    const std::string nome = texto::trim(textoJson(o, "cpf_name"));
    if (mascarado(nome) || nome.empty()) return texto::trim(textoJson(valorJson(o, {"recipient_address", "name"})));
    return nome;
}

// Detalhar fetches each batch of numbers; AntesDoPedido and Pedido then read a single order back
// through PedidoDe, and Numero gives a detailed order's number from its "id".
class TLeitorTiktok : public TLeitorGateway {
public:
    TLeitorTiktok(TTiktok& tiktok, engine::TIntegracao& motor)
        : TLeitorGateway(motor, kPedidosPorDetalhe), tiktok_(tiktok) {}

    std::vector<orders::TRefrescoPedido> AntesDoPedido(orders::TGravacaoPedidos& g, int row,
                                                       const std::string& numero) override;
    orders::TPedidoMarketplace Pedido(orders::TGravacaoPedidos& g, int row, const std::string& numero) override;

protected:
    TDetalhesLote Detalhar(const std::vector<std::string>& lote) override;
    std::string Numero(const Json& pedido) const override { return textoJson(pedido, "id"); }

private:
    TTiktok& tiktok_;
};

TDetalhesLote TLeitorTiktok::Detalhar(const std::vector<std::string>& lote)
{
    TDetalhesLote d;
    std::string ids;
    // The numbers are joined with commas: {"11","12"} gives "11,12".
    for (const auto& n : lote) ids += (ids.empty() ? "" : ",") + n;
    if (tiktok_.getTokenTiktok().empty()) {
        d.erro = "Não foi possível obter o token do Tiktok (veja MPErrorLog.log).";
        return d;
    }
    // The joined list goes as one JSON string, escaped by dump: {"ids": "11,12" }.
    std::string corpo = "{\"ids\": " + Json(ids).dump() + " }";
    const Json j = Json::parse(
        m_.HttpRequestAPI(THttpRequestMethod::hmPost, m_.getURLParamsAPI("pedido/detalhe"), corpo).RespStr, nullptr, false);
    // A reply that fails to parse comes back discarded, which is not an object, so it fails the
    // whole batch here.
    if (!j.is_object()) {
        d.erro = kSemDadosPedido;
        return d;
    }
    if (std::string msg = textoJson(j, "message"); msg != "Success") {
        // A message other than "Success" fails the batch with that text, or with a note that
        // "message" was missing.
        d.erro = orders::kResultadoIncompleto + (msg.empty() ? std::string("resposta sem \"message\".") : msg);
        return d;
    }
    const Json& ordens = valorJson(j, {"data", "orders"});
    if (!ordens.is_array()) {
        d.erro = kSemDadosPedido;
        return d;
    }
    // Every returned order is kept; a number the reply left out is caught later, when PedidoDe
    // gives null.
    d.pedidos.assign(ordens.begin(), ordens.end());
    return d;
}

std::vector<orders::TRefrescoPedido> TLeitorTiktok::AntesDoPedido(orders::TGravacaoPedidos& g, int row,
                                                                   const std::string& numero)
{
    orders::TRefrescoPedido r;
    const Json& o = PedidoDe(numero);
    if (o.is_null()) {
        r.Resultado = orders::kResultadoErroBuscar + "O pedido não veio na consulta de detalhes.";
        return {r};
    }
    const std::string status = textoJson(o, "status");
    r.Status = status;
    // Unpaid and cancelled orders return before any column is set, so only the status, the result
    // and, for a cancellation, its reason and the full JSON are passed on.
    if (status == "UNPAID") {
        r.Resultado = "Pedido sem pagamento.";
        return {r};
    }
    if (status == "CANCELLED") {
        r.Cancelamento = orders::TCancelamentoPedido{textoJson(o, "cancel_reason"), o.dump(), true};
        r.Resultado = "Pedido cancelado.";
        return {r};
    }

    const db::MemDataSet& ds = g.Linhas();
    const auto emissao = dataUnix(valorJson(o, {"create_time"}));
    const db::Decimal total = numeroJson(valorJson(o, {"payment", "total_amount"}));
    // An unparsable create_time stores a database null instead of a date.
    r.Colunas = {{"CONTEUDO_ORIG_PE", semEscapes(o.dump())},
                 {"DATA_EMISSAO_PE", emissao ? db::Value(*emissao) : db::Value()},
                 {"CNPJ_CPF_CLI_PE", documentoTiktok(o)}};
    // The name is filled only when the staged row has none, so a name that is already there is
    // kept.
    if (ds.value(row, "NOME_CLI_PE").asString().empty()) r.Colunas.emplace_back("NOME_CLI_PE", nomeTiktok(o));
    r.Colunas.emplace_back("VALOR_TOTAL_PEDIDO_PE", total);
    r.Colunas.emplace_back("VALOR_RECEBER_PEDIDO_PE", total);
    // Shipping and discount are rounded to 2 places; the total is stored as it came.
    r.Colunas.emplace_back("VR_CUSTO_ENTREGA_PE", numeroJson(valorJson(o, {"payment", "shipping_fee"})).rounded(2));
    r.Colunas.emplace_back("VALOR_DESCTO_PE", numeroJson(valorJson(o, {"payment", "seller_discount"})).rounded(2));
    if (auto sla = dataUnix(valorJson(o, {"tts_sla_time"}))) r.Colunas.emplace_back("ENVIAR_ATE_PE", *sla);
    // Only the first package's id is kept; the label step later posts it as package_id.
    if (const Json& pacotes = valorJson(o, {"packages"}); pacotes.is_array() && !pacotes.empty())
        r.Colunas.emplace_back("PLP_NUMBER_PE", textoJson(pacotes[0], "id"));
    r.Colunas.emplace_back("PRIM_COD_CLASS_DEST_PE", textoJson(o, "shipping_type"));

    // Each unit comes as a line of its own.
    r.Itens.emplace();
    if (const Json& linhas = valorJson(o, {"line_items"}); linhas.is_array())
        for (const Json& l : linhas) {
            orders::TEPedidoItem it;
            it.CodProduto = textoJson(l, "product_id");
            it.Sku = naoVazio(textoJson(l, "seller_sku"));
            it.CodVariacao = naoVazio(textoJson(l, "sku_id"));
            it.ItemId = naoVazio(textoJson(l, "id"));
            it.Qtde = db::Decimal(1);
            it.Preco = numeroJson(valorJson(l, {"sale_price"}));
            it.PrecoOriginal = numeroJson(valorJson(l, {"original_price"}));
            r.Itens->push_back(std::move(it));
        }
    // A single payment entry, built from the order's method name, registry id, method code and
    // authorization code.
    r.Pagamentos = {{textoJson(o, "payment_method_name"), textoJson(o, "channel_entity_national_registry_id"),
                     textoJson(o, "payment_method_code"), textoJson(o, "payment_auth_code")}};
    return {r};
}

orders::TPedidoMarketplace TLeitorTiktok::Pedido(orders::TGravacaoPedidos&, int, const std::string& numero)
{
    const Json& o = PedidoDe(numero);
    const Json& end = valorJson(o, {"recipient_address"});
    const Json& distritos = valorJson(end, {"district_info"});
    // A missing or short district_info gives empty text: with only two entries, the state is read
    // but the city is empty.
    auto distrito = [&](std::size_t i) {
        return distritos.is_array() && distritos.size() > i ? texto::trim(textoJson(distritos[i], "address_name"))
                                                            : std::string();
    };
    orders::TPedidoMarketplace p;
    orders::TDadosCliente& c = p.Cliente;
    // The whole document, not the staged column's 14 characters: buyers
    // whose ids share their first digits stay apart.
    c.CpfCnpj = documentoTiktok(o);
    c.Nome = nomeTiktok(o);
    // The four address lines map in order to neighbourhood, street, number and complement.
    c.Bairro = texto::trim(textoJson(end, "address_line1"));
    c.Rua = texto::trim(textoJson(end, "address_line2"));
    c.Numero = texto::trim(textoJson(end, "address_line3"));
    c.Complemento = texto::trim(textoJson(end, "address_line4"));
    c.Fone = texto::trim(textoJson(end, "phone_number"));
    c.Cep = texto::trim(textoJson(end, "postal_code"));
    c.Email = texto::trim(textoJson(o, "buyer_email"));
    c.Cidade = orders::RemoverAcentos(distrito(2));
    c.UF = distrito(1);
    c.Digitado = "TIKTOK";
    p.Emissao = dataUnix(valorJson(o, {"create_time"}));
    p.Entrega = dataUnix(valorJson(o, {"tts_sla_time"}));
    p.Desconto = numeroJson(valorJson(o, {"payment", "seller_discount"}));
    p.Frete = numeroJson(valorJson(o, {"payment", "shipping_fee"}));
    return p;
}

}  // namespace

engine::TResultadoGravacao TTiktok::GravarPedidoTiktok(const std::string& pListaPedidos)
{
    TLeitorTiktok leitor(*this, motor_);
    // The text list is split into numbers and run through the shared pipeline under "TIKTOK" and
    // its task name.
    return gravarComLeitor(motor_, leitor, numerosDaLista(pListaPedidos), "TIKTOK", "GRAVAR_PEDIDOS_TIKTOK");
}

engine::TResultadoGravacao TTiktok::GravarPedidos(db::MemDataSet& pedidos)
{
    const std::string lista = listaPedidos(pedidos);
    // An empty list ends here, before any reader is built or any token is asked for.
    if (lista.empty()) return {};
    return GravarPedidoTiktok(lista);
}

}  // namespace nmp::marketplaces
