// Writing SkyHub orders into the ERP, the SkyHub side: everything comes from
// the order's JSON kept at staging (the queue is read once). Each item's
// stock item is the one whose code is the item's "id" without its
// three-character prefix; the shared order pipeline writes the ERP order
// without stock movements.

#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/skyhub/SkyHub.h"
#include "orders/core/Clientes.h"
#include "orders/core/GravacaoPedidos.h"
#include "platform/Texto.h"

#include <map>

namespace nmp::marketplaces {

namespace {

// The channel's prefix in front of the seller's stock code ("NMP", "LAS" ...).
constexpr std::size_t kTamPrefixo = 3;

orders::TDadosCliente enderecoSkyHub(const Json& e)
{
    auto campo = [&](const char* chave) { return texto::trim(textoJson(e, chave)); };
    orders::TDadosCliente d;
    d.Fone = campo("phone");
    d.Rua = campo("street");
    d.Numero = campo("number");
    d.Complemento = campo("complement");
    d.Bairro = campo("neighborhood");
    d.Cidade = orders::RemoverAcentos(campo("city"));
    d.Cep = campo("postcode");
    d.UF = campo("region");
    return d;
}

class TLeitorSkyHub : public orders::ILeitorPedidos {
public:

    void Preparar(orders::TGravacaoPedidos&, const std::vector<std::string>&) override {}
    bool Encerrado(const std::string&) const override { return false; }
    std::vector<orders::TRefrescoPedido> AntesDoPedido(orders::TGravacaoPedidos& g, int row,
                                                       const std::string& numero) override;
    orders::TPedidoMarketplace Pedido(orders::TGravacaoPedidos& g, int row, const std::string& numero) override;
    void Liberar(const std::string& numero) override { pedidos_.erase(numero); }

private:
    std::map<std::string, Json> pedidos_;
};

std::vector<orders::TRefrescoPedido> TLeitorSkyHub::AntesDoPedido(orders::TGravacaoPedidos& g, int row,
                                                                   const std::string& numero)
{
    orders::TRefrescoPedido r;
    const Json o = Json::parse(g.Linhas().value(row, "CONTEUDO_ORIG_PE").asString(), nullptr, false);
    if (!o.is_object()) {
        r.Resultado = orders::kResultadoErroBuscar + "O conteúdo guardado do pedido não é um JSON válido.";
        return {r};
    }
    pedidos_[numero] = o;

    // The staged items are refreshed in place from the order, one per
    // element, each with its stock code (checked with the item rule): every
    // ERP line is linked to the item it came from. An item no stock item
    // matches fails the order (an order written without one of its items
    // would be reported as done).
    r.Itens.emplace();
    if (const Json& itens = valorJson(o, {"items"}); itens.is_array())
        for (const Json& i : itens) {
            orders::TEPedidoItem it;
            it.CodProduto = textoJson(i, "id");
            it.Sku = naoVazio(it.CodProduto.size() > kTamPrefixo ? it.CodProduto.substr(kTamPrefixo) : "");
            it.Qtde = numeroJson(valorJson(i, {"qty"}));
            it.Preco = numeroJson(valorJson(i, {"special_price"}));
            it.PrecoOriginal = numeroJson(valorJson(i, {"original_price"}));
            r.Itens->push_back(std::move(it));
            r.EntregaItens.push_back(dataJson(valorJson(i, {"estimated_delivery"})));
        }
    return {r};
}

orders::TPedidoMarketplace TLeitorSkyHub::Pedido(orders::TGravacaoPedidos&, int, const std::string& numero)
{
    const Json& o = pedidos_[numero];
    orders::TPedidoMarketplace p;
    // A known customer is kept as it is; a new one gets the billing address
    // and, as its delivery address, the shipping one.
    orders::TDadosCliente d = enderecoSkyHub(valorJson(o, {"billing_address"}));
    d.Nome = texto::trim(textoJson(valorJson(o, {"customer", "name"})));
    d.CpfCnpj = texto::trim(textoJson(valorJson(o, {"customer", "vat_number"})));
    d.Email = texto::trim(textoJson(valorJson(o, {"customer", "email"})));
    d.Digitado = "SKYHUB";
    p.ManterClienteConhecido = true;
    p.ClienteNovo = std::move(d);
    p.EntregaClienteNovo = enderecoSkyHub(valorJson(o, {"shipping_address"}));
    p.Emissao = dataJson(valorJson(o, {"placed_at"}));
    p.Desconto = numeroJson(valorJson(o, {"discount"}));
    p.Frete = numeroJson(valorJson(o, {"shipping_cost"}));
    p.PrecosUnitarios = true;
    p.MovimentaEstoque = false;
    return p;
}

}  // namespace

engine::TResultadoGravacao TSkyHub::GravarPedidoSkyHub(const std::vector<std::string>& numeros)
{
    TLeitorSkyHub leitor;
    // No stock is taken: nothing to re-send to the profile group.
    return gravarComLeitor(motor_, leitor, numeros, "SKYHUB", "");
}

engine::TResultadoGravacao TSkyHub::GravarPedidos(db::MemDataSet& pedidos)
{
    return GravarPedidoSkyHub(numerosDaLista(listaPedidos(pedidos)));
}

}  // namespace nmp::marketplaces
