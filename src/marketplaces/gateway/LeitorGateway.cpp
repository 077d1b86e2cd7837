/*
 * Fetches the details of the staged numbers in chunks before any order is written, keeping each
 * returned order object by its number. A number whose chunk fails, or that the reply leaves out,
 * is closed with a fetch-error outcome and recorded in encerrados_. Preparar must run first: it
 * sets g_, which Encerrar uses, and fills the map PedidoDe reads.
 */
#include "marketplaces/gateway/LeitorGateway.h"

namespace nmp::marketplaces {

void TLeitorGateway::Preparar(orders::TGravacaoPedidos& g, const std::vector<std::string>& numeros)
{
    g_ = &g;
    // For example, 45 numbers with porRequisicao_ 20 give chunks 0–19, 20–39 and 40–44; the min
    // keeps the last chunk inside the vector.
    for (std::size_t ini = 0; ini < numeros.size(); ini += porRequisicao_) {
        // On cancellation Preparar returns without running AposDetalhes.
        if (m_.dm().sink().cancelado()) return;
        const std::vector<std::string> lote(numeros.begin() + std::ptrdiff_t(ini),
                                            numeros.begin() + std::ptrdiff_t(std::min(numeros.size(), ini + porRequisicao_)));
        TDetalhesLote d;
        // A thrown error is handled like an error reply, so only that chunk's orders are closed
        // and the loop goes on.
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
            // An order the staging lacks is logged but not kept.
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
    // A static null lets a reference be returned for a number with no details.
    static const Json nulo;
    auto it = pedidos_.find(numero);
    return it == pedidos_.end() ? nulo : it->second;
}

void TLeitorGateway::Encerrar(int row, const std::string& numero, const std::string& resultado)
{
    orders::TRefrescoPedido valores;
    valores.Resultado = resultado;
    g_->Encerrar(row, numero, std::move(valores));
    // Recorded so that Encerrado reports the order and Preparar's missing-order check does not
    // close it twice.
    encerrados_.insert(numero);
}

}  // namespace nmp::marketplaces
