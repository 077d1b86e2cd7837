#pragma once
// The access plans of the statements a test saw run: where one reads a
// table that grows with the business without an index, or finds its rows
// by an index that cannot narrow them.

#include "database/Firebird.h"

#include <set>
#include <string>
#include <vector>

namespace nmp::test {

/// One text per fault found in the plans of 'comandos' (what is wrong, the
/// statement and its plan): a table of 'crescem' read whole, one of its
/// indexes walked whole, or an index led by the profile matched on the
/// profile alone (every row of a seller shares it).
std::vector<std::string> FalhasDePlano(db::Attachment& att, const std::set<std::string>& comandos,
                                       const std::set<std::string>& crescem);

}  // namespace nmp::test
