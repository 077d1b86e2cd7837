#pragma once
// The integration schema as the program expects to find it in a company
// database once every schema update has been applied: the tables the ERP
// already carries, the tables and columns the updates add, and the ERP
// columns the updates add or change.

#include <string_view>
#include <vector>

namespace nmp::db {

struct ExpectedColumn {
    std::string_view table;
    std::string_view column;
    /// Declared type as Firebird reports it: "INTEGER", "VARCHAR(50)",
    /// "NUMERIC(15,2)", "TIMESTAMP", "DATE", "BLOB SUB_TYPE 1" (text),
    /// "BLOB SUB_TYPE 0" (binary).
    std::string_view type;
    bool notNull = false;
};

/// Every expected column, grouped by table. Columns the ERP has besides
/// these (in CONFIG and PEDVENDA, say) are not listed.
const std::vector<ExpectedColumn>& esquemaIntegracaoEsperado();

}  // namespace nmp::db
