// Writing Mercado Livre orders into the ERP, the Mercado Livre side: each
// staged order (a pack is one order, staged with the items of all its
// orders) is read again before anything is written, the buyer's address is
// read for a customer the ERP does not know yet, and the shared order
// pipeline writes the ERP order from the staged items. A known customer is
// kept as it is.

#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"
#include "orders/core/Clientes.h"
#include "orders/core/GravacaoPedidos.h"
#include "platform/Texto.h"

#include <map>
#include <set>

namespace nmp::marketplaces {

namespace {

const std::string kSemDadosPedido = "Erro ao importar o pedido. Não foi possível buscar os dados do pedido.";

// A reply read as a JSON object; null when it was refused or is not JSON.

std::string campo(const Json& j, std::initializer_list<const char*> caminho)
{
    return texto::trim(textoJson(valorJson(j, caminho)));
}

/// The address keys a shipment's receiver address and a billing address share.
void enderecoML(const Json& e, orders::TDadosCliente& d)
{
    d.Rua = campo(e, {"street_name"});
    d.Numero = campo(e, {"street_number"});
    d.Complemento = campo(e, {"comment"});
    d.Bairro = campo(e, {"neighborhood", "name"});
    d.Cep = campo(e, {"zip_code"});
    d.Cidade = orders::RemoverAcentos(campo(e, {"city", "name"}));
    d.UF = campo(e, {"state", "name"});
}

class TLeitorML : public orders::ILeitorPedidos {
public:
    TLeitorML(TMercadoLivre& ml, engine::TIntegracao& motor) : ml_(ml), m_(motor) {}

    void Preparar(orders::TGravacaoPedidos& g, const std::vector<std::string>& numeros) override;
    bool Encerrado(const std::string& numero) const override { return encerrados_.count(numero) > 0; }
    std::vector<orders::TRefrescoPedido> AntesDoPedido(orders::TGravacaoPedidos&, int, const std::string&) override
    {
        // Every staged item is checked before the ERP order.
        orders::TRefrescoPedido r;
        r.VerificarItensGravados = true;
        return {r};
    }
    orders::TPedidoMarketplace Pedido(orders::TGravacaoPedidos& g, int row, const std::string& numero) override;

private:
    /// Reads the order and, for a buyer the ERP does not know, its address.
    /// Empty on success, the outcome otherwise.
    std::string ler(int row, const std::string& numero);
    orders::TDadosCliente clienteDoEnvio(const std::string& envio);
    orders::TDadosCliente clienteDoPedido(const std::string& idPedido);

    TMercadoLivre& ml_;
    engine::TIntegracao& m_;
    orders::TGravacaoPedidos* g_ = nullptr;
    std::map<std::string, orders::TDadosCliente> clientes_;
    std::set<std::string> encerrados_;
};

void TLeitorML::Preparar(orders::TGravacaoPedidos& g, const std::vector<std::string>& numeros)
{
    g_ = &g;
    for (const std::string& n : numeros) {
        if (m_.dm().sink().cancelado()) return;
        const int row = g.Linha(n);
        if (row < 0) continue;
        std::string falha;
        try {
            falha = ler(row, n);
        } catch (const std::exception& e) {
            falha = orders::kResultadoErroBuscar + e.what();
        }
        // Nothing is written of an order that could not be read: it stays
        // pending for the next run.
        if (!falha.empty()) {
            g.DefinirResultado(row, falha);
            encerrados_.insert(n);
        }
    }
}

std::string TLeitorML::ler(int row, const std::string& numero)
{
    const db::MemDataSet& ds = g_->Linhas();
    const std::string pack = ds.value(row, "SEG_COD_CLASS_DEST_PE").asString();
    const std::string envio = ds.value(row, "PRIM_COD_CLASS_DEST_PE").asString();
    const Json pedido = ObjetoML(pack.empty() ? ml_.getDadosOrderML(numero) : ml_.getDadosPackML(pack));
    if (pedido.is_null()) return kSemDadosPedido;

    const std::string documento = ds.value(row, "CNPJ_CPF_CLI_PE").asString();
    if (g_->ClienteConhecido(documento)) return {};
    orders::TDadosCliente d;
    if (!envio.empty()) {
        d = clienteDoEnvio(envio);
    } else {
        // The billing of a pack without shipment is that of its first order.
        std::string idPedido = numero;
        if (!pack.empty())
            if (const Json& ordens = valorJson(pedido, {"orders"}); ordens.is_array() && !ordens.empty())
                idPedido = campo(ordens[0], {"id"});
        d = clienteDoPedido(idPedido);
    }
    if (d.CpfCnpj.empty()) d.CpfCnpj = documento;
    if (d.Nome.empty()) d.Nome = ds.value(row, "NOME_CLI_PE").asString();
    d.Email = ds.value(row, "EMAIL_CLI_PE").asString();
    d.Digitado = "ML";
    clientes_[numero] = std::move(d);
    return {};
}

orders::TDadosCliente TLeitorML::clienteDoEnvio(const std::string& envio)
{
    orders::TDadosCliente d;
    const Json faturamento = ObjetoML(ml_.getDadosFaturamentoEnvioML(envio));
    if (const Json& end = valorJson(faturamento, {"receiver", "billing_address"}); end.is_object()) {
        enderecoML(end, d);
        d.CodMunicipio = campo(end, {"city_ibge"});
        d.Nome = campo(faturamento, {"receiver", "name"});
        return d;
    }
    const Json remessa = ObjetoML(ml_.getDadosEnvioML(envio));
    const Json& end = valorJson(remessa, {"receiver_address"});
    if (!end.is_object()) throw std::runtime_error("O envio " + envio + " não traz o endereço do comprador.");
    enderecoML(end, d);
    d.Nome = campo(end, {"receiver_name"});
    return d;
}

orders::TDadosCliente TLeitorML::clienteDoPedido(const std::string& idPedido)
{
    orders::TDadosCliente d;
    const Json pedido = ObjetoML(ml_.getDadosOrderML(idPedido));
    d.Nome = texto::trim(campo(pedido, {"buyer", "first_name"}) + " " + campo(pedido, {"buyer", "last_name"}));
    const Json faturamento = ObjetoML(ml_.getDadosFaturamentoCompradorML(idPedido));
    if (faturamento.is_null())
        throw std::runtime_error("Não foi possível ler os dados de faturamento do pedido " + idPedido + ".");
    std::string nome, sobrenome;
    if (const Json& pares = valorJson(faturamento, {"billing_info", "additional_info"}); pares.is_array())
        for (const Json& par : pares) {
            const std::string tipo = campo(par, {"type"}), valor = campo(par, {"value"});
            if (tipo == "DOC_NUMBER") d.CpfCnpj = valor;
            else if (tipo == "FIRST_NAME") nome = valor;
            else if (tipo == "LAST_NAME") sobrenome = valor;
            else if (tipo == "STREET_NAME") d.Rua = valor;
            else if (tipo == "STREET_NUMBER") d.Numero = valor;
            else if (tipo == "CITY_NAME") d.Cidade = orders::RemoverAcentos(valor);
            else if (tipo == "COMMENT") d.Complemento = valor;
            else if (tipo == "ZIP_CODE") d.Cep = valor;
            else if (tipo == "STATE_NAME") d.UF = valor;
        }
    if (!nome.empty() || !sobrenome.empty()) d.Nome = texto::trim(nome + " " + sobrenome);
    return d;
}

orders::TPedidoMarketplace TLeitorML::Pedido(orders::TGravacaoPedidos& g, int row, const std::string& numero)
{
    const db::MemDataSet& ds = g.Linhas();
    orders::TPedidoMarketplace p;
    p.ManterClienteConhecido = true;
    if (auto it = clientes_.find(numero); it != clientes_.end()) p.ClienteNovo = it->second;
    if (const db::Value& e = ds.value(row, "DATA_EMISSAO_PE"); !e.isNull()) p.Emissao = e.asTimestamp();
    auto decimal = [&](const char* coluna) {
        const db::Value& v = ds.value(row, coluna);
        return v.isNull() ? db::Decimal() : v.asDecimal();
    };
    p.Desconto = decimal("VALOR_DESCTO_PE");
    p.Frete = decimal("VR_CUSTO_ENTREGA_PE");
    p.PrecosUnitarios = true;
    return p;
}

}  // namespace

engine::TResultadoGravacao TMercadoLivre::GravarPedidoML(const std::vector<std::string>& numeros)
{
    TLeitorML leitor(*this, motor_);
    return gravarComLeitor(motor_, leitor, numeros, "ML", "GRAVAR_PEDIDOS_ML");
}

engine::TResultadoGravacao TMercadoLivre::GravarPedidos(db::MemDataSet& pedidos)
{
    return GravarPedidoML(numerosDaLista(listaPedidos(pedidos)));
}

}  // namespace nmp::marketplaces
