/*
 * Writes a marketplace's current address over a known ERP customer in a transaction of its own,
 * turning a state given by name into its code first.
 */
#include "orders/core/AtualizacaoCliente.h"

namespace nmp::orders {

void AtualizarClienteComUFPorNome(db::TdmPrinc& dm, std::int32_t codigo, TDadosCliente dados)
{
    const TClientes clientes(dm);
    db::Transaction tr(dm.fdConKVR());
    // A state UFS does not know becomes empty, which AtualizarCliente treats as no change to
    // UF_CL.
    dados.UF = clientes.getSiglaUF(dados.UF, tr);
    clientes.AtualizarCliente(codigo, dados, tr);
    // Reached only when the write did not throw.
    tr.commit();
}

}  // namespace nmp::orders
