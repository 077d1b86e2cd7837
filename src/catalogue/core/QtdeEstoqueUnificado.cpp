/*
 * Answers, per stock item, the unified-stock quantity a listing would publish. It does this by
 * delegating to one TSincEstoque, created on the first call with the first call's transaction and
 * reused afterwards.
 */
#include "catalogue/core/QtdeEstoqueUnificado.h"

#include "catalogue/core/EstoqueSync.h"

namespace nmp::catalogue {

TQtdeEstoqueUnificado::TQtdeEstoqueUnificado(db::TdmPrinc& dm, std::int32_t grupo, std::int32_t perfil)
    : dm_(dm), grupo_(grupo), perfil_(perfil)
{
}

TQtdeEstoqueUnificado::~TQtdeEstoqueUnificado() = default;

double TQtdeEstoqueUnificado::operator()(std::int32_t idProdItemEstoque, const std::string& idListagem)
{
    db::Transaction tr(dm_.fdConKVR(), db::Transaction::Mode::ReadOnly);
    if (!sinc_) sinc_ = std::make_unique<TSincEstoque>(dm_, tr, grupo_);
    return sinc_->QtdeEstoqueUnificado(tr, idProdItemEstoque, idListagem, perfil_);
}

}  // namespace nmp::catalogue
