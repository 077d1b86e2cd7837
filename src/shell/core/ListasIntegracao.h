#pragma once
// The two lists the screens of every subsystem pick a marketplace and a
// profile from: the active marketplaces (cdsIntegrador: CODIGO, DESCRICAO,
// TOKEN_ACESSO, SENHA_ACESSO) and the active profiles of active marketplaces
// (cdsPerfilInteg). The main window loads them when it shows; a profile
// created later appears after the next start, as the operators know it.
//
// Lifetime rules: owned by whoever owns the main window and handed to the
// screens by reference; used on the screens' thread only.

#include "database/DPrinc.h"
#include "database/MemDataSet.h"

namespace nmp::shell {

class TListasIntegracao {
public:
    db::MemDataSet cdsIntegrador;
    db::MemDataSet cdsPerfilInteg;

    /// Reloads both lists from the company database.
    void GerarCdsIntegrador(db::TdmPrinc& dm);
    /// Reloads the marketplaces only (the profile screen's refresh).
    void recarregarIntegradores(db::TdmPrinc& dm);
};

}  // namespace nmp::shell
