#pragma once
// Refreshing a known ERP customer with the address a marketplace holds now
// (a marketplace's customer refresh): the adapter reads the marketplace and
// hands the values over; the write is made here.

#include "orders/core/Clientes.h"

#include <cstdint>

namespace nmp::orders {

/// Writes the customer's new address (TClientes::AtualizarCliente) in a
/// transaction of its own, committed; the state arrives by name and is
/// turned into its code first. Fails as the write does, nothing kept.
void AtualizarClienteComUFPorNome(db::TdmPrinc& dm, std::int32_t codigo, TDadosCliente dados);

}  // namespace nmp::orders
