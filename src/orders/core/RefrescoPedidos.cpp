// The pipeline's side of what a marketplace's reader hands back: the staged
// row's values, items, payments and status it read from the marketplace are
// written here, in the transaction the order (or the reader's step) runs in,
// and the look-ups a reader needs are made here for it.

#include "orders/core/GravacaoPedidos.h"

#include <stdexcept>

namespace nmp::orders {

using db::Transaction;

Transaction& TGravacaoPedidos::leitura()
{
    if (lote_) return *lote_;
    if (!leitura_) leitura_.emplace(dm_->fdConKVR(), Transaction::Mode::ReadOnly);
    return *leitura_;
}

bool TGravacaoPedidos::ItemValido(const std::string& variacao, const std::string& sku)
{
    return itemValido(leitura(), variacao, sku);
}

bool TGravacaoPedidos::ClienteConhecido(const std::string& documento)
{
    return clientes_.VerificaCliente(documento, leitura()) > 0;
}

void TGravacaoPedidos::aplicar(Transaction& tr, int row, const std::string& numero, const TRefrescoPedido& v,
                               TEntregas& entregas)
{
    if (v.Status) {
        const std::string anterior = ds_.value(row, "STATUS_ECOMMERCE_PE").asString();
        if (anterior != *v.Status) {
            ped_->AtualizaStatusPedidoEcommerce(tr, destino_.Perfil, numero, *v.Status);
            dm_->GravarLog(ChaveAuditoria(numero), "E_PEDIDOS", "STATUS_ECOMMERCE_PE", anterior, *v.Status, tr);
            ds_.setValue(row, "STATUS_ECOMMERCE_PE", *v.Status);
        }
    }
    if (const auto& c = v.Cancelamento) {
        ds_.setValue(row, "MOTIVO_CANCELAMENTO_PE", c->Motivo);
        if (SemPedVenda(row)) {
            if (c->Conteudo) ds_.setValue(row, "CONTEUDO_ORIG_PE", *c->Conteudo);
            ds_.setValue(row, "NUM_PEDVENDA_PE", kEstadoCancelado);
            if (c->Auditar)
                dm_->GravarLog(ChaveAuditoria(numero), "E_PEDIDOS", "NUM_PEDVENDA_PE", "", kEstadoCancelado, tr);
        }
    }
    for (const auto& [coluna, valor] : v.Colunas) ds_.setValue(row, coluna, valor);
    if (v.VerificarItensGravados) {
        // Every item is checked before the ERP order: the invalid ones stay
        // marked on the staged order, which ends as an invalid item.
        for (const db::Row& item : ped_->AbrirEPedidosItens(tr, IdPe(row))) {
            if (itemValido(tr, item["COD_VARIACAO_PI"].asString(), item["SKU_PI"].asString())) continue;
            ped_->MarcarItemInvalido(tr, item["ID_PI"].asInt());
            DefinirResultado(row, kResultadoSkuInvalido);
        }
    }
    if (v.Itens) gravarItens(tr, row, v, entregas);
    if (v.Pagamentos) {
        const std::int64_t id = IdPe(row);
        ped_->ExcluirEPedidosPagtoInfo(tr, id);
        for (const TEPedidoPagtoInfo& p : *v.Pagamentos) ped_->IncluirEPedidoPagtoInfo(tr, id, p);
    }
    if (v.GravarLinha) ped_->GravarEPedido(tr, row);
    if (!v.Resultado.empty()) DefinirResultado(row, v.Resultado);
}

void TGravacaoPedidos::gravarItens(Transaction& tr, int row, const TRefrescoPedido& v, TEntregas& entregas)
{
    std::vector<TEPedidoItem> itens = *v.Itens;
    if (v.VerificarItens)
        for (TEPedidoItem& i : itens) {
            if (itemValido(tr, i.CodVariacao.value_or(""), i.Sku.value_or(""))) continue;
            i.Status = "I";
            i.Situacao = "SKU INVALIDO";
            DefinirResultado(row, kResultadoSkuInvalido);
        }
    // The items are replaced in place: each keeps its row (and what links
    // to it), so its delivery date follows the staged id.
    const std::vector<std::int64_t> ids = ped_->GravarEPedidosItens(tr, IdPe(row), itens);
    for (std::size_t k = 0; k < ids.size() && k < v.EntregaItens.size(); ++k)
        if (v.EntregaItens[k]) entregas[ids[k]] = *v.EntregaItens[k];
}

void TGravacaoPedidos::aplicarParte(Transaction& tr, int row, const std::string& numero, const TRefrescoPedido& v,
                                    TEntregas& entregas)
{
    if (!v.FalhaEncerra) return aplicar(tr, row, numero, v, entregas);
    // A part that may fail on its own is undone alone: what came before it
    // in the order stays, and the order ends with the reason.
    constexpr const char* kPonto = "NMP_REFRESCO";
    const std::vector<db::Value> antes = ValoresDaLinha(row);
    tr.savepoint(kPonto);
    try {
        aplicar(tr, row, numero, v, entregas);
        tr.releaseSavepoint(kPonto);
    } catch (const std::exception& e) {
        if (conflitoConcorrente(e)) throw;
        tr.rollbackToSavepoint(kPonto);
        RestaurarLinha(row, antes);
        DefinirResultado(row, kResultadoErroBuscar + e.what());
    }
}

void TGravacaoPedidos::Encerrar(int row, const std::string& numero, TRefrescoPedido valores)
{
    if (!valores.Resultado.empty()) DefinirResultado(row, valores.Resultado);
    valores.Resultado.clear();
    SalvarLinha(row, numero, valores);
}

std::vector<TGravacaoPedidos::TDesfechoRefresco> TGravacaoPedidos::GravarRefrescos(
    const std::vector<TRefrescoLinha>& refrescos)
{
    constexpr const char* kPonto = "NMP_DETALHE";
    std::vector<std::vector<db::Value>> antes;
    for (const TRefrescoLinha& r : refrescos) antes.push_back(ValoresDaLinha(r.row));
    for (int tentativa = 1;; ++tentativa) {
        std::vector<TDesfechoRefresco> desfechos(refrescos.size(), TDesfechoRefresco::Falhou);
        try {
            Transaction tr(dm_->fdConKVR());
            for (std::size_t i = 0; i < refrescos.size(); ++i) {
                const TRefrescoLinha& r = refrescos[i];
                tr.savepoint(kPonto);
                try {
                    // The row is claimed before it is written: another
                    // workstation may have written the order since it was read.
                    if (!Reivindicar(tr, r.row)) {
                        desfechos[i] = TDesfechoRefresco::Reivindicado;
                    } else {
                        TEntregas entregas;
                        aplicar(tr, r.row, r.numero, r.valores, entregas);
                        desfechos[i] = TDesfechoRefresco::Gravado;
                    }
                    tr.releaseSavepoint(kPonto);
                } catch (const std::exception& e) {
                    if (conflitoConcorrente(e)) throw;
                    tr.rollbackToSavepoint(kPonto);
                    RestaurarLinha(r.row, antes[i]);
                    desfechos[i] = TDesfechoRefresco::Falhou;
                    DefinirResultado(r.row, kResultadoErroBuscar + e.what());
                }
            }
            tr.commit();
            return desfechos;
        } catch (const std::exception& e) {
            // Nothing of the chunk was kept: its rows are as they were read.
            for (std::size_t i = 0; i < refrescos.size(); ++i) RestaurarLinha(refrescos[i].row, antes[i]);
            const bool conflito = conflitoConcorrente(e);
            if (conflito && tentativa < kTentativasConflito) continue;
            Log("Erro ao gravar os detalhes dos pedidos: " + std::string(e.what()));
            for (const TRefrescoLinha& r : refrescos)
                DefinirResultado(r.row, conflito ? kResultadoEmProcessamento : kResultadoErroBuscar + e.what());
            return std::vector<TDesfechoRefresco>(refrescos.size(), TDesfechoRefresco::Falhou);
        }
    }
}

std::string TGravacaoPedidos::GravarClienteAntecipado(int row, const std::string& numero, TDadosCliente dados,
                                                      bool ufPorNome, const std::vector<TColunaPedido>& colunas)
{
    const std::vector<db::Value> antes = ValoresDaLinha(row);
    for (int tentativa = 1;; ++tentativa) {
        try {
            Transaction tr(dm_->fdConKVR());
            if (!Reivindicar(tr, row)) return Resultado(row);
            TDadosCliente d = dados;
            if (ufPorNome) d.UF = clientes_.getSiglaUF(d.UF, tr);
            ds_.setValue(row, "COD_CLI_PE", cliente(tr, std::move(d)));
            for (const auto& [coluna, valor] : colunas) ds_.setValue(row, coluna, valor);
            ped_->GravarEPedido(tr, row);
            tr.commit();
            return {};
        } catch (const std::exception& e) {
            RestaurarLinha(row, antes);
            const bool conflito = conflitoConcorrente(e);
            if (conflito && tentativa < kTentativasConflito) continue;
            Log("Erro ao gravar o cliente do pedido " + numero + ": " + e.what());
            return conflito ? kResultadoEmProcessamento : kResultadoErroInserir + e.what();
        }
    }
}

}  // namespace nmp::orders
