#pragma once
// What the order readers of Shein and TikTok Shop share: the order details
// asked through the maker's gateway in chunks before the first order is
// written, and a chunk that fails closing its orders with the reason. What
// each order's details say (status, staged row, items, payments) goes back
// to the pipeline as plain values.
//
// Lifetime: one reader per run of the order pipeline, on the engine's thread.

#include "engine/Integracao.h"
#include "orders/core/GravacaoPedidos.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace nmp::marketplaces {

/// The reply of one detail request: the order objects of the chunk, or why
/// there are none.
struct TDetalhesLote {
    std::string erro;
    std::vector<Json> pedidos;
};

class TLeitorGateway : public orders::ILeitorPedidos {
public:
    TLeitorGateway(engine::TIntegracao& motor, std::size_t porRequisicao)
        : m_(motor), porRequisicao_(porRequisicao) {}

    void Preparar(orders::TGravacaoPedidos& g, const std::vector<std::string>& numeros) override;
    bool Encerrado(const std::string& numero) const override { return encerrados_.count(numero) > 0; }

protected:
    /// Asks for the details of one chunk of numbers.
    virtual TDetalhesLote Detalhar(const std::vector<std::string>& lote) = 0;
    /// The order number of an order object of the details.
    virtual std::string Numero(const Json& pedido) const = 0;
    /// After the details, before the first order (Shein's customer step).
    virtual void AposDetalhes(const std::vector<std::string>& /*numeros*/) {}

    /// The order object the details brought; null when none came.
    const Json& PedidoDe(const std::string& numero) const;
    /// Closes an order before its ERP order: the outcome, the staged row
    /// saved alone, and nothing more of it in this run.
    void Encerrar(int row, const std::string& numero, const std::string& resultado);

    engine::TIntegracao& m_;
    orders::TGravacaoPedidos* g_ = nullptr;

private:
    std::size_t porRequisicao_;
    std::map<std::string, Json> pedidos_;
    std::set<std::string> encerrados_;
};

}  // namespace nmp::marketplaces
