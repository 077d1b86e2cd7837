#pragma once
// The engine's side of the order screens: the per-order operations that
// exist, each marketplace's traits and a TIntegracao behind
// orders::IMotorPedidos. An operation added later is one entry of the list
// in ServicoPedidos.cpp and its name in the traits of the marketplaces that
// offer it.

#include "orders/core/OperacoesPedidos.h"

namespace nmp::engine {

orders::TServicoPedidos servicoPedidos();

}  // namespace nmp::engine
