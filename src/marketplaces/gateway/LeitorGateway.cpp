#include "marketplaces/gateway/LeitorGateway.h"

namespace nmp::marketplaces {

void TLeitorGateway::Preparar(orders::TGravacaoPedidos& g, const std::vector<std::string>& numeros)
{
    g_ = &g;
    for (std::size_t ini = 0; ini < numeros.size(); ini += porRequisicao_) {
        if (m_.dm().sink().cancelado()) return;
        const std::vector<std::string> lote(numeros.begin() + std::ptrdiff_t(ini),
                                            numeros.begin() + std::ptrdiff_t(std::min(numeros.size(), ini + porRequisicao_)));
        TDetalhesLote d;
        try {
            d = Detalhar(lote);
        } catch (const std::exception& e) {
            d.erro = e.what();
        }
        if (!d.erro.empty()) {
            for (const std::string& n : lote)
                if (const int row = g.Linha(n); row >= 0) Encerrar(row, n, orders::kResultadoErroBuscar + d.erro);
            continue;
        }
        for (Json& p : d.pedidos) {
            const std::string n = Numero(p);
            g.Log("OrderDetail: " + n);
            if (g.Linha(n) >= 0) pedidos_[n] = std::move(p);
        }
        // An order the reply left out is not written from what the staging
        // knows of it: it stays pending for the next run.
        for (const std::string& n : lote)
            if (const int row = g.Linha(n); row >= 0 && !pedidos_.count(n) && !encerrados_.count(n))
                Encerrar(row, n, orders::kResultadoErroBuscar + "O pedido não veio na consulta de detalhes.");
    }
    AposDetalhes(numeros);
}

const Json& TLeitorGateway::PedidoDe(const std::string& numero) const
{
    static const Json nulo;
    auto it = pedidos_.find(numero);
    return it == pedidos_.end() ? nulo : it->second;
}

void TLeitorGateway::Encerrar(int row, const std::string& numero, const std::string& resultado)
{
    g_->DefinirResultado(row, resultado);
    g_->SalvarLinha(row, numero);
    encerrados_.insert(numero);
}

void TLeitorGateway::AtualizarStatus(db::Transaction& tr, int row, const std::string& numero, const std::string& status)
{
    const std::string anterior = g_->Linhas().value(row, "STATUS_ECOMMERCE_PE").asString();
    if (anterior == status) return;
    g_->Pedidos().AtualizaStatusPedidoEcommerce(tr, m_.PerfilIntegracao(), numero, status);
    m_.dm().GravarLog(g_->ChaveAuditoria(numero), "E_PEDIDOS", "STATUS_ECOMMERCE_PE", anterior, status, tr);
    g_->Linhas().setValue(row, "STATUS_ECOMMERCE_PE", status);
}

void TLeitorGateway::GravarItens(db::Transaction& tr, int row, std::vector<orders::TEPedidoItem> itens)
{
    for (orders::TEPedidoItem& i : itens) {
        if (!g_->ItemValido(tr, i.CodVariacao.value_or(""), i.Sku.value_or(""))) {
            i.Status = "I";
            i.Situacao = "SKU INVALIDO";
            g_->DefinirResultado(row, orders::kResultadoSkuInvalido);
        }
    }
    g_->Pedidos().GravarEPedidosItens(tr, g_->IdPe(row), itens);
}

void TLeitorGateway::GravarPagamentos(db::Transaction& tr, int row,
                                      const std::vector<orders::TEPedidoPagtoInfo>& pagamentos)
{
    const std::int64_t id = g_->IdPe(row);
    g_->Pedidos().ExcluirEPedidosPagtoInfo(tr, id);
    for (const auto& p : pagamentos) g_->Pedidos().IncluirEPedidoPagtoInfo(tr, id, p);
}

}  // namespace nmp::marketplaces
