/*
 * Loads the marketplace list and the profile list into in-memory datasets through the data
 * module's query call. The profile list only holds active profiles joined to active marketplaces.
 */
#include "shell/core/ListasIntegracao.h"

namespace nmp::shell {

namespace {

// Only active marketplaces, with columns renamed to the names the screens read.
constexpr const char* kSqlIntegrador =
    "SELECT E.ID_IN CODIGO, E.DESC_IN DESCRICAO,  E.TOKEN_ACESSO_IN TOKEN_ACESSO, E.SENHA_ACESSO_IN SENHA_ACESSO  "
    "FROM E_INTEGRACAO E WHERE STATUS_IN = 'A'";

// SELECT * over the join returns the columns of both tables.
constexpr const char* kSqlPerfilInteg =
    "SELECT *\n"
    "FROM E_PERFIL_INTEGRACAO P\n"
    "INNER JOIN E_INTEGRACAO I ON I.ID_IN = P.ID_INTEGRACAO_PI\n"
    "WHERE P.STATUS_PI = 'A'  AND I.STATUS_IN = 'A'";

}  // namespace

// The marketplaces are reloaded first, then the profiles.
void TListasIntegracao::GerarCdsIntegrador(db::TdmPrinc& dm)
{
    recarregarIntegradores(dm);
    dm.OpenCDSConsulta(cdsPerfilInteg, kSqlPerfilInteg);
}

void TListasIntegracao::recarregarIntegradores(db::TdmPrinc& dm) { dm.OpenCDSConsulta(cdsIntegrador, kSqlIntegrador); }

}  // namespace nmp::shell
