#pragma once
// A product code the operator types (command line, filters) checked before
// it reaches a statement: one longer than the ERP's column would end in the
// engine's truncation error, and an unknown one would make an operation
// that finds nothing to do look like a success.

#include "database/Firebird.h"

#include <string>

namespace nmp::catalogue {

/// Throws a Portuguese error when the code is longer than PRODUTO.COD_PR
/// takes or no product has it.
void ValidarCodigoProduto(db::Attachment& att, db::Transaction& tr, const std::string& codigo);

}  // namespace nmp::catalogue
