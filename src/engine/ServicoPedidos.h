#pragma once
// The engine's side of the order screens: the per-order operations that
// exist and a TIntegracao behind orders::IMotorPedidos. An operation added
// later is one entry of the list in ServicoPedidos.cpp.

#include "orders/core/OperacoesPedidos.h"

namespace nmp::engine {

orders::TServicoPedidos servicoPedidos();

}  // namespace nmp::engine
