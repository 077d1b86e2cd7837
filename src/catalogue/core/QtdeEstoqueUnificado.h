#pragma once
// The quantity a new listing model publishes under unified stock, for an
// adapter that builds a listing and must not reach into the ERP itself: it
// is handed this reader and asks it per stock item.
//
// Lifetime: one per listing being built, on the thread of the data module's
// attachment; the query is prepared on the first call, and each call reads
// in a read-only transaction of its own (the stock moves while the listing
// is built).

#include "database/DPrinc.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nmp::catalogue {

class TSincEstoque;

class TQtdeEstoqueUnificado {
public:
    TQtdeEstoqueUnificado(db::TdmPrinc& dm, std::int32_t grupo, std::int32_t perfil);
    ~TQtdeEstoqueUnificado();
    TQtdeEstoqueUnificado(const TQtdeEstoqueUnificado&) = delete;
    TQtdeEstoqueUnificado& operator=(const TQtdeEstoqueUnificado&) = delete;

    /// TSincEstoque::QtdeEstoqueUnificado of a stock item on the listing 'idListagem'.
    double operator()(std::int32_t idProdItemEstoque, const std::string& idListagem);

private:
    db::TdmPrinc& dm_;
    std::int32_t grupo_;
    std::int32_t perfil_;
    std::unique_ptr<TSincEstoque> sinc_;
};

}  // namespace nmp::catalogue
