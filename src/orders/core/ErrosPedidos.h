#pragma once
// The orders the writing phase could not write because an item matched no
// ERP stock item (NUM_PEDVENDA_PE "SKUINV", the failing items with their
// SITUACAO_PI): the list of a profile, the failing items, the summary by
// item and variation, and the release that makes an order pending again so
// that the next import writes it.
//
// Lifetime: the row sets are plain values; the routines work on the data
// module (and so the attachment) of the calling thread.

#include "database/DPrinc.h"
#include "database/MemDataSet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nmp::orders {

struct TErrosPedidos {
    /// ID_PE, NUM_PEDIDO_PE, NOME_CLI_PE, NUM_PEDVENDA_PE and the in-memory tick SELECT.
    db::MemDataSet cdsPedidosErros;
    /// ID_PI, ID_PEDIDOS_PI, SKU_PI, SITUACAO_PI, NUM_PEDIDO_PE, ITEM_ID_PI, COD_VARIACAO_PI.
    db::MemDataSet cdsItensPedidosErros;
    /// ERRO, SKU_ITEM, PEDIDOS (order numbers one per line), ITEM_ID,
    /// VARIACAO_ID: one row per failure, item and variation, ordered by ERRO
    /// and SKU_ITEM.
    db::MemDataSet cdsResumoErros;

    /// Empties the three row sets.
    void limpar();
    /// The failing items of one order (ID_PEDIDOS_PI), in list order.
    std::vector<int> itensDoPedido(std::int64_t idPe) const;
    /// ID_PE of the ticked orders, in list order.
    std::vector<std::int64_t> selecionados() const;
};

/// Fills the row sets for a profile and, when 'pPedido' is not empty, for
/// that marketplace order number only.
void PesquisarErros(db::TdmPrinc& dm, TErrosPedidos& erros, std::int32_t pPerfil, const std::string& pPedido);

/// Releases the orders, each in a transaction of its own with its audit
/// entry ("REUTILIZADO"). An order that is no longer "SKUINV" (another
/// station wrote or released it meanwhile) is left as it is. Stops between
/// orders when the sink is cancelled. Returns how many were released.
int ReutilizarSelecionados(db::TdmPrinc& dm, const std::vector<std::int64_t>& ids);

}  // namespace nmp::orders
