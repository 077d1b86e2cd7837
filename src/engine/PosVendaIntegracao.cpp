// The engine's dispatchers of invoices, tracking and labels: the rows of an
// operation and the member of the profile's marketplace.

#include "engine/Integracao.h"
#include "fulfilment/core/PosVenda.h"

namespace nmp::engine {

// Builds the query from the lines SQLPedidos gives for the operation, joined by newlines, then
// appends the filters and the ordering. It reads the rows inside a read-only transaction into an
// in-memory set that is returned by value. With an empty pPedido every row of the operation comes
// back; otherwise only that order number's rows.
db::MemDataSet TIntegracao::AbrirPedidosPosVenda(const std::string& pOperacao, const std::string& pPedido)
{
    std::string sql;
    for (const std::string& linha : SQLPedidos(pOperacao)) sql += linha + "\n";
    // Clearing takes the rows that hold a label or a label status.
    if (pOperacao == "Limpar Etiqueta")
        sql += " AND (ETIQ_CONTEUDO_PE IS NOT NULL OR COALESCE(ETIQ_STATUS_PE, 'NEW') <> 'NEW') ";
    // The order number is bound as a parameter, not pasted into the text, and the bind below runs
    // under the same condition.
    if (!pPedido.empty()) sql += " AND NUM_PEDIDO_PE = :PEDIDO ";
    sql += " ORDER BY ID_PE";
    db::MemDataSet ds;
    db::Attachment& att = dm_->fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att, sql, &tr);
    if (!pPedido.empty()) q.bind("PEDIDO", pPedido);
    ds.load(q, tr);
    return ds;
}

// Each dispatcher hands the rows to the profile's marketplace member and does nothing when
// adaptador_ is null.
void TIntegracao::EnviarNFeECommerce(db::MemDataSet& pQuery)
{
    if (adaptador_) adaptador_->EnviarNFe(pQuery);
}

void TIntegracao::ImportarDadosNFeECommerce(db::MemDataSet& cdsImportarNFe)
{
    if (adaptador_) adaptador_->ImportarDadosNFe(cdsImportarNFe);
}

void TIntegracao::GerarRastreioECommerce(db::MemDataSet& pQuery)
{
    if (adaptador_) adaptador_->GerarRastreio(pQuery);
}

void TIntegracao::AtualizarRastreioECommerce(db::MemDataSet& pQuery)
{
    if (adaptador_) adaptador_->AtualizarRastreio(pQuery);
}

void TIntegracao::AgendarEnvioEcommerce(db::MemDataSet& pQuery)
{
    if (adaptador_) adaptador_->AgendarEnvio(pQuery);
}

void TIntegracao::SalvarEtiquetasECommerce(db::MemDataSet& pQuery)
{
    if (adaptador_) adaptador_->SalvarEtiquetas(pQuery);
}

// Clearing labels does not go through adaptador_: it runs in the fulfilment code on the data
// module, the rows and thread_, so it works whatever the marketplace.
void TIntegracao::LimparEtiqueta(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(*dm_, pQuery, thread_);
    fulfilment::LimparEtiqueta(p);
}

// Without a marketplace member these lists answer empty text.
std::string TIntegracao::ListaCanaisTransporte() { return adaptador_ ? adaptador_->ListaCanaisTransporte() : std::string(); }

std::string TIntegracao::ListaArmazem() { return adaptador_ ? adaptador_->ListaArmazem() : std::string(); }

std::string TIntegracao::GetShopInfoEcommerce() { return adaptador_ ? adaptador_->GetShopInfo() : std::string(); }

int TIntegracao::TempoConversorSegundos() const
{
    // Reads the TEMPO_CONVERSOR_S key of the ETIQUETAS section, passing 60 as the default and 1 to
    // 3600 as the bounds.
    return int(dm_->implantacao().inteiro("ETIQUETAS", "TEMPO_CONVERSOR_S", 60, 1, 3600));
}

}  // namespace nmp::engine
